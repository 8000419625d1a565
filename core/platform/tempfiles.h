#pragma once
// Unique temporary files: "PGR" + a unique part + ".tmp", created with O_EXCL
// in a given folder (the working temporary folder, normally).
#include <string>

#include "core/platform/file.h"

namespace pgr {

// Creates a new empty file and returns its path, with `out` open read-write.
// Empty path (errno set) when no file can be created in folder.
std::string createTempFile(const std::string& folder, FileHandle& out);

}  // namespace pgr
