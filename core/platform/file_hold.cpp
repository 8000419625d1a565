/*
 * Pins a regular file by descriptor so that callers can act on exactly that file. Taking a path
 * opens its folder, opens the name inside that folder, locks the file, and only then compares the
 * name with the descriptor again. That comparison can be repeated at any time, and moveHeldFile
 * does so before it renames or unlinks. A failed take leaves nothing held.
 */
#include "core/platform/file_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace pgr {

namespace {

// Sorts the errno of a failed open or stat. ELOOP counts as NotRegular because O_NOFOLLOW makes a
// final symbolic link fail with it.
FileHold::Status openFailure(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return FileHold::Status::Gone;
        case ELOOP:
        case ENXIO:  // a socket
        case EISDIR: return FileHold::Status::NotRegular;
        default: return FileHold::Status::NotOpened;
    }
}

}  // namespace

const char* holdStatusText(FileHold::Status status) {
    switch (status) {
        case FileHold::Status::Held: return "held";
        case FileHold::Status::Gone: return "gone";
        case FileHold::Status::NotRegular: return "not a regular file";
        case FileHold::Status::Moved: return "replaced by another file";
        case FileHold::Status::NotOpened: return "could not be opened to be locked";
        case FileHold::Status::Busy: return "in use by another run of the program";
        case FileHold::Status::NoLock: return "its file system refused the lock";
    }
    return "not held";
}

FileHold::Status FileHold::take(const std::string& path, Lock lock) {
    release();
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    // "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and a bare "b" gives "." and "b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || p == "/") return Status::NotRegular;

    FileHandle dir = FileHandle::open(folder, O_RDONLY | O_DIRECTORY);
    // A folder that may be searched but not read still lets its names be acted on.
    if (!dir.valid() && errno == EACCES) dir = FileHandle::open(folder, O_PATH | O_DIRECTORY);
    if (!dir.valid()) return openFailure(errno);
    struct stat st {};
    if (sys::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return openFailure(errno);
    // Checked before the open, since merely opening a device can have effects; the fstat below
    // checks again what was really opened.
    if (!S_ISREG(st.st_mode)) return Status::NotRegular;
    // Non-blocking: a FIFO put under the name in between never hangs the open.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    FileHandle file = FileHandle::openAt(dir.get(), name.c_str(), O_RDONLY | flags);
    if (!file.valid() && (errno == EACCES || errno == EPERM))
        file = FileHandle::openAt(dir.get(), name.c_str(), O_WRONLY | flags);
    if (!file.valid()) return openFailure(errno);
    if (sys::fstat(file.get(), &st) != 0) return Status::NotOpened;
    if (!S_ISREG(st.st_mode)) return Status::NotRegular;
    // flock locks belong to the open file, so a second hold in the same process can also get Busy.
    if (lock != Lock::None &&
        sys::flock(file.get(), (lock == Lock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Status::Busy : Status::NoLock;

    // Stored before the check because nameNow() reads these members; earlier returns leave them
    // empty and the local handles close themselves.
    folder_ = std::move(dir);
    file_ = std::move(file);
    path_ = p;
    name_ = name;
    // Another run may have acted on the name between the open and the lock.
    const Name now = nameNow();
    if (now != Name::Held) {
        release();
        return now == Name::Free ? Status::Gone : Status::Moved;
    }
    return Status::Held;
}

void FileHold::release() {
    // Closing the descriptor drops its lock.
    file_ = FileHandle();
    folder_ = FileHandle();
    path_.clear();
    name_.clear();
}

// Asks the descriptor, not the name, so links drops to 0 once the file's last name is removed.
FileIdentity FileHold::identity() const {
    struct stat st {};
    if (!held() || sys::fstat(file_.get(), &st) != 0) return {};
    return identityOfStat(st);
}

bool FileHold::stillNamed() const {
    return nameNow() == Name::Held;
}

FileHold::Name FileHold::nameNow() const {
    if (!held()) return Name::Other;
    struct stat now {}, mine {};
    if (sys::fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Name::Free : Name::Other;
    if (sys::fstat(file_.get(), &mine) != 0) return Name::Other;
    // Inode numbers are unique only within one file system, so the device must match too.
    return now.st_dev == mine.st_dev && now.st_ino == mine.st_ino && mine.st_nlink > 0 ? Name::Held : Name::Other;
}

}  // namespace pgr
