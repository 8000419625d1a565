/*
 * Reads folder entries straight from getdents64 records and looks up single entries with fstatat
 * and statx. A reader is opened by name, by an openat2 call that refuses links and mount points,
 * or by taking over a descriptor; each way resets it first. next() hands out records from one
 * buffer and has fill() load more when it runs dry, so an entry's name points into that buffer.
 * After the end or an error, atEnd_ keeps the kernel from being asked again until the reader is
 * reset.
 */
#include "core/platform/dir_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pgr {

namespace {

// The kernel's record: 8-byte inode, 8-byte offset, 2-byte length, 1-byte
// type, then the NUL-terminated name. Read through memcpy, never cast.
constexpr std::size_t kInoOffset = 0;
constexpr std::size_t kReclenOffset = 16;
constexpr std::size_t kTypeOffset = 18;
constexpr std::size_t kNameOffset = 19;

DirEntryType typeFromDirent(unsigned char t) {
    switch (t) {
        case DT_REG:
            return DirEntryType::Regular;
        case DT_DIR:
            return DirEntryType::Directory;
        case DT_LNK:
            return DirEntryType::Symlink;
        case DT_UNKNOWN:
            return DirEntryType::Unknown;
        default:
            return DirEntryType::Other;
    }
}

}  // namespace

// At least 4096 bytes, since getdents64 fails with EINVAL when the buffer cannot take the next
// record.
DirReader::DirReader(std::size_t bufferSize)
    : buf_(new char[bufferSize < 4096 ? 4096 : bufferSize]),
      bufSize_(bufferSize < 4096 ? 4096 : bufferSize) {}

bool DirReader::open(int parentFd, const char* name, bool noFollow) {
    close();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    if (noFollow) flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::openat(parentFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    dir_ = FileHandle(fd);
    return true;
}

bool DirReader::openPlainChild(int parentFd, const char* name) {
    // Set once the kernel (or a sandbox's filter) refuses openat2 itself, so
    // that every later folder goes straight to the plain open.
    static std::atomic<bool> unsupported{false};
    close();
    if (unsupported.load(std::memory_order_relaxed)) {
        error_ = ENOSYS;
        return false;
    }
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, parentFd, name, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = errno;
        // One such answer turns openat2 off for every reader in the process. Relaxed order is
        // enough: the flag guards no other data, and a thread that misses it merely makes one more
        // failing call.
        if (error_ == ENOSYS || error_ == EPERM) unsupported.store(true, std::memory_order_relaxed);
        return false;
    }
    dir_ = FileHandle(static_cast<int>(fd));
    return true;
}

void DirReader::adopt(FileHandle dir) {
    close();
    dir_ = std::move(dir);
}

void DirReader::close() {
    dir_ = FileHandle();
    pos_ = end_ = 0;
    atEnd_ = false;
    error_ = 0;
}

FileHandle DirReader::releaseHandle() {
    // Taken out before close(), which would otherwise close the descriptor the caller is to get.
    FileHandle h = std::move(dir_);
    close();
    return h;
}

bool DirReader::fill() {
    if (atEnd_ || !dir_.valid()) return false;
    ssize_t n;
    do {
        n = ::getdents64(dir_.get(), buf_.get(), bufSize_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error_ = errno;
        atEnd_ = true;
        return false;
    }
    if (n == 0) {
        atEnd_ = true;
        return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
}

bool DirReader::next(DirEntry& entry) {
    for (;;) {
        if (pos_ >= end_ && !fill()) return false;
        const char* rec = buf_.get() + pos_;
        std::uint16_t reclen;
        std::memcpy(&reclen, rec + kReclenOffset, sizeof reclen);
        // A length of 19 or less leaves no byte for a name, and one past end_ would lead beyond
        // what the kernel filled in.
        if (reclen <= kNameOffset || pos_ + reclen > end_) {
            // A record the kernel would never give: treat the rest as unreadable.
            error_ = EIO;
            atEnd_ = true;
            pos_ = end_ = 0;
            return false;
        }
        pos_ += reclen;
        const char* name = rec + kNameOffset;
        // The kernel pads a record to 8 bytes after the name's NUL, so the name
        // is at least reclen - 27 bytes long; the search for its end starts
        // there unless the byte before is already a NUL (a record padded more).
        const std::size_t room = reclen - kNameOffset;
        // With reclen 32, room is 13 and the search starts at byte 5, which suits names of 5 to 12
        // bytes; with reclen 24, room is 5 and the search starts at 0.
        std::size_t from = room > 8 ? room - 8 : 0;
        if (from > 0 && name[from - 1] == '\0') from = 0;
        std::size_t len = from + ::strnlen(name + from, room - from);
        if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.')) continue;
        std::memcpy(&entry.inode, rec + kInoOffset, sizeof entry.inode);
        entry.type = typeFromDirent(static_cast<unsigned char>(rec[kTypeOffset]));
        entry.name = std::string_view(name, len);
        return true;
    }
}

bool statAt(int dirFd, const char* name, struct stat& st, bool follow) {
    return sys::fstatat(dirFd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool statEntryAt(int dirFd, const char* name, EntryStat& out) {
    struct statx sx {};
    // An empty name asks about dirFd itself, which statx allows only with AT_EMPTY_PATH.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    int r;
    do {
        r = ::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx);
    } while (r < 0 && errno == EINTR);
    if (r != 0) return false;
    out.mode = sx.stx_mode;
    out.nlink = sx.stx_nlink;
    out.size = static_cast<std::int64_t>(sx.stx_size);
    out.blocks = static_cast<std::int64_t>(sx.stx_blocks);
    // Major number in the upper 32 bits, minor in the lower: device 8:1 becomes 0x800000001. This
    // is not the dev_t encoding, so compare it only with other EntryStat values.
    out.dev = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    out.ino = sx.stx_ino;
    out.mtimeNs = static_cast<std::int64_t>(sx.stx_mtime.tv_sec) * 1'000'000'000 + sx.stx_mtime.tv_nsec;
    out.hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
    out.mountId = out.hasMountId ? sx.stx_mnt_id : 0;
    return true;
}

DirEntryType entryTypeOf(mode_t mode) {
    if (S_ISREG(mode)) return DirEntryType::Regular;
    if (S_ISDIR(mode)) return DirEntryType::Directory;
    if (S_ISLNK(mode)) return DirEntryType::Symlink;
    return DirEntryType::Other;
}

int actOnListedNames(DirReader& reader, const std::function<bool(const DirEntry& e)>& wanted,
                     const std::function<bool(const std::string& name)>& act) {
    // Kept names lie end to end, each closed by a NUL, which no file name can contain: "a" and
    // "bc" start at 0 and 2, and the loop ends at 5. A read error only ends the list, so names
    // kept till then are still acted on.
    std::string names;
    DirEntry e;
    while (reader.next(e)) {
        if (!wanted(e)) continue;
        names.append(e.name);
        names.push_back('\0');
    }
    int done = 0;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (act(name)) ++done;
    }
    return done;
}

}  // namespace pgr
