#pragma once
// Which file system a file lives on, in a form that stays the same across
// reboots (device numbers do not): the UUID udev names for its device, else
// the file system's own id (statvfs's f_fsid) when it has one.
#include <sys/types.h>

#include <string>

namespace pgr {

struct FileSystemIdentity {
    std::string id;    // "uuid:<uuid>" or "fsid:<hex>"; empty when the file system has none
    std::string type;  // the file system's kind as the kernel names it ("ext4", "vfat", ...), when known
    // Times kept too coarsely to tell a changed file by its times (FAT's two
    // seconds, exFAT's ten milliseconds): the file's content must be read.
    bool coarseTimes = false;
};

// The identity of the file system holding path, which is on device dev.
// devRoot is the folder holding disk/by-uuid/ (tests pass their own).
FileSystemIdentity fileSystemIdentity(const std::string& path, dev_t dev, const std::string& devRoot = "/dev/");

}  // namespace pgr
