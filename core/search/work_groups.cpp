#include "core/search/work_groups.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "core/platform/file.h"

namespace pgr {

std::optional<std::uint64_t> statDevice(const std::string& folder) {
    struct stat st {};
    if (sys::stat(folder.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

namespace {

// The key a folder is grouped by; folders with equal keys share a group.
using GroupKey = std::optional<std::int64_t>;

GroupKey keyOf(const TDirlistEntry& e, std::size_t index, GroupBy by, const TDriveList* drives,
               const DeviceLookup& deviceOf, std::int64_t unknownNumber) {
    if (by == GroupBy::Folder) return static_cast<std::int64_t>(index);
    const std::optional<std::uint64_t> dev = deviceOf ? deviceOf(e.path) : statDevice(e.path);
    if (by == GroupBy::Device) {
        // A folder whose device cannot be told (it is missing) goes with the
        // other such folders.
        if (!dev) return std::nullopt;
        return static_cast<std::int64_t>(*dev);
    }
    if (!drives) return unknownNumber;
    const TmyDrive* d = dev ? drives->driveOfDevice(*dev) : nullptr;
    if (!d) d = drives->driveOfPath(e.path);
    if (d && d->driveType != kDriveNetwork && d->driveNo >= 0) return d->driveNo;
    return unknownNumber;
}

}  // namespace

WorkPlan planWorkGroups(const std::vector<TDirlistEntry>& folders, GroupBy by, const TDriveList* drives,
                        const DeviceLookup& deviceOf) {
    WorkPlan plan;
    plan.perDisk = by != GroupBy::Folder;
    // The number of every folder on a network file system or on a drive the
    // list does not know: one more than the highest drive number.
    std::int64_t unknown = 0;
    if (drives)
        for (int i = 0; i < drives->getCount(); ++i)
            unknown = std::max<std::int64_t>(unknown, drives->at(i).driveNo + 1);
    std::map<GroupKey, std::size_t> groupOf;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const GroupKey key = keyOf(folders[i], i, by, drives, deviceOf, unknown);
        auto [it, added] = groupOf.emplace(key, plan.groups.size());
        if (added) plan.groups.emplace_back();
        plan.groups[it->second].push_back(folders[i]);
    }
    return plan;
}

WorkPlan planThreadedRun(const std::vector<TDirlistEntry>& folders, bool byPhysical, const TDriveList* drives,
                         const DeviceLookup& deviceOf) {
    WorkPlan plan = planWorkGroups(folders, byPhysical ? GroupBy::DriveNumber : GroupBy::Device, drives, deviceOf);
    if (plan.groups.size() == 1) plan = planWorkGroups(folders, GroupBy::Folder, drives, deviceOf);
    return plan;
}

}  // namespace pgr
