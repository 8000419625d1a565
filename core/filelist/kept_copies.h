#pragma once
// The copies of a duplicate group that a run over the selected files keeps:
// its members that are not selected. One of them is held (shared) and
// checked to be the file found while the group's other members are acted
// on, so that no other run takes it meanwhile and the content stays on disk.
// Deleting and replacing by links share these steps.
#include <cstdint>
#include <map>
#include <vector>

#include "core/platform/file_hold.h"

namespace pgr {

class TVLM;

// The members of each group with selected files that are not selected, by
// group number, in list order: files and archive entries (filesOnly: files
// alone). A group whose every such member is selected keeps nothing and is
// left out.
std::map<std::int32_t, std::vector<std::int64_t>> keptMembersOf(TVLM& store, const std::vector<std::int64_t>& rows,
                                                                bool filesOnly = false);

// Holds one of members (shared), the first that is still the file found;
// false (nothing held) when none is.
bool holdKeptCopy(TVLM& store, const std::vector<std::int64_t>& members, FileHold& hold, std::int64_t& keptIndex);

// Whether the held kept copy of entry keptIndex is still the file found (for
// an archive entry: its archive the file the search read).
bool keptCopyStillFound(TVLM& store, const FileHold& hold, std::int64_t keptIndex);

}  // namespace pgr
