#pragma once
// The work groups of a threaded run: which folders are walked together, one
// group after the other inside a group. Groups are made per drive number
// (local drives by their number; network shares and drives the list does not
// know share one number), per mounted file system, or per folder; a run that
// gives a single group by drive is made again per folder. One folder with its
// subfolders stays one group: its subtree is shared out by the threads that
// walk the group, which see every folder above the ones they read.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/disks/drive_list.h"
#include "core/search/walker.h"

namespace pgr {

// The device (st_dev) a folder lies on, or nothing when it cannot be told.
using DeviceLookup = std::function<std::optional<std::uint64_t>(const std::string& folder)>;
// The device of a folder through stat, following links.
std::optional<std::uint64_t> statDevice(const std::string& folder);

enum class GroupBy {
    DriveNumber,  // one group per drive number; every network share on one
    Device,       // one group per mounted file system (each share its own)
    Folder,       // one group per folder
};

struct WorkPlan {
    std::vector<std::vector<TDirlistEntry>> groups;  // in the order their first folder comes
    bool perDisk = false;  // made per drive (limit maxThreads), not per folder (maxFolderThreads)
};

// Groups the folders (in order, each keeping its subfolder flag). drives may
// be null (then every folder is on a drive the list does not know);
// deviceOf empty means statDevice.
WorkPlan planWorkGroups(const std::vector<TDirlistEntry>& folders, GroupBy by, const TDriveList* drives,
                        const DeviceLookup& deviceOf);

// The plan of a threaded run: per drive number (byPhysical) or per file
// system, and per folder when that gives a single group.
WorkPlan planThreadedRun(const std::vector<TDirlistEntry>& folders, bool byPhysical, const TDriveList* drives,
                         const DeviceLookup& deviceOf);

}  // namespace pgr
