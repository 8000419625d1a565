#pragma once
// Where the user's Trash folders are: the home trash and, at the top of each
// mounted file system, the trash of this user ($topdir/.Trash-$uid, or
// $topdir/.Trash/$uid where an administrator made one).
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/trash.h"

namespace pgr {

// The mount points of a /proc/self/mountinfo text (the fifth field, its
// octal escapes such as "\040" undone), each ending with "/".
std::vector<std::string> mountPointsOf(std::string_view mountInfo);

// The Trash folders of places.uid that exist now (each ending with "/"): the
// home trash, then those at the top of each mounted file system.
std::vector<std::string> userTrashFolders(const TrashPlaces& places);

}  // namespace pgr
