#pragma once
// Unique temporary files: "PGR" + a unique part + ".tmp", created with O_EXCL
// in a given folder (the working temporary folder, normally).
#include <functional>
#include <string>

#include "core/platform/file.h"

namespace pgr {

// Creates a new empty file and returns its path, with `out` open read-write.
// Empty path (errno set) when no file can be created in folder.
// The file is made with mode 0600; a name that exists already is never reused.
std::string createTempFile(const std::string& folder, FileHandle& out);

// The same with the unique part from `uniquePart` (tests use it to force clashes).
std::string createTempFile(const std::string& folder, FileHandle& out,
                           const std::function<std::string()>& uniquePart);

// 16 hexadecimal digits that differ on every call, in every process.
std::string uniqueHex();

}  // namespace pgr
