/*
 * Turns mount table text into the numbered drives of a TDriveList. buildDriveList reads the text
 * and hands it to buildDriveListFrom, which parses it, drops the mounts that are not drives,
 * queries the remaining volumes in parallel and then fills and adds one drive per mount. Mounts,
 * query paths and answers correspond by index, so their order must stay the same from selection to
 * the end. Type, label and UUID come from the sysfs and udev folders named in DriveSources, and
 * they are looked up only for volumes that answered. For each drive readDriveInfo must run before
 * readDriveSpace, which builds the display name from its results.
 */
#include "core/disks/drive_list.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/platform/file.h"

namespace fs = std::filesystem;

namespace pgr {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr clamps the length, so an s shorter than the prefix compares unequal instead of
    // reading past its end.
    return s.substr(0, prefix.size()) == prefix;
}

// Whether path is folder or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view folder) {
    // The root already ends in the separator that the general test looks for after the folder
    // name: for "/home", path[1] is 'h', and the last line would reject it.
    if (folder == "/") return startsWith(path, "/");
    if (!startsWith(path, folder)) return false;
    // The character after the prefix must be a slash, otherwise "/media/usb2" would count as lying
    // below "/media/usb".
    return path.size() == folder.size() || path[folder.size()] == '/';
}

bool oneOf(std::string_view s, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string unescapeOctal(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Needs three octal digits after the backslash; anything shorter is copied as it stands.
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. Decoded bytes are not scanned again, so
        // an escaped backslash cannot start a new escape.
        if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

// udev writes unsafe bytes of labels in link names as \xHH.
std::string unescapeHex(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // "\x20" gives 2 * 16 + 0 = 32, a space. An incomplete or non-hexadecimal sequence stays
        // in the name unchanged.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
            out += static_cast<char>(hex(s[i + 2]) * 16 + hex(s[i + 3]));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The returned pieces are views into line and are valid only as long as its text is. Runs of
// spaces yield no empty pieces.
std::vector<std::string_view> splitSpaces(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool parseUnsigned(std::string_view s, unsigned& out) {
    // Nine digits give at most 999999999, which fits 32 bits, so the loop needs no overflow check.
    // On failure out keeps its old value.
    if (s.empty() || s.size() > 9) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    out = v;
    return true;
}

bool isPseudoFs(std::string_view t) {
    return oneOf(t, {"proc",       "sysfs",   "cgroup",    "cgroup2", "devpts",          "devtmpfs",
                     "securityfs", "debugfs", "tracefs",   "mqueue",  "hugetlbfs",       "pstore",
                     "bpf",        "fusectl", "configfs",  "autofs",  "binfmt_misc",     "efivarfs",
                     "rpc_pipefs", "nsfs",    "selinuxfs", "nfsd",    "fuse.gvfsd-fuse", "fuse.portal"});
}

bool isNetworkFs(std::string_view t) {
    return oneOf(t, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "ceph", "fuse.ceph",
                     "glusterfs", "fuse.glusterfs", "afs", "davfs", "fuse.davfs", "fuse.rclone"});
}

bool isCdRomFs(std::string_view t) {
    return t == "iso9660" || t == "udf";
}
bool isRamFs(std::string_view t) {
    return t == "tmpfs" || t == "ramfs";
}

// Mounts that no user calls a drive, whatever their file system.
bool isRuntimeMount(const MountEntry& m) {
    if (isAtOrBelow(m.mountPoint, "/proc") || isAtOrBelow(m.mountPoint, "/sys")) return true;
    // RAM file systems are dropped only below these folders; a tmpfs on "/tmp", for example,
    // passes and is later classified as a RAM drive.
    if (isRamFs(m.fsType) && (isAtOrBelow(m.mountPoint, "/run") || isAtOrBelow(m.mountPoint, "/dev")))
        return true;
    // An overlay on "/" is kept because it is then the root file system itself, as in a container.
    if (m.fsType == "overlay" && m.mountPoint != "/") return true;
    if (m.fsType == "squashfs" &&
        (isAtOrBelow(m.mountPoint, "/snap") || isAtOrBelow(m.mountPoint, "/var/lib/snapd") ||
         (m.source.size() > 5 && m.source.compare(m.source.size() - 5, 5, ".snap") == 0)))
        return true;
    return isPseudoFs(m.fsType);
}

std::string mapDevPath(const std::string& p, const DriveSources& src) {
    // Cuts off the five characters of "/dev/" and appends the rest directly, so devRoot must end
    // in a slash.
    if (startsWith(p, "/dev/")) return src.devRoot + p.substr(5);
    return p;
}

// Resolves links as far as the path exists. If that fails, the path is only tidied as text, so the
// caller always gets something to compare.
std::string canonicalOf(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal().string() : c.string();
}

// The name in folder (disk/by-label or disk/by-uuid) whose link leads to the
// mount's device; empty when none does.
std::string linkNameFor(const std::string& folder, const std::string& deviceCanonical,
                        const DriveSources& src) {
    // Both sides are compared as text, so deviceCanonical must itself come from canonicalOf. A
    // folder that cannot be opened, for instance because no volume has a label, gives an empty
    // name.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        fs::path target = fs::read_symlink(it->path(), ec);
        if (ec) {
            ec.clear();
            continue;
        }
        // Relative targets such as "../../sda1" count from the folder that holds the link, not
        // from the working directory. Absolute ones go through mapDevPath so that they stay under
        // devRoot.
        fs::path abs = target.is_absolute() ? fs::path(mapDevPath(target.string(), src)) : folder / target;
        if (canonicalOf(abs) == deviceCanonical) return unescapeHex(it->path().filename().string());
    }
    return {};
}

bool readFlagFile(const fs::path& p, bool& value) {
    std::string text;
    if (!readWholeFile(p.string(), text) || text.empty()) return false;
    // sysfs writes the flag as a digit and a newline, so the first character decides.
    value = text[0] == '1';
    return true;
}

// The block device's "removable" flag, read from the disk that holds it (a
// partition's folder has none of its own).
bool isRemovable(const MountEntry& m, const DriveSources& src) {
    std::vector<fs::path> dirs;
    // Major 0 belongs to mounts without a block device number of their own, which btrfs has too.
    // For those, only the source path below can lead to the disk.
    if (m.major != 0)
        dirs.push_back(fs::path(src.sysRoot) / "dev/block" /
                       (std::to_string(m.major) + ":" + std::to_string(m.minor)));
    if (startsWith(m.source, "/dev/")) {
        fs::path dev = canonicalOf(mapDevPath(m.source, src));
        dirs.push_back(fs::path(src.sysRoot) / "class/block" / dev.filename());
    }
    for (const fs::path& d : dirs) {
        std::error_code ec;
        fs::path real = fs::canonical(d, ec);
        if (ec) continue;
        bool flag = false;
        // For a partition the resolved folder is like ".../block/sda/sda1", so the flag is found
        // one level up in ".../block/sda". The first flag that can be read settles the answer,
        // even when it is 0.
        if (readFlagFile(real / "removable", flag) || readFlagFile(real.parent_path() / "removable", flag))
            return flag;
    }
    return false;
}

// The order of the tests matters: "fuse.sshfs" must be recognised as network before the general
// "fuse." test, and a disc in a removable drive is reported as CD-ROM, not as removable. "fuseblk"
// has no dot, so it gets past the FUSE test and ends as fixed unless its disk is removable.
std::uint8_t classify(const MountEntry& m, const DriveSources& src) {
    if (isNetworkFs(m.fsType)) return kDriveNetwork;
    if (isCdRomFs(m.fsType)) return kDriveCdRom;
    if (isRamFs(m.fsType)) return kDriveRam;
    if (isRemovable(m, src)) return kDriveRemovable;
    // A FUSE file system without a device of its own can be anything.
    if (startsWith(m.fsType, "fuse.")) return kDriveUnknown;
    return kDriveFixed;
}

std::int64_t clampBytes(unsigned long long blocks, unsigned long long unit) {
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // Dividing the limit avoids computing a product that could wrap around. Too large a volume is
    // reported as the largest int64 value, and a unit of 0 gives 0 bytes.
    if (unit != 0 && blocks > kMax / unit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * unit);
}

// Shared by one helper thread and the waiting caller. finished and answer are accessed under the
// mutex, and finished is set last, so a caller that sees it true also sees the final answer.
struct QueryState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    VolumeAnswer answer;
};

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::vector<std::string_view> f = splitSpaces(line);
        auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // A "-" ends a variable number of optional fields, so type and source are found relative
        // to it. In "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" it has index 7; without the
        // optional field it would have 6, the lowest index accepted. At least two fields must
        // follow it.
        if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
        MountEntry m;
        unsigned id = 0, parent = 0;
        std::string_view dev = f[2];
        std::size_t colon = dev.find(':');
        if (!parseUnsigned(f[0], id) || !parseUnsigned(f[1], parent) || colon == std::string_view::npos ||
            !parseUnsigned(dev.substr(0, colon), m.major) || !parseUnsigned(dev.substr(colon + 1), m.minor))
            continue;
        m.mountId = static_cast<int>(id);
        m.parentId = static_cast<int>(parent);
        m.root = unescapeOctal(f[3]);
        m.mountPoint = unescapeOctal(f[4]);
        m.options = std::string(f[5]);
        m.fsType = unescapeOctal(dash[1]);
        m.source = unescapeOctal(dash[2]);
        m.superOptions = dash + 3 < f.end() ? std::string(dash[3]) : std::string();
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<MountEntry> selectDriveMounts(const std::vector<MountEntry>& all) {
    // Holds pointers into all, which stays unchanged here; the survivors are copied only at the
    // end.
    std::vector<const MountEntry*> kept;
    for (const MountEntry& m : all)
        if (!isRuntimeMount(m)) kept.push_back(&m);

    auto sameDevice = [](const MountEntry& a, const MountEntry& b) {
        return a.major == b.major && a.minor == b.minor;
    };
    std::vector<const MountEntry*> out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const MountEntry& m = *kept[i];
        // A later mount on the same point hides this one.
        bool hidden = std::any_of(kept.begin() + long(i) + 1, kept.end(),
                                  [&](const MountEntry* o) { return o->mountPoint == m.mountPoint; });
        if (hidden) continue;
        if (m.root != "/") {
            // A folder of a file system mounted a second time (a bind mount) is
            // not a drive of its own. Btrfs mounts its subvolumes that way even
            // for "/", so there the first mount of the device stands for it.
            bool otherMount = false;
            for (std::size_t j = 0; j < kept.size(); ++j) {
                if (j == i || !sameDevice(*kept[j], m)) continue;
                // With btrfs "/" (root "/@") listed before "/home" (root "/@home") on one device,
                // the first finds no earlier mount and stays, while the second finds the first and
                // is dropped. A mount of the whole file system, root "/", takes precedence
                // wherever it stands in the table.
                if (kept[j]->root == "/" || j < i) otherMount = true;
            }
            if (otherMount || m.fsType != "btrfs") continue;
        }
        out.push_back(&m);
    }
    std::vector<MountEntry> result;
    result.reserve(out.size());
    for (const MountEntry* m : out) result.push_back(*m);
    return result;
}

