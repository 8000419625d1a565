/*
 * Feeds hand-written mount tables through parseMountInfo and selectDriveMounts, then through
 * buildDriveListFrom into a TDriveList, and compares the result of each stage with expected rows.
 * The kDesktop table is shared: the selection test fixes which of its mounts are drives, and the
 * DriveListTest cases build on the same seven. Those cases use a temporary tree in place of /dev
 * and /sys and a scripted statvfs, so sizes, labels and failures do not depend on the machine. A
 * test that needs another mount table file, time limit or query changes src before it builds.
 */
#include "core/disks/drive_list.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace pgr {
namespace {

using test::TempDir;

// Keeps table order, so comparing the result with a plain list checks the order of the drives as
// well as the choice.
std::vector<std::string> mountPoints(const std::vector<MountEntry>& m) {
    std::vector<std::string> out;
    for (const auto& e : m) out.push_back(e.mountPoint);
    return out;
}

TEST(MountInfo, parsesFieldsEscapesAndOptionalTags) {
    // Seven lines, of which three are good. The doubled backslashes leave the octal escapes for
    // the parser: \040 is 32, a space; \011 is 9, a tab; \134 is 92, a backslash. A bad line is
    // dropped by itself and the lines after it still count: no fields at all, a major number that
    // is not a number, no lone dash before the file system type, or nothing on the line.
    const char* text =
        "29 22 8:17 / /media/user/USB\\040STICK rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
        "30 22 0:40 /a\\134b /mnt/tab\\011here rw - nfs4 server:/export rw\n"
        "garbage line\n"
        "31 22 x:1 / /bad rw - ext4 /dev/sda1 rw\n"
        "32 22 8:1 / /no-dash rw ext4 /dev/sda1 rw\n"
        "\n"
        "33 22 8:2 / / rw - ext4 /dev/sda2 rw";  // no final newline
    auto m = parseMountInfo(text);
    // Stops the test here on a wrong count, since the checks below index up to m[2].
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].mountId, 29);
    EXPECT_EQ(m[0].parentId, 22);
    EXPECT_EQ(m[0].major, 8u);
    EXPECT_EQ(m[0].minor, 17u);
    EXPECT_EQ(m[0].mountPoint, "/media/user/USB STICK");
    EXPECT_EQ(m[0].fsType, "vfat");
    EXPECT_EQ(m[0].source, "/dev/sdb1");
    EXPECT_EQ(m[0].superOptions, "rw,uid=1000");
    // The root field is unescaped just as the mount point is.
    EXPECT_EQ(m[1].root, "/a\\b");
    EXPECT_EQ(m[1].mountPoint, "/mnt/tab\there");
    EXPECT_EQ(m[1].source, "server:/export");
    // The last line counts even though no newline ends it.
    EXPECT_EQ(m[2].mountPoint, "/");
}

// A desktop machine: real drives among the runtime file systems.
const char* kDesktop =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw shared:2 - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw shared:3 - devtmpfs udev rw\n"
    "26 25 0:23 / /dev/pts rw - devpts devpts rw\n"
    "27 22 0:24 / /run rw - tmpfs tmpfs rw\n"
    "28 24 0:25 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "29 22 8:17 / /media/user/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
    "30 22 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
    "31 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "32 22 0:41 / /tmp rw - tmpfs tmpfs rw\n"
    "33 22 7:3 / /snap/core/123 ro - squashfs /dev/loop3 ro\n"
    "34 22 8:2 /srv/data /export/data rw - ext4 /dev/sda2 rw\n"
    "35 27 0:42 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "36 22 0:43 / /mnt/ssh rw - fuse.sshfs user@host: rw\n"
    "37 25 0:44 / /dev/shm rw - tmpfs tmpfs rw\n"
    "38 22 0:45 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
    "39 23 0:46 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n"
    "40 22 8:33 / /mnt/disk2 rw - ext4 /dev/sdc1 rw\n"
    "41 22 0:47 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "42 22 0:48 / /sys/kernel/debug rw - debugfs debugfs rw\n"
    "43 22 8:49 / /mnt/disk2 rw - xfs /dev/sdd1 rw\n"
    "44 22 7:4 / /media/app ro - squashfs /var/lib/snapd/snaps/app_1.snap ro\n"
    "45 22 0:49 / /mnt/auto rw - autofs systemd-1 rw\n";

