/*
 * Filters the rows picked for deletion by comparing each with a file of its group that is not
 * picked. A first pass over the list notes one such plain file per group number; a second pass
 * over the rows compares each with it, passing equal ones on and counting the others in leftOut.
 */
#include "core/dups/verify_copies.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/base/found_file_rec.h"
#include "core/dups/dup_compare.h"
#include "core/store/vlm.h"

namespace pgr {

namespace {

bool plainFile(const TFoundFileRec& r) {
    return r.entryKind == kEntryFile && !isArchiveEntry(r);
}

}  // namespace

VerifiedRows verifyCopies(TVLM& list, const std::vector<std::int64_t>& rows, const std::atomic<bool>& stop,
                          const std::function<void()>& pump) {
    VerifiedRows out;
    const std::unordered_set<std::int64_t> chosen(rows.begin(), rows.end());
    // The first file of each group that stays.
    std::unordered_map<std::int32_t, std::int64_t> kept;
    TFoundFileRec r;
    for (std::int64_t i = 0; i < list.getCount(); ++i) {
        const unsigned char* p = list.getItem(i);
        if (!p) break;
        std::memcpy(&r, p, sizeof r);
        const std::int32_t group = r.groupNo;  // the record is packed: copied, never bound
        // try_emplace never replaces an entry: with indexes 2, 5 and 7 in group 1 and 2 chosen, 5
        // is noted and 7 ignored.
        if (group > 0 && plainFile(r) && chosen.count(i) == 0) kept.try_emplace(group, i);
    }
    CompareBuffers buffers;
    // Without buffers nothing can be compared, so no row is passed on, not even those that need no
    // comparison.
    if (!buffers.allocate(std::int64_t{4} << 20)) {
        out.leftOut = static_cast<std::int64_t>(rows.size());
        return out;
    }
    CompareProgress progress;
    progress.processEvents = pump;
    TFoundFileRec keptRec;
    for (std::int64_t row : rows) {
        const unsigned char* p = list.getItem(row);
        if (!p) {
            ++out.leftOut;
            continue;
        }
        std::memcpy(&r, p, sizeof r);
        const std::int32_t group = r.groupNo;
        auto k = kept.find(group);
        if (!plainFile(r) || k == kept.end()) {
            out.rows.push_back(row);
            continue;
        }
        const unsigned char* q = list.getItem(k->second);
        // Tested after the pass-through above, so rows that need no comparison still go through
        // once stop is set.
        if (!q || stop.load(std::memory_order_relaxed)) {
            ++out.leftOut;
            continue;
        }
        std::memcpy(&keptRec, q, sizeof keptRec);
        if (compareFiles(recordPath(r), recordPath(keptRec), r.size, buffers, stop, progress) ==
            CompareResult::Equal)
            out.rows.push_back(row);
        else
            ++out.leftOut;
        if (pump) pump();
    }
    return out;
}

}  // namespace pgr
