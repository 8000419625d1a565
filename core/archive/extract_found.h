#pragma once
// Extracting the entry a found-files record names (kind 6), for copying it.
#include <string>

#include "core/base/found_file_rec.h"

namespace pgr {

// Extracts the record's entry from its archive (folder + name) into
// destFolder; true with the extracted file's path, which is always directly
// inside destFolder whatever the entry's stored path says.
bool extractFoundEntry(const TFoundFileRec& rec, const std::string& destFolder, std::string& extractedPath);

}  // namespace pgr