TEST(MountInfo, selectsTheMountsAUserCallsDrives) {
    struct Case {
        const char* name;
        const char* table;
        std::vector<std::string> drives;
    };
    // The desktop table mounts /mnt/disk2 twice, yet it is listed once. /export/data has the
    // device 8:2 of "/" and a root other than "/", so it adds no drive. Both btrfs lines carry
    // 0:31, and the first stands for the two. In the container table the files bound from 8:1 are
    // dropped although no other line mounts that device. A tmpfs stays when it is /tmp but not at
    // /dev/shm or under /run.
    const Case cases[] = {
        {"desktop",
         kDesktop,
         {"/", "/media/user/USB STICK", "/mnt/nas", "/media/cdrom", "/tmp", "/mnt/ssh", "/mnt/disk2"}},
        {"btrfs subvolumes stand for one drive",
         "30 1 0:31 /@ / rw - btrfs /dev/nvme0n1p2 rw\n"
         "31 30 0:31 /@home /home rw - btrfs /dev/nvme0n1p2 rw\n"
         "32 30 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n",
         {"/", "/boot/efi"}},
        {"container: overlay root kept, bound files left out",
         "500 400 0:50 / / rw - overlay overlay rw,lowerdir=/x\n"
         "501 500 0:51 / /proc rw - proc proc rw\n"
         "502 500 8:1 /var/lib/docker/containers/abc/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
         "503 500 8:1 /var/lib/docker/containers/abc/hostname /etc/hostname rw - ext4 /dev/sda1 rw\n"
         "504 500 0:52 / /dev/shm rw - tmpfs shm rw\n",
         {"/"}},
        {"bind of a mounted disk's folder",
         "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "21 20 8:17 / /data rw - ext4 /dev/sdb1 rw\n"
         "22 20 8:17 /projects /home/u/projects rw - ext4 /dev/sdb1 rw\n",
         {"/", "/data"}},
        {"empty table", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mountPoints(selectDriveMounts(parseMountInfo(c.table))), c.drives);
    }
}

TEST(DriveSerial, derivedFromTheUuidOrTheDeviceNumber) {
    struct Case {
        const char* uuid;
        unsigned major, minor;
        const char* text;
    };
    // Without a usable UUID the major number fills the high 16 bits and the minor the low 16:
    // device 11:0 gives 000B:0000, and 0x12345 is cut to 2345. A UUID of 16 hex digits gives its
    // last eight, the long dashed form its first eight. Letters come out in upper case.
    const Case cases[] = {
        {"1A2B-3C4D", 8, 1, "1A2B:3C4D"},                             // FAT
        {"", 0, 1, "0000:0001"},                                      // no UUID: device 0:1
        {"0123456789ABCDEF", 8, 1, "89AB:CDEF"},                      // NTFS: low 32 bits
        {"c0ffee12-3456-7890-abcd-ef0123456789", 8, 2, "C0FF:EE12"},  // 128-bit UUID
        {"12", 11, 0, "000B:0000"},                                   // too short to use
        {"", 0x12345, 0x6789A, "2345:789A"},                          // 16 bits of each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        EXPECT_EQ(serialToText(volumeSerial(c.uuid, c.major, c.minor)), c.text);
    }
    EXPECT_EQ(serialToText(0x1A2B3C4Du), "1A2B:3C4D");
    // Both halves are padded with zeros to four digits.
    EXPECT_EQ(serialToText(1), "0000:0001");
}

