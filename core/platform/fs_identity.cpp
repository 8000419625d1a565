/*
 * Names a file system by matching its device number against the nodes under disk/by-uuid/, falling
 * back to a statvfs id, and separately flags FAT and exFAT from the statfs magic.
 */
#include "core/platform/fs_identity.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>

#include "core/platform/file.h"

namespace pgr {

namespace {

constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

// Compares st_rdev, the device a node stands for; st_dev would be the file system holding the node
// itself. Empty when the folder cannot be opened or no node matches.
std::string uuidOfDevice(dev_t dev, const std::string& devRoot) {
    const std::string folder = devRoot + "disk/by-uuid/";
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        // The entry is a link to the device node: its target is what counts.
        if (sys::stat((folder + e->d_name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

FileSystemIdentity fileSystemIdentity(const std::string& path, dev_t dev, const std::string& devRoot) {
    FileSystemIdentity out;
    struct ::statfs fs {};
    // On failure type stays empty and coarseTimes false, yet the id is still looked up.
    if (::statfs(path.c_str(), &fs) == 0) {
        const long magic = static_cast<long>(fs.f_type);
        if (magic == kMsdosMagic) out.type = "vfat";
        if (magic == kExfatMagic) out.type = "exfat";
        out.coarseTimes = magic == kMsdosMagic || magic == kExfatMagic;
    }
    if (std::string uuid = uuidOfDevice(dev, devRoot); !uuid.empty()) {
        out.id = "uuid:" + uuid;
        return out;
    }
    struct ::statvfs v {};
    if (sys::statvfs(path.c_str(), &v) == 0 && v.f_fsid != 0) {
        // At most 22 bytes are used: "fsid:", 16 hex digits for 64 bits, and the terminator.
        char hex[32];
        std::snprintf(hex, sizeof hex, "fsid:%llx", static_cast<unsigned long long>(v.f_fsid));
        out.id = hex;
    }
    return out;
}

}  // namespace pgr
