/*
 * Walks the list once, collects the plain files of each run of equal group numbers, and plans all
 * but one of them for deletion when the run ends. Nothing is deleted here; the caller gets row
 * numbers and totals.
 */
#include "core/filelist/delete_plan.h"

#include <cstring>

#include "core/store/vlm.h"

namespace pgr {

DeletePlan planDeleteAllBut(TVLM& list, bool keepNewest, const std::function<bool(const TFoundFileRec&)>& isProtected) {
    DeletePlan plan;
    struct Member {
        std::int64_t row;
        double modified;
        std::int64_t size;
        bool isProtected;
    };
    std::vector<Member> group;
    auto flush = [&] {
        if (group.size() >= 2) {
            // Protected files take part in choosing the one to keep. If A is newest, B protected
            // and C older, A is kept, B is passed over and only C is planned.
            std::size_t keep = 0;
            for (std::size_t i = 1; i < group.size(); ++i)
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
            group.push_back({i, r.modified, r.size, isProtected && isProtected(r)});
    }
    // The last group has no following record to close it.
    flush();
    return plan;
}

}  // namespace pgr