// Fixture /dev and /sys trees plus a scripted volume query.
class DriveListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // Empty plain files stand in for the device nodes, as the links below only need a target
        // with the right name.
        for (const char* dev : {"sda2", "sdb1", "sr0", "sdd1"}) dir.writeFile(std::string("dev/") + dev, "");
        dir.mkdir("dev/disk/by-label");
        dir.mkdir("dev/disk/by-uuid");
        // The doubled backslash puts a literal \x20 in the link's name, the form udev gives a
        // space in a label. The expected label is "USB STICK", so the name has to be decoded. The
        // target is relative to by-label, two levels below dev.
        fs::create_symlink("../../sdb1", dir.at("dev/disk/by-label/USB\\x20STICK"));
        fs::create_symlink("../../sdb1", dir.at("dev/disk/by-uuid/1A2B-3C4D"));
        fs::create_symlink("../../sda2", dir.at("dev/disk/by-uuid/c0ffee12-3456-7890-abcd-ef0123456789"));
        fs::create_symlink("../../sda2", dir.at("dev/disk/by-label/root"));
        // Leads to a name that is not in dev, so the label lookup has to get past a broken link
        // and still find the others.
        fs::create_symlink("../../nothing", dir.at("dev/disk/by-label/dangling"));

        // The removable flag lies in the disk's folder, one level above the partition that the
        // 8:17 link leads to. A 1 there makes the stick removable, and the 0 for sda makes "/"
        // fixed. sdd1 has no entry here at all and is still expected as fixed.
        dir.writeFile("sys/block/sdb/removable", "1\n");
        dir.writeFile("sys/block/sdb/sdb1/partition", "1\n");
        dir.writeFile("sys/block/sda/removable", "0\n");
        dir.writeFile("sys/block/sda/sda2/partition", "2\n");
        dir.mkdir("sys/dev/block");
        fs::create_symlink("../../block/sdb/sdb1", dir.at("sys/dev/block/8:17"));
        fs::create_symlink("../../block/sda/sda2", dir.at("sys/dev/block/8:2"));

        src.devRoot = dir.at("dev/");
        src.sysRoot = dir.at("sys/");
        // Answers without touching a real volume. /mnt/nas fails with EIO; any other path gets
        // 1000 blocks of 4096 bytes, 4096000 in total, with 250 free, 1024000. f_bavail stays 0
        // from the reset, so the expected free bytes can only come from f_bfree.
        src.statvfs = [](const char* path, struct ::statvfs* out) {
            if (std::string(path) == "/mnt/nas") {
                errno = EIO;
                return -1;
            }
            *out = {};
            out->f_frsize = 4096;
            out->f_bsize = 4096;
            out->f_blocks = 1000;
            out->f_bfree = 250;
            return 0;
        };
    }

    TempDir dir;
    DriveSources src;
};

