#pragma once
// The whole names of found entries whose name, folder or archive entry path
// is longer than its record field. The record's fields keep the texts' first
// bytes (a first sort key and what a quick look needs); a longer entry's
// record carries `wholeNames`, the number of its texts in one store of the
// process. The number travels inside the record, so the texts follow it
// through spill files, sorts, appends and copies into other lists without
// any list having to know. Entries whose texts fit their fields (nearly all)
// cost nothing; a long one costs its texts and about 80 bytes, once per
// distinct path however many searches find it again.
// Safe to use from several threads at once; nothing is ever removed.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/found_file_rec.h"

namespace pgr {

// The texts kept for one entry; an empty one is held whole in its field.
struct TWholeNames {
    std::string name, folder, entryPath;
};

// Keeps names (the same texts kept before give the same number) and returns
// their number, >= 0. Throws std::bad_alloc when memory is short.
std::int32_t keepWholeNames(const TWholeNames& names);
// The texts kept under id; null when no texts have that number.
const TWholeNames* wholeNamesOf(std::int32_t id);

// The record's whole name, folder (ending with "/"), folder + name, and
// inner path of an archive entry.
std::string foundName(const TFoundFileRec& r);
std::string foundFolder(const TFoundFileRec& r);
std::string foundPath(const TFoundFileRec& r);
std::string foundEntryPath(const TFoundFileRec& r);

// Stores folder and name in the record, whatever their length (the archive
// entry path it holds stays as it was).
void setFoundNames(TFoundFileRec& r, std::string_view folder, std::string_view name);
// Stores the inner path of an archive entry (name and folder stay).
void setFoundEntryPath(TFoundFileRec& r, std::string_view entryPath);

// Three-way comparison of the whole names (part 0) or folders (part 1) of
// two found records given as their bytes, byte by byte: the order of the
// zero-filled fields where both texts fit them.
enum class WholePart : std::uint8_t { Name, Folder };
int compareWholeText(const unsigned char* a, const unsigned char* b, WholePart part);

}  // namespace pgr