std::string_view driveTypeText(std::uint8_t driveType) {
    switch (driveType) {
        case kDriveRemovable:
            return "removable";
        case kDriveFixed:
            return "fixed";
        case kDriveNetwork:
            return "network";
        case kDriveRam:
            return "RAM";
        case kDriveCdRom:
            return "DVD/CD-ROM";
        default:
            return "unknown";
    }
}

std::string serialToText(std::uint32_t serial) {
    char buf[16];
    // The precision pads with zeros: 0x00080002 becomes "0008:0002".
    std::snprintf(buf, sizeof buf, "%.4X:%.4X", unsigned(serial >> 16), unsigned(serial & 0xFFFFu));
    return buf;
}

std::uint32_t volumeSerial(std::string_view uuid, unsigned major, unsigned minor) {
    std::string digits;
    for (char c : uuid)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) digits += c;
    if (digits.size() >= 8) {
        // With 16 digits, "0123456789ABCDEF" gives 89ABCDEF. The part is always eight hexadecimal
        // digits, so stoul neither throws nor exceeds 32 bits.
        std::string_view part = digits.size() == 16 ? std::string_view(digits).substr(8, 8)
                                                    : std::string_view(digits).substr(0, 8);
        return static_cast<std::uint32_t>(std::stoul(std::string(part), nullptr, 16));
    }
    return (major & 0xFFFFu) << 16 | (minor & 0xFFFFu);
}

