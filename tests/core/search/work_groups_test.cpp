// The planner of work groups, without a search function: folders by drive
// number, by file system and by folder, with injected devices and drives.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/search/work_groups.h"

namespace pgr {
namespace {

// Supplies two fixed drives, two network shares and a device lookup from a table, so no real disks
// are needed. /u/ has a device but no drive in the list, and a path outside the table has no
// device at all; the planner must cope with both.
class WorkGroupsTest : public ::testing::Test {
  protected:
    WorkGroupsTest() {
        addDrive("/c", 101, kDriveFixed);
        addDrive("/d", 102, kDriveFixed);
        addDrive("/s1", 201, kDriveNetwork);
        addDrive("/s2", 202, kDriveNetwork);
        deviceOf = [](const std::string& folder) -> std::optional<std::uint64_t> {
            // The prefixes end in a slash, so /c/ cannot match a folder such as /cd/, and none of
            // them begins another, so the order of the search does not matter.
            static const std::map<std::string, std::uint64_t> devices = {
                {"/c/", 101}, {"/d/", 102}, {"/s1/", 201}, {"/s2/", 202}, {"/u/", 999}};
            for (const auto& [prefix, dev] : devices)
                if (folder.rfind(prefix, 0) == 0) return dev;
            return std::nullopt;  // missing
        };
    }
    void addDrive(const std::string& name, std::uint64_t dev, std::uint8_t type) {
        auto d = std::make_unique<TmyDrive>();
        d->driveName = name;
        d->rootPath = name + "/";
        d->deviceNo = dev;
        d->driveType = type;
        // The list takes over ownership of the drive.
        drives.add(std::move(d));
    }
    TDriveList drives;
    DeviceLookup deviceOf;
};

using Paths = std::vector<std::vector<std::string>>;

// Turns a plan into text, with "+" after a folder walked with its subfolders and "-" after one
// without. One comparison then covers the groups, their order and the flags.
Paths paths(const WorkPlan& p) {
    Paths out;
    for (const auto& g : p.groups) {
        out.emplace_back();
        for (const auto& e : g) out.back().push_back(e.path + (e.subfolders ? "+" : "-"));
    }
    return out;
}

std::vector<TDirlistEntry> folders(const std::vector<std::string>& list) {
    std::vector<TDirlistEntry> out;
    // The reverse notation: "/c/b/-" becomes the path "/c/b/" without subfolders, and no mark
    // means with them. The strings must not be empty, because the last character is read. The mark
    // is read here and removed in the second loop.
    for (const auto& p : list) out.push_back({p, p.back() != '-'});
    for (auto& e : out)
        if (e.path.back() == '-') e.path.pop_back();
    return out;
}

TEST_F(WorkGroupsTest, EachWayOfGrouping) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        GroupBy by;
        Paths groups;
        bool perDisk;
    };
    // Groups stand in the order in which their first folder appears. With /d/a/, /c/a/, /d/b/ the
    // group of /d comes first and /d/b/ joins it, although /c/a/ lies between them.
    const std::vector<Case> cases = {
        {"drive numbers keep the order of first use",
         {"/d/a/", "/c/a/", "/d/b/"},
         GroupBy::DriveNumber,
         {{"/d/a/+", "/d/b/+"}, {"/c/a/+"}},
         true},
        {"shares and unknown drives share one number",
         {"/s1/x/", "/c/x/", "/s2/y/", "/u/z/"},
         GroupBy::DriveNumber,
         {{"/s1/x/+", "/s2/y/+", "/u/z/+"}, {"/c/x/+"}},
         true},
        {"each file system its own group",
         {"/s1/x/", "/c/x/", "/s2/y/", "/c/y/"},
         GroupBy::Device,
         {{"/s1/x/+"}, {"/c/x/+", "/c/y/+"}, {"/s2/y/+"}},
         true},
        {"missing folders go together",
         {"/gone/a/", "/c/x/", "/gone/b/"},
         GroupBy::Device,
         {{"/gone/a/+", "/gone/b/+"}, {"/c/x/+"}},
         true},
        {"one group per folder, flags kept",
         {"/c/a/", "/c/b/-", "/d/c/"},
         GroupBy::Folder,
         {{"/c/a/+"}, {"/c/b/-"}, {"/d/c/+"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkPlan p = planWorkGroups(folders(c.folders), c.by, &drives, deviceOf);
        EXPECT_EQ(paths(p), c.groups);
        EXPECT_EQ(p.perDisk, c.perDisk);
    }
}

TEST_F(WorkGroupsTest, AThreadedRunRegroupsASingleGroupPerFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        bool byPhysical;
        Paths groups;
        bool perDisk;
    };
    // If grouping by drive or file system gives a single group of several folders, it is split
    // into one group per folder and perDisk becomes false. Two shares have one number in common
    // and so are split; by file system they are 201 and 202, already two groups, and perDisk stays
    // true.
    const std::vector<Case> cases = {
        {"two drives", {"/c/a/", "/d/a/"}, true, {{"/c/a/+"}, {"/d/a/+"}}, true},
        {"one drive, two folders", {"/c/a/", "/c/b/-"}, true, {{"/c/a/+"}, {"/c/b/-"}}, false},
        {"one folder with its subfolders stays one group", {"/c/a/"}, true, {{"/c/a/+"}}, false},
        {"two shares by number", {"/s1/x/", "/s2/y/"}, true, {{"/s1/x/+"}, {"/s2/y/+"}}, false},
        {"two shares by file system", {"/s1/x/", "/s2/y/"}, false, {{"/s1/x/+"}, {"/s2/y/+"}}, true},
        {"nothing", {}, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkPlan p = planThreadedRun(folders(c.folders), c.byPhysical, &drives, deviceOf);
        EXPECT_EQ(paths(p), c.groups);
        // For an empty list there is no group the flag could describe, so its value is left open.
        if (!c.groups.empty()) {
            EXPECT_EQ(p.perDisk, c.perDisk);
        }
    }
}

TEST_F(WorkGroupsTest, WithoutADriveListEveryFolderIsOnAnUnknownDrive) {
    // The lookup would give these folders the devices 101 and 102, but grouping by number needs
    // the drive list. With a null list both get the number for unknown drives and share a group.
    const WorkPlan p = planWorkGroups(folders({"/c/a/", "/d/b/"}), GroupBy::DriveNumber, nullptr, deviceOf);
    EXPECT_EQ(paths(p), (Paths{{"/c/a/+", "/d/b/+"}}));
}

}  // namespace
}  // namespace pgr
