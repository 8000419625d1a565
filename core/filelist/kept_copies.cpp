/*
 * Finds, for each group with selected files, the members left unselected, then holds one of them
 * and confirms it is still what the search found. The map from keptMembersOf is built once for a
 * run; one group's members then go to holdKeptCopy, and keptCopyStillFound can be asked again
 * later, since a hold may last over many files and its name can change meanwhile.
 */
#include "core/filelist/kept_copies.h"

#include <cstring>
#include <optional>
#include <set>

#include "core/base/found_file_rec.h"
#include "core/base/whole_names.h"
#include "core/filelist/found_check.h"
#include "core/store/vlm.h"

namespace pgr {

namespace {

bool readHead(TVLM& store, std::int64_t index, TFoundFileRec& out) {
    const unsigned char* p = store.getItem(index);
    if (!p) return false;
    std::memcpy(&out, p, sizeof out);
    return true;
}

}  // namespace

std::map<std::int32_t, std::vector<std::int64_t>> keptMembersOf(TVLM& store, const std::vector<std::int64_t>& rows,
                                                                bool filesOnly) {
    std::map<std::int32_t, std::vector<std::int64_t>> kept;
    std::set<std::int64_t> selected;
    TFoundFileRec r;
    for (std::int64_t row : rows) {
        if (!readHead(store, row, r)) continue;
        const std::int32_t group = r.groupNo;  // a copy: the record's field is not aligned
        if (r.entryKind == kEntryFile && group > 0) {
            selected.insert(row);
            // Registers the group with no members yet. The second pass fills only groups
            // registered here, and those still empty at the end are erased.
            kept.try_emplace(group);
        }
    }
    if (kept.empty()) return kept;
    for (std::int64_t i = 0, n = store.getCount(); i < n; ++i) {
        if (selected.count(i) || !readHead(store, i, r)) continue;
        const std::int32_t group = r.groupNo;
        auto k = kept.find(group);
        const bool member = r.entryKind == kEntryFile || (!filesOnly && r.entryKind == kEntryArchive);
        if (k != kept.end() && member) k->second.push_back(i);
    }
    std::erase_if(kept, [](const auto& g) { return g.second.empty(); });
    return kept;
}

bool keptCopyStillFound(TVLM& store, const FileHold& hold, std::int64_t keptIndex) {
    TFoundFileRec r;
    if (!hold.held() || !readHead(store, keptIndex, r)) return false;
    const std::optional<FileIdentity> found = foundIdentity(store, keptIndex);
    // A file entry must match in size and time too. An archive entry is judged by the name and,
    // where the list knows them, the device and inode of the held file.
    if (r.entryKind == kEntryFile) return checkHeldFile(r, hold, found ? &*found : nullptr) == FoundState::Same;
    const FileIdentity now = hold.identity();
    return hold.stillNamed() && (!found || (found->dev == now.dev && found->ino == now.ino));
}

bool holdKeptCopy(TVLM& store, const std::vector<std::int64_t>& members, FileHold& hold, std::int64_t& keptIndex) {
    TFoundFileRec r;
    for (std::int64_t i : members) {
        if (!readHead(store, i, r)) continue;
        if (r.entryKind != kEntryFile && r.entryKind != kEntryArchive) continue;
        if (hold.take(foundPath(r), FileHold::Lock::Shared) == FileHold::Status::Held &&
            keptCopyStillFound(store, hold, i)) {
            keptIndex = i;
            return true;
        }
        // A candidate that was taken but is no longer the file found must be let go before the
        // next one is tried, and before false is returned.
        hold.release();
    }
    return false;
}

}  // namespace pgr
