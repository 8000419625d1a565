#pragma once
// Making the found-file record of an entry the walker accepted.
#include <string_view>

#include "core/base/found_file_rec.h"
#include "core/base/whole_names.h"
#include "core/search/walker.h"

namespace pgr {

// The record stored for entry e found in folder (a path ending with "/").
// A folder entry stores its own full path, with a final "/", as its folder and
// an empty name; an entry inside an archive stores the archive file's name and
// folder with the entry's block, size, date and attributes. A folder's size is 0.
// Names, folders and entry paths of any length are kept whole (setFoundNames).
// wholeName: the entry's (or archive file's) name as on disk when e holds
// only its first bytes (FoundInfo::name); empty: e's own name.
// wholeEntryPath: an archive entry's whole inner path when e's block holds
// only its first bytes (FoundInfo::entryPath).
TFoundFileRec makeFoundRec(std::string_view folder, const TDirEntryRec& e, std::string_view wholeName = {},
                           std::string_view wholeEntryPath = {});

// The size makeFoundRec stores for e: an archive entry's own size; 0 for a folder.
std::int64_t foundRecSize(const TDirEntryRec& e);

// One found-file record as an object, the form the largest-files finder keeps
// its candidates in.
struct TFileListObj {
    TFoundFileRec rec;
};

}  // namespace pgr
