// Where the user's Trash folders are: the mount points read from mountinfo
// (escapes undone), and the home trash only when it exists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/trash_folders.h"
#include "temp_dir.h"

namespace pgr {
namespace {

TEST(TrashFolders, MountPointsAndTheTrashOfEach) {
    const std::string info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /mnt/usb\\040stick rw shared:20 - vfat /dev/sdb1 rw\n"
        "41 22 0:5 / /dev rw - devtmpfs udev rw\n"
        "42 22 8:1 /srv /srv/bind rw - ext4 /dev/sda1 rw\n";
    EXPECT_EQ(mountPointsOf(info), (std::vector<std::string>{"/", "/mnt/usb stick/", "/dev/", "/srv/bind/"}));

    test::TempDir t;
    t.mkdir("data/Trash/files");
    TrashPlaces places{t.at("data/"), 4242};
    const std::vector<std::string> folders = userTrashFolders(places);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), t.at("data/Trash/"));
    places.dataHome = t.at("nothing-here/");
    for (const std::string& f : userTrashFolders(places)) EXPECT_NE(f, t.at("nothing-here/Trash/"));
}

}  // namespace
}  // namespace pgr
