#include "core/search/found_rec.h"

#include <cstring>
#include <string>

#include "core/platform/text.h"
#include "core/base/archive_handoff.h"

namespace pgr {

namespace {

// Stores s in a length-prefixed field whose last byte stays 0; true when s
// reached the field's full length and so may have been cut.
bool storeShort(unsigned char* field, std::size_t fieldChars, std::string_view s) {
    const std::string_view kept = cutUtf8(s, fieldChars - 1);
    setShortString(field, fieldChars, kept);
    field[fieldChars] = 0;
    return s.size() >= fieldChars;
}

// The entry's record from the block the walker stored (attributes aside).
TArchiveEntryRec blockOf(const TDirEntryRec& e) {
    TArchiveEntryRec b{};
    std::memcpy(&b, e.archiveEntry, archiveEntryBlockSize);
    b.entryAttr = e.archiveEntryAttr;
    return b;
}

}  // namespace

bool setFoundRecNames(TFoundFileRec& r, std::string_view folder, std::string_view name) {
    const bool nameCut = storeShort(r.name, kNameCapacity, name);
    const bool folderCut = storeShort(r.folder, kFolderCapacity, folder);
    return nameCut || folderCut;
}

std::int64_t foundRecSize(const TDirEntryRec& e) {
    if (e.inArchive) return blockOf(e).entrySize;
    // A folder's own st_size is the size of its name table, not of anything a
    // user keeps in it: stored as 0, so folders never outweigh files.
    if (e.isFolder()) return 0;
    return e.size;
}

TFoundFileRec makeFoundRec(std::string_view folder, const TDirEntryRec& e, bool nameCut) {
    TFoundFileRec r = blankFoundRec();
    const std::string_view name = e.getName();
    bool cut = nameCut;
    if (e.isFolder() && !e.inArchive) {
        std::string own;
        own.reserve(folder.size() + name.size() + 1);
        own.append(folder).append(name).push_back('/');
        cut = storeShort(r.folder, kFolderCapacity, own) || cut;
        r.entryKind = kEntryFolder;
    } else {
        cut = setFoundRecNames(r, folder, name) || cut;
        r.entryKind = kEntryFile;
    }
    r.modified = e.modified;
    r.size = foundRecSize(e);
    r.attributes = e.attributes;
    r.inArchive = e.inArchive;
    if (e.inArchive) {
        std::memcpy(r.archiveEntry, e.archiveEntry, sizeof r.archiveEntry);
        r.archiveEntryAttr = e.archiveEntryAttr;
        r.entryKind = kEntryArchive;
        const TArchiveEntryRec b = blockOf(e);
        r.size = b.entrySize;
        r.modified = b.entryDate;
        r.attributes = e.archiveEntryAttr;
        // The inner path is what later operations open, so only its length
        // decides whether the entry may have lost part of its name.
        cut = b.entryPath[0] >= 255;
    }
    r.truncated = cut ? 1 : 0;
    return r;
}

}  // namespace pgr