std::vector<VolumeAnswer> queryVolumes(const std::vector<std::string>& paths, const DriveSources& src) {
    std::function<int(const char*, struct ::statvfs*)> query = src.statvfs;
    if (!query) query = [](const char* p, struct ::statvfs* out) { return sys::statvfs(p, out); };

    // Each helper holds its own share of the state, so one that answers after
    // the caller has given up writes into memory that is still alive.
    std::vector<std::shared_ptr<QueryState>> states;
    for (const std::string& path : paths) {
        auto state = std::make_shared<QueryState>();
        try {
            // The thread is detached because a statvfs on a dead share may block indefinitely, and
            // a join would block with it. State, path and query are captured by value since the
            // thread may outlive this call.
            std::thread([state, path, query] {
                struct ::statvfs st {};
                bool ok = query(path.c_str(), &st) == 0;
                std::lock_guard lock(state->mutex);
                if (ok) state->answer = st;
                state->finished = true;
                state->done.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the volume counts as not answering.
            std::lock_guard lock(state->mutex);
            state->finished = true;
        }
        states.push_back(std::move(state));
    }

    auto deadline = std::chrono::steady_clock::now() + src.timeLimit;
    std::vector<VolumeAnswer> out;
    for (auto& state : states) {
        std::unique_lock lock(state->mutex);
        // The deadline is common to all volumes: three dead ones with a limit of 2000 ms cost
        // about 2 seconds, not 6. Once it has passed, the condition is still checked, so answers
        // already there are collected.
        state->done.wait_until(lock, deadline, [&] { return state->finished; });
        out.push_back(state->finished ? state->answer : std::nullopt);
    }
    return out;
}

void readDriveInfo(TmyDrive& drive, const MountEntry& mount, const VolumeAnswer& answer,
                   const DriveSources& src) {
    drive.driveName = mount.mountPoint;
    drive.source = mount.source;
    drive.deviceNo = makedev(mount.major, mount.minor);
    drive.label.clear();
    drive.uuid.clear();
    // Without an answer nothing more is looked up about the volume. Only the CD-ROM type is still
    // taken from the mount table; other drives get the unknown type with an empty type text.
    if (!answer) {
        drive.volumeInfoOk = false;
        drive.rootPath.clear();
        drive.serialText.clear();
        drive.fileSystem = "unknown";
        drive.driveType = isCdRomFs(mount.fsType) ? kDriveCdRom : kDriveUnknown;
        drive.driveTypeText = drive.driveType == kDriveCdRom ? std::string(driveTypeText(kDriveCdRom)) : "";
        return;
    }
    drive.volumeInfoOk = true;
    drive.rootPath = mount.mountPoint == "/" ? "/" : mount.mountPoint + "/";
    drive.fileSystem = mount.fsType;

    std::string uuid;
    if (startsWith(mount.source, "/dev/")) {
        // Sources such as "/dev/mapper/..." are often links themselves, so the device is resolved
        // before it is compared with the targets of the label and UUID links.
        std::string device = canonicalOf(mapDevPath(mount.source, src));
        drive.label = linkNameFor(src.devRoot + "disk/by-label", device, src);
        uuid = linkNameFor(src.devRoot + "disk/by-uuid", device, src);
    }
    drive.serialText = serialToText(volumeSerial(uuid, mount.major, mount.minor));
    drive.uuid = uuid;
    drive.driveType = classify(mount, src);
    drive.driveTypeText = std::string(driveTypeText(drive.driveType));
}

void readDriveSpace(TmyDrive& drive, const VolumeAnswer& answer) {
    drive.displayName = drive.label.empty() ? drive.driveName : drive.label + " (" + drive.driveName + ")";
    drive.totalBytes = drive.freeBytes = 0;
    if (!answer) return;
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0. f_bfree
    // includes blocks reserved for the superuser, so an ordinary user may be able to write less
    // than freeBytes.
    unsigned long long unit = answer->f_frsize ? answer->f_frsize : answer->f_bsize;
    drive.totalBytes = clampBytes(answer->f_blocks, unit);
    drive.freeBytes = clampBytes(answer->f_bfree, unit);
}

// Compares text only and follows no links in path. With drives "/" and "/home", the path "/home/u"
// matches both, and the longer name wins.
const TmyDrive* TDriveList::driveOfPath(std::string_view path) const {
    const TmyDrive* best = nullptr;
    for (const auto& d : owned_) {
        if (!isAtOrBelow(path, d->driveName)) continue;
        if (!best || d->driveName.size() > best->driveName.size()) best = d.get();
    }
    return best;
}

const TmyDrive* TDriveList::driveOfDevice(std::uint64_t deviceNo) const {
    // Several drives can share a device number when a whole file system is mounted at two places;
    // the first in list order is returned.
    for (int i = 0; i < getCount(); ++i)
        if (list_.objectAt(i)->deviceNo == deviceNo) return list_.objectAt(i);
    return nullptr;
}

int TDriveList::driveNoOfPath(std::string_view path) const {
    const TmyDrive* d = driveOfPath(path);
    return d ? d->driveNo : -1;
}

void TDriveList::clear() {
    // The keyed list goes first because its pointers refer to the objects that owned_ then
    // destroys.
    list_.clearItems();
    owned_.clear();
}

int TDriveList::add(std::unique_ptr<TmyDrive> drive) {
    TmyDrive* d = drive.get();
    // Ownership is stored before the list receives the pointer, which stays valid when owned_
    // grows because the drive lives on the heap. If the name is already present, pop_back destroys
    // the new drive. The argument must not be null.
    owned_.push_back(std::move(drive));
    int index = list_.addUnique(d->driveName, d);
    if (index < 0) {
        owned_.pop_back();
        return -1;
    }
    d->driveNo = index;
    return index;
}

void buildDriveListFrom(TDriveList& list, std::string_view mountInfo, const DriveSources& src) {
    list.clear();
    std::vector<MountEntry> mounts = selectDriveMounts(parseMountInfo(mountInfo));
    std::vector<std::string> paths;
    for (const MountEntry& m : mounts) paths.push_back(m.mountPoint);
    // One query per volume serves both the volume information and the space,
    // so a volume that does not answer costs the time limit once.
    std::vector<VolumeAnswer> answers = queryVolumes(paths, src);
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        auto drive = std::make_unique<TmyDrive>();
        readDriveInfo(*drive, mounts[i], answers[i], src);
        readDriveSpace(*drive, answers[i]);
        list.add(std::move(drive));
    }
}

bool buildDriveList(TDriveList& list, const DriveSources& src) {
    std::string text;
    if (!readWholeFile(src.mountInfoPath, text)) {
        // A failed read also discards the drives of an earlier build, so no outdated list remains.
        list.clear();
        return false;
    }
    buildDriveListFrom(list, text, src);
    return true;
}

}  // namespace pgr
