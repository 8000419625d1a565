#include "core/search/found_rec.h"

#include <cstring>
#include <string>

#include "core/base/whole_names.h"
#include "core/platform/text.h"
#include "core/base/archive_handoff.h"

namespace pgr {

namespace {

// The entry's record from the block the walker stored (attributes aside).
TArchiveEntryRec blockOf(const TDirEntryRec& e) {
    TArchiveEntryRec b{};
    std::memcpy(&b, e.archiveEntry, archiveEntryBlockSize);
    b.entryAttr = e.archiveEntryAttr;
    return b;
}

}  // namespace

std::int64_t foundRecSize(const TDirEntryRec& e) {
    if (e.inArchive) return blockOf(e).entrySize;
    // A folder's own st_size is the size of its name table, not of anything a
    // user keeps in it: stored as 0, so folders never outweigh files.
    if (e.isFolder()) return 0;
    return e.size;
}

TFoundFileRec makeFoundRec(std::string_view folder, const TDirEntryRec& e, std::string_view wholeName,
                           std::string_view wholeEntryPath) {
    TFoundFileRec r = blankFoundRec();
    const std::string_view name = wholeName.empty() ? e.getName() : wholeName;
    if (e.isFolder() && !e.inArchive) {
        std::string own;
        own.reserve(folder.size() + name.size() + 1);
        own.append(folder).append(name).push_back('/');
        setFoundNames(r, own, {});
        r.entryKind = kEntryFolder;
    } else {
        setFoundNames(r, folder, name);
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
        if (!wholeEntryPath.empty()) setFoundEntryPath(r, wholeEntryPath);
    }
    return r;
}

}  // namespace pgr
