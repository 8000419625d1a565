#pragma once
// The candidates a comparison by content reads: one record per file, and only
// files of a size that another file has too.
//
// Records of one file (hard links, a folder reached twice, a linked folder)
// are one candidate before anything is read: the one that comes first in the
// order the comparison lists them (size descending, name ascending, then the
// list's own order), so the file is still listed under the first of its
// paths. A size that only one file has cannot make a group and is left out
// before its file is opened. What the planning keeps per candidate is a small
// fixed-size brief; records are only copied for the files that stay.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/store/file_id.h"

namespace pgr {

class TVLM;

// Beside each record of the work list: the file as the walk saw it, and the
// index of its record in the candidate list.
struct WorkSide {
    TFileId seen;
    std::int64_t origin;
};
static_assert(sizeof(WorkSide) == 48);
static_assert(offsetof(WorkSide, seen) == 0);
static_assert(offsetof(WorkSide, origin) == 40);

inline constexpr std::uint16_t kWorkSideSize = sizeof(WorkSide);

struct DistinctFilesStats {
    std::int64_t aliases = 0;  // records dropped as another name of a file kept
    std::int64_t kept = 0;     // records in the work list
};

// Appends to work (empty, with a side list of kWorkSideSize bytes) a copy of
// each candidate record worth comparing by content, in candidate order, with
// its WorkSide. byName keeps names of one file apart when they differ (they
// may join different name groups). pump is called now and then (may be
// empty). False when a list could not be read or written, or when stopped.
bool collectDistinctFiles(TVLM& candidates, TVLM& work, bool byName, const std::atomic<bool>& stop,
                          const std::function<void()>& pump, DistinctFilesStats* stats = nullptr);

}  // namespace pgr
