/*
 * Walks a duplicates list once, gathers each run of records with one group number, and turns every
 * finished run into planned rows, a byte total and a group count. Both public functions share that
 * walk. Deleting takes its protection test from the caller and still keeps the newest or oldest
 * file; linking protects the rows whose identity record names a source set and, where a group has
 * any, plans all its other files.
 */
#include "core/filelist/delete_plan.h"

#include <algorithm>
#include <cstring>

#include "core/store/file_id.h"
#include "core/store/vlm.h"

namespace pgr {

namespace {

// protectedKept: a group with protected files plans all its other files.
DeletePlan planAllBut(TVLM& list, bool keepNewest, const std::function<bool(const TFoundFileRec&)>& isProtected,
                      const std::function<bool(std::int64_t)>& protectedAt, bool protectedKept) {
    DeletePlan plan;
    struct Member {
        std::int64_t row;
        double modified;
        std::int64_t size;
        bool isProtected;
    };
    std::vector<Member> group;
    auto flush = [&] {
        const bool anyProtected =
            protectedKept && std::any_of(group.begin(), group.end(), [](const Member& m) { return m.isProtected; });
        if (group.size() >= 2) {
            // An index past the end matches no member, so with protected files present only those
            // are left out. Otherwise the strict comparisons keep the first of equal times: for
            // times 10, 30, 30 and keepNewest, keep moves from 0 to 1 and stays there, so the
            // first and third members are planned.
            std::size_t keep = anyProtected ? group.size() : 0;
            for (std::size_t i = 1; i < group.size() && !anyProtected; ++i)
                if (keepNewest ? group[i].modified > group[keep].modified : group[i].modified < group[keep].modified)
                    keep = i;
            bool any = false;
            for (std::size_t i = 0; i < group.size(); ++i) {
                if (i == keep || group[i].isProtected) continue;
                plan.rows.push_back(group[i].row);
                plan.bytes += group[i].size;
                any = true;
            }
            if (any) ++plan.groups;
        }
        group.clear();
    };
    std::int32_t current = 0;
    bool started = false;
    TFoundFileRec r;
    for (std::int64_t i = 0, n = list.getCount(); i < n; ++i) {
        const unsigned char* p = list.getItem(i);
        if (!p) continue;
        std::memcpy(&r, p, sizeof r);
        if (!started || r.groupNo != current) {
            flush();
            started = true;
            current = r.groupNo;
        }
        if (r.entryKind == kEntryFile && r.groupNo > 0)
            group.push_back({i, r.modified, r.size, (isProtected && isProtected(r)) || (protectedAt && protectedAt(i))});
    }
    // The last run has no following group number to end it.
    flush();
    return plan;
}

}  // namespace

DeletePlan planDeleteAllBut(TVLM& list, bool keepNewest, const std::function<bool(const TFoundFileRec&)>& isProtected) {
    return planAllBut(list, keepNewest, isProtected, {}, false);
}

DeletePlan planLinkAllBut(TVLM& list, bool keepNewest) {
    return planAllBut(list, keepNewest, {}, [&list](std::int64_t i) { return fileIdAt(list, i).sourceSet != 0; },
                      true);
}

}  // namespace pgr