TEST_F(DriveListTest, buildsEveryDriveWithTypeLabelSerialAndSpace) {
    TDriveList list;
    buildDriveListFrom(list, kDesktop, src);
    struct Row {
        const char* name;
        int type;
        const char* typeText;
        const char* fs;
        const char* label;
        const char* serial;
        const char* uuid;
        std::int64_t total, free;
        const char* display;
    };
    // Where no UUID is found the serial is the device number in hex: /tmp on 0:41 gives 0029,
    // /mnt/ssh on 0:43 gives 002B. /mnt/disk2 must show xfs and 0008:0031, which is 8:49, so the
    // later of two mounts on one point is the one that counts. The failed /mnt/nas keeps its place
    // but loses type, serial and sizes. With a label the display name is "label (path)", otherwise
    // the path alone.
    const Row rows[] = {
        {"/", 2, "fixed", "ext4", "root", "C0FF:EE12", "c0ffee12-3456-7890-abcd-ef0123456789", 4096000, 1024000, "root (/)"},
        {"/media/user/USB STICK", 1, "removable", "vfat", "USB STICK", "1A2B:3C4D", "1A2B-3C4D", 4096000, 1024000,
         "USB STICK (/media/user/USB STICK)"},
        {"/mnt/nas", 0, "", "unknown", "", "", "", 0, 0, "/mnt/nas"},
        {"/media/cdrom", 5, "DVD/CD-ROM", "iso9660", "", "000B:0000", "", 4096000, 1024000, "/media/cdrom"},
        {"/tmp", 4, "RAM", "tmpfs", "", "0000:0029", "", 4096000, 1024000, "/tmp"},
        {"/mnt/ssh", 3, "network", "fuse.sshfs", "", "0000:002B", "", 4096000, 1024000, "/mnt/ssh"},
        {"/mnt/disk2", 2, "fixed", "xfs", "", "0008:0031", "", 4096000, 1024000, "/mnt/disk2"},
    };
    ASSERT_EQ(list.getCount(), int(std::size(rows)));
    for (int i = 0; i < list.getCount(); ++i) {
        const Row& r = rows[i];
        const TmyDrive& d = list.at(i);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(d.driveName, r.name);
        EXPECT_EQ(d.driveNo, i);
        EXPECT_EQ(d.driveType, r.type);
        EXPECT_EQ(d.driveTypeText, r.typeText);
        EXPECT_EQ(d.fileSystem, r.fs);
        EXPECT_EQ(d.label, r.label);
        EXPECT_EQ(d.serialText, r.serial);
        EXPECT_EQ(d.uuid, r.uuid);
        EXPECT_EQ(d.totalBytes, r.total);
        EXPECT_EQ(d.freeBytes, r.free);
        EXPECT_EQ(d.displayName, r.display);
        EXPECT_EQ(d.volumeInfoOk, r.type != 0);
        // The root path ends in exactly one slash, so "/" gets no second one. It stays empty for
        // the volume that failed.
        EXPECT_EQ(d.rootPath,
                  r.type == 0 ? "" : (std::string(r.name) == "/" ? "/" : std::string(r.name) + "/"));
        // Compares addresses: the lookup by name has to return the list's own entry, not a copy.
        EXPECT_EQ(list.find(r.name), &d);
    }
    EXPECT_EQ(list.at(1).deviceNo, makedev(8, 17));
}

TEST_F(DriveListTest, findsTheDriveThatHoldsAPath) {
    TDriveList list;
    buildDriveListFrom(list, kDesktop, src);
    struct Case {
        const char* path;
        const char* drive;  // nullptr: none
    };
    // The longest mount point that matches in whole path components wins. "/media/user/USB
    // STICKER/x" and "/tmpfile" merely begin with the letters of a drive's name, so they fall to
    // "/". A relative path has no drive, not even "/".
    const Case cases[] = {
        {"/media/user/USB STICK/photos/a.jpg", "/media/user/USB STICK"},
        {"/media/user/USB STICK", "/media/user/USB STICK"},
        {"/media/user/USB STICK/", "/media/user/USB STICK"},
        {"/media/user/USB STICKER/x", "/"},
        {"/tmp/", "/tmp"},
        {"/tmpfile", "/"},
        {"/", "/"},
        {"relative/path", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TmyDrive* d = list.driveOfPath(c.path);
        if (!c.drive) {
            EXPECT_EQ(d, nullptr);
            EXPECT_EQ(list.driveNoOfPath(c.path), -1);
        } else {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->driveName, c.drive);
            EXPECT_EQ(list.driveNoOfPath(c.path), d->driveNo);
        }
    }
    ASSERT_NE(list.driveOfDevice(makedev(8, 17)), nullptr);
    EXPECT_EQ(list.driveOfDevice(makedev(8, 17))->driveName, "/media/user/USB STICK");
    EXPECT_EQ(list.driveOfDevice(makedev(99, 99)), nullptr);
}

TEST_F(DriveListTest, rebuildingStartsFromScratch) {
    TDriveList list;
    buildDriveListFrom(list, kDesktop, src);
    ASSERT_EQ(list.getCount(), 7);
    // The shorter table shows up leftovers: one drive must remain, numbered from 0 again, and the
    // lookup by name must have forgotten /tmp as well.
    buildDriveListFrom(list, "20 1 8:1 / / rw - ext4 /dev/sda2 rw\n", src);
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.at(0).driveNo, 0);
    EXPECT_EQ(list.find("/tmp"), nullptr);
}

