#pragma once
// The machine's drives: the mounted file systems a user would call drives,
// read from the mount table, with type, capacity, free space, file system,
// label, serial and drive number. Pseudo and runtime file systems, bind mounts
// and snap images are left out.
//
// A mount that does not answer (a dead network share) never hangs the caller:
// every volume query runs on a helper thread and is given up after a time
// limit; such a drive shows the file system "unknown" and 0 bytes.
#include <sys/statvfs.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/hashlist.h"

namespace pgr {

// One line of /proc/self/mountinfo, with the escapes of its paths undone.
struct MountEntry {
    int mountId = 0, parentId = 0;
    unsigned major = 0, minor = 0;
    std::string root;        // the folder of the file system that is mounted here
    std::string mountPoint;  // where it is mounted
    std::string options;     // per-mount options
    std::string fsType;      // "ext4", "fuse.sshfs", ...
    std::string source;      // "/dev/sda1", "server:/export", ...
    std::string superOptions;
};

// Parses mountinfo text; lines that do not have the format are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);
// The mounts a user would call drives, in table order: pseudo file systems,
// tmpfs under /run, /dev, /sys and /proc, overlays other than "/", snap images
// and bind mounts are left out; of mounts stacked on one mount point the last
// (the visible one) is kept.
std::vector<MountEntry> selectDriveMounts(const std::vector<MountEntry>& all);

// Type codes of a drive.
enum : std::uint8_t {
    kDriveUnknown = 0,
    kDriveRemovable = 1,
    kDriveFixed = 2,
    kDriveNetwork = 3,
    kDriveRam = 4,
    kDriveCdRom = 5,
};
// "unknown", "removable", "fixed", "network", "RAM", "DVD/CD-ROM".
std::string_view driveTypeText(std::uint8_t driveType);

// Serial text "XXXX:XXXX" (upper-case hexadecimal, high and low 16 bits).
std::string serialToText(std::uint32_t serial);
// The serial number of a volume: from its UUID as /dev/disk/by-uuid names it
// ("1A2B-3C4D" of FAT gives 1A2B3C4D; the 16 digits of NTFS give their low 32
// bits; a 128-bit UUID gives its first 32 bits); without a usable UUID, the
// device number as major << 16 | minor (16 bits each).
std::uint32_t volumeSerial(std::string_view uuid, unsigned major, unsigned minor);

// Where the drive list looks; tests point these at fixture folders.
struct DriveSources {
    std::string mountInfoPath = "/proc/self/mountinfo";
    std::string devRoot = "/dev/";  // holds disk/by-label/ and disk/by-uuid/; "/dev/" of sources maps here
    std::string sysRoot = "/sys/";  // holds dev/block/<major>:<minor>/
    std::chrono::milliseconds timeLimit{2000};
    // The volume query; sys::statvfs when empty. Runs on a helper thread that
    // may outlive the call, so it must hold (not borrow) whatever it uses.
    std::function<int(const char*, struct ::statvfs*)> statvfs;
};

// Outcome of one volume query: the figures, or nothing when the volume failed
// or gave no answer within the time limit.
using VolumeAnswer = std::optional<struct ::statvfs>;
// Queries every path at once on helper threads and waits at most the time
// limit in all; an answer that comes later is dropped.
std::vector<VolumeAnswer> queryVolumes(const std::vector<std::string>& paths, const DriveSources& src);

struct TmyDrive {
    std::string driveName;      // the mount point, "/media/u/USB"
    std::int32_t driveNo = -1;  // position in the drive list; the threaded search groups by it
    std::string rootPath;       // the mount point ending in "/"; empty when the volume cannot be read
    std::uint8_t driveType = kDriveUnknown;
    std::string driveTypeText;
    bool volumeInfoOk = false;
    std::string fileSystem;  // "ext4", ..., or "unknown"
    std::string label;       // empty when the volume has none
    std::string serialText;  // "1A2B:3C4D"; empty when the volume cannot be read
    std::string uuid;        // the file system's UUID as udev names it; empty when it has none
    std::int64_t totalBytes = 0;
    std::int64_t freeBytes = 0;
    std::string displayName;     // "label (mount point)", or the mount point
    std::uint64_t deviceNo = 0;  // st_dev of the mount's root (makedev(major, minor))
    std::string source;          // the mounted device or share
};

// Fills the drive's names, type, file system, label and serial from its mount
// entry and the answer of its volume query.
void readDriveInfo(TmyDrive& drive, const MountEntry& mount, const VolumeAnswer& answer,
                   const DriveSources& src);
// Fills capacity, free bytes (0 when the query failed) and the display name.
void readDriveSpace(TmyDrive& drive, const VolumeAnswer& answer);

// The drive list: owns its TmyDrive objects; its keyed list (key: driveName)
// points at them without owning them.
class TDriveList {
  public:
    TDriveList() = default;
    TDriveList(const TDriveList&) = delete;
    TDriveList& operator=(const TDriveList&) = delete;

    int getCount() const { return list_.getCount(); }
    const TmyDrive& at(int index) const { return *list_.objectAt(index); }
    const TmyDrive* find(std::string_view driveName) const { return list_.findObject(driveName); }
    const TmyHashlist<TmyDrive>& list() const { return list_; }

    // The drive that holds a path: the longest mount point that is the path or
    // one of its parent folders; null when none is (a relative path).
    const TmyDrive* driveOfPath(std::string_view path) const;
    // The drive whose root has this st_dev; null when none has.
    const TmyDrive* driveOfDevice(std::uint64_t deviceNo) const;
    // driveNo of driveOfPath, or -1.
    int driveNoOfPath(std::string_view path) const;

    void clear();
    // Takes the drive into the list (unless one with its name is there) and
    // sets its driveNo to its position; returns that position, or -1.
    int add(std::unique_ptr<TmyDrive> drive);

  private:
    TmyHashlist<TmyDrive> list_;
    std::vector<std::unique_ptr<TmyDrive>> owned_;
};

// Rebuilds the list from scratch from the mount table at src.mountInfoPath.
// False (list left empty) when the table cannot be read.
bool buildDriveList(TDriveList& list, const DriveSources& src = {});
// The same from mount table text.
void buildDriveListFrom(TDriveList& list, std::string_view mountInfo, const DriveSources& src);

}  // namespace pgr
