#pragma once
// Everything a search function reads from outside itself, passed in when it is
// created so that no function reaches for a global. Every referenced object
// must outlive the function.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/base/options.h"
#include "core/config/program_settings.h"
#include "core/disks/drive_list.h"
#include "core/host/host.h"
#include "core/host/search_view.h"
#include "core/platform/numfmt.h"
#include "core/base/archive_handoff.h"
#include "core/search/request.h"
#include "core/search/work_groups.h"

namespace pgr {


struct FuncEnv {
    Host& host;
    SearchView& view;
    const TOptionsRec& options;
    // maxThreads, maxFolderThreads, MTByPhysical, ItemsInMem, tempPath, dataPath.
    const ProgramSettings& settings;
    // searchDirList and exclDirList of this search.
    const TSearchLists& lists;
    // The drive list that threaded runs group folders by; null: every folder
    // counts as lying on a drive the list does not know.
    const TDriveList* drives = nullptr;
    // The archive handler shared by the walkers; null: no file is an archive.
    ArchiveHandoff* archives = nullptr;
    NumberSeparators separators{};
    // Empty: statDevice.
    DeviceLookup deviceOf{};
    // Folder of the lock files of the search semaphore; empty: the user's
    // runtime folder.
    std::string semaphoreFolder{};
    // The duplicate comparison's fingerprints kept between runs.
    struct HashCacheUse {
        std::string folder;  // empty: no cache
        std::int64_t maxBytes = std::int64_t{256} << 20;
        // Equal cached whole-file fingerprints make a group without the
        // bytes being compared.
        bool trust = false;
        // Runs the fold of the cache's journals (seconds for a large cache)
        // away from the caller's thread; empty: the fold runs in place.
        std::function<void(std::function<void()> fold)> foldAside{};
    };
    HashCacheUse hashCache{};
};

}  // namespace pgr
