/*
 * Builds the emptying rules; those of the temporary folder are the cache folder's plus an age
 * limit.
 */
#include "core/disks/system_folders.h"

namespace pgr {

EmptyFolderRules tempFolderRules(std::time_t now, const WorkingFolderNames& names) {
    EmptyFolderRules r = cacheFolderRules(names);
    // Fixed from the caller's now, so the limit does not move during a long run.
    r.keepChangedAfter = now - 24 * 3600;
    return r;
}

EmptyFolderRules cacheFolderRules(const WorkingFolderNames& names) {
    EmptyFolderRules r;
    r.onlyOwnFiles = true;
    r.lockFileName = names.lockFileName;
    r.keepFolderPrefix = names.slotPrefix;
    r.keepFolder = names.tempPath;
    return r;
}

}  // namespace pgr
