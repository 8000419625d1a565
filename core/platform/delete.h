#pragma once
#include <string>

namespace pgr {

// Deletes one file: the owner write bit is given first, up to three attempts.
// Never a folder, never a mount root or "/". True when the file is gone.
bool deleteFileForced(const std::string& path);

// Deletes a folder tree without following symbolic links (openat/unlinkat);
// true when everything is gone.
bool deleteTree(const std::string& path);

}  // namespace pgr
