#pragma once
// Making the found-file record of an entry the walker accepted.
#include <string_view>

#include "core/base/found_file_rec.h"
#include "core/search/walker.h"

namespace pgr {

// The record stored for entry e found in folder (a path ending with "/").
// A folder entry stores its own full path, with a final "/", as its folder and
// an empty name; an entry inside an archive stores the archive file's name and
// folder with the entry's block, size, date and attributes. A folder's size is 0. Names keep at most
// 199 bytes and folders 254, so the last byte of each field stays 0; a text
// that reaches its field's length (200 or 255 bytes) is cut on a character
// boundary and the record is marked `truncated`, which keeps the rename and
// delete operations off it. nameCut: the walker already had to cut the name
// to fit e (FoundInfo::nameCut), which marks the record too.
TFoundFileRec makeFoundRec(std::string_view folder, const TDirEntryRec& e, bool nameCut = false);

// Stores folder and name as makeFoundRec does; true when either reached its
// field's length (the record's `truncated`).
bool setFoundRecNames(TFoundFileRec& r, std::string_view folder, std::string_view name);

// The size makeFoundRec stores for e: an archive entry's own size; 0 for a folder.
std::int64_t foundRecSize(const TDirEntryRec& e);

// One found-file record as an object, the form the largest-files finder keeps
// its candidates in.
struct TFileListObj {
    TFoundFileRec rec;
};

}  // namespace pgr
