#pragma once
// Which files of a duplicates list to delete so that one file of each group
// stays: every file of a group but its newest (or oldest). Entries inside
// archives are neither kept nor deleted, and a protected file (a source file
// of duplicates by set) is never planned, so no group ever loses its last file.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/found_file_rec.h"

namespace pgr {

class TVLM;

struct DeletePlan {
    std::vector<std::int64_t> rows;  // record indexes, in list order
    std::int64_t groups = 0;         // groups that lose at least one file
    std::int64_t bytes = 0;
};

// Groups are runs of consecutive records with one group number. The kept
// file is the group's latest (newest) or earliest file; equal times keep the
// first in list order.
DeletePlan planDeleteAllBut(TVLM& list, bool keepNewest,
                            const std::function<bool(const TFoundFileRec&)>& isProtected = {});

// Which files to replace by links to the one file each group keeps: as
// above, except that a group holding SOURCE files of duplicates by set keeps
// those and plans every other file of it (each copy becomes a link to a
// SOURCE file).
DeletePlan planLinkAllBut(TVLM& list, bool keepNewest);

}  // namespace pgr