TEST_F(DriveListTest, aMountTableThatCannotBeReadGivesAnEmptyList) {
    TDriveList list;
    // Filled first, so that the count of 0 below proves that the failed read cleared the old
    // drives.
    buildDriveListFrom(list, kDesktop, src);
    src.mountInfoPath = dir.at("no-such-mountinfo");
    EXPECT_FALSE(buildDriveList(list, src));
    EXPECT_EQ(list.getCount(), 0);
}

TEST_F(DriveListTest, readsTheMountTableFromItsFile) {
    dir.writeFile("mountinfo", kDesktop);
    src.mountInfoPath = dir.at("mountinfo");
    TDriveList list;
    ASSERT_TRUE(buildDriveList(list, src));
    EXPECT_EQ(list.getCount(), 7);
}

// A volume that never answers is given up; the list is built without it.
TEST_F(DriveListTest, aVolumeThatDoesNotAnswerDoesNotHoldUpTheList) {
    // The mutex guards both flags, and the one condition variable signals both ways: open lets the
    // blocked query go on, returned tells the test that it got past its wait.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false, returned = false;
    };
    // The blocked query can outlive the build that gave up on it, so the lambda holds its own
    // share of the gate instead of a reference to a local.
    auto gate = std::make_shared<Gate>();
    // Copied before src.statvfs is replaced, so that the new query can pass the other volumes on
    // to the scripted one.
    auto answer = src.statvfs;
    src.statvfs = [gate, answer](const char* path, struct ::statvfs* out) {
        if (std::string(path) != "/mnt/dead") return answer(path, out);
        std::unique_lock lock(gate->m);
        gate->cv.wait(lock, [&] { return gate->open; });
        gate->returned = true;
        gate->cv.notify_all();
        return answer(path, out);
    };
    // The gate opens only after the build has returned, so it is this limit that ends the wait for
    // /mnt/dead.
    src.timeLimit = std::chrono::milliseconds(50);

    TDriveList list;
    buildDriveListFrom(list,
                       "20 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                       "21 20 0:60 / /mnt/dead rw - cifs //server/share rw\n",
                       src);
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_TRUE(list.at(0).volumeInfoOk);
    EXPECT_EQ(list.at(0).totalBytes, 4096000);
    const TmyDrive& dead = list.at(1);
    EXPECT_FALSE(dead.volumeInfoOk);
    EXPECT_EQ(dead.fileSystem, "unknown");
    EXPECT_EQ(dead.totalBytes, 0);
    EXPECT_EQ(dead.freeBytes, 0);
    // The silent volume still has an entry and its number, so the numbering has no gap.
    EXPECT_EQ(dead.driveNo, 1);

    // The late answer lands in state the helper still shares, not in the list.
    {
        std::unique_lock lock(gate->m);
        gate->open = true;
        gate->cv.notify_all();
        // Waiting releases the mutex, which the helper needs before it can leave its own wait.
        gate->cv.wait(lock, [&] { return gate->returned; });
    }
    EXPECT_EQ(list.at(1).totalBytes, 0);
}

TEST(TDriveList, keepsTheFirstOfTwoDrivesWithOneName) {
    TDriveList list;
    auto a = std::make_unique<TmyDrive>();
    a->driveName = "/data";
    auto b = std::make_unique<TmyDrive>();
    b->driveName = "/data";
    // add returns the new drive's number, or -1 when the name is already taken, and then the count
    // stays as it was.
    EXPECT_EQ(list.add(std::move(a)), 0);
    EXPECT_EQ(list.add(std::move(b)), -1);
    EXPECT_EQ(list.getCount(), 1);
}

TEST(DriveTypeText, namesEveryCode) {
    // 9 stands for a code without a meaning of its own, which reads "unknown" like 0. A drive
    // whose query failed has type 0 too, but its driveTypeText is left empty.
    const std::map<int, std::string> texts = {{0, "unknown"}, {1, "removable"}, {2, "fixed"},
                                              {3, "network"}, {4, "RAM"},       {5, "DVD/CD-ROM"},
                                              {9, "unknown"}};
    for (const auto& [code, text] : texts) EXPECT_EQ(driveTypeText(std::uint8_t(code)), text);
}

}  // namespace
}  // namespace pgr
