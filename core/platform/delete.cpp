#include "core/platform/delete.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/paths.h"

namespace pgr {

namespace {

// Whether path (not followed) is the root of a mounted file system: the
// kernel says so where it can, else its device differs from its parent's.
bool isMountRoot(const std::string& path, const struct stat& st) {
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    struct stat pst {};
    if (::stat(parentOf(path).c_str(), &pst) != 0) return false;
    return pst.st_dev != st.st_dev;
}

bool isRootPath(const std::string& path) {
    if (path.empty()) return false;
    for (char c : path)
        if (c != '/') return false;
    return true;
}

// A path that may be handed to a delete at all: not empty (ENOENT) and not
// the root folder (EBUSY); false with errno set.
bool deletablePath(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // "/", "//", and also "/." or "/usr/.." that name the root by another spelling.
    struct stat st {}, root {};
    if (isRootPath(path) || (::stat(path.c_str(), &st) == 0 && ::stat("/", &root) == 0 &&
                             st.st_dev == root.st_dev && st.st_ino == root.st_ino)) {
        errno = EBUSY;
        return false;
    }
    return true;
}

void pause10ms() {
    timespec ts{0, 10 * 1000 * 1000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int unlinkAtRetry(int dirfd, const char* name, int flags) {
    return sys::unlinkat(dirfd, name, flags);
}

// Empties the folder open as `fd` (which lives on device `dev`); true when
// nothing is left in it. Links are removed as links and never followed; a
// folder of another file system (a mount inside the tree) is left alone, so
// a bind mount never takes the data it shows with it.
bool emptyFolder(int fd, dev_t dev) {
    int dupFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) return false;
    DIR* dir = ::fdopendir(dupFd);
    if (!dir) {
        ::close(dupFd);
        return false;
    }
    // Names are collected first: removing entries while reading the folder
    // may make readdir skip some.
    std::vector<std::string> files, folders;
    bool ok = true;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                ok = false;
                continue;
            }
            isDir = S_ISDIR(st.st_mode);
        }
        (isDir ? folders : files).push_back(std::move(name));
        errno = 0;
    }
    if (errno != 0) ok = false;
    ::closedir(dir);

    for (const auto& f : files)
        if (unlinkAtRetry(fd, f.c_str(), 0) != 0 && errno != ENOENT) ok = false;
    for (const auto& f : folders) {
        int sub = ::openat(fd, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0 && errno == EACCES) {
            // A folder of ours without read or search permission: give it back first.
            sys::fchmodat(fd, f.c_str(), 0700);
            sub = ::openat(fd, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (sub < 0) {
            if (errno != ENOENT) ok = false;
            continue;
        }
        FileHandle subH(sub);
        struct stat st {};
        if (sys::fstat(sub, &st) != 0 || st.st_dev != dev) {
            ok = false;
            continue;
        }
        if ((st.st_mode & S_IRWXU) != S_IRWXU) sys::fchmod(sub, (st.st_mode & 07777) | S_IRWXU);
        if (!emptyFolder(sub, dev)) {
            ok = false;
            continue;
        }
        subH.close();
        if (unlinkAtRetry(fd, f.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    }
    return ok;
}

}  // namespace

bool deleteFileForced(const std::string& path) {
    if (!deletablePath(path)) return false;
    struct stat st {};
    if (sys::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (isMountRoot(path, st)) {
        errno = EBUSY;
        return false;
    }
    // A link's own mode means nothing, and chmod would change its target.
    int oldMode = -1;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        if (sys::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0)
            oldMode = static_cast<int>(st.st_mode & 07777);
    }
    int err = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) pause10ms();
        if (sys::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
        err = errno;
        if (err == EINTR) continue;
    }
    // The file stays: so does its mode.
    if (oldMode >= 0) sys::chmod(path.c_str(), static_cast<mode_t>(oldMode));
    errno = err;
    return false;
}

bool deleteHeldFile(const FileHold& file) {
    const FileIdentity id = file.identity();
    if (!id.exists || !file.stillNamed()) {
        errno = ESTALE;
        return false;
    }
    struct stat st {};
    if (sys::fstat(file.fd(), &st) != 0) return false;
    int oldMode = -1;
    if ((st.st_mode & S_IWUSR) == 0 && sys::fchmod(file.fd(), (st.st_mode & 07777) | S_IWUSR) == 0)
        oldMode = static_cast<int>(st.st_mode & 07777);
    int err = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) pause10ms();
        // Checked again right before each attempt: the window in which another
        // file could take the name is as small as the system allows.
        const FileHold::Name name = file.nameNow();
        if (name != FileHold::Name::Held) {
            // Removed meanwhile by someone else: gone all the same.
            err = name == FileHold::Name::Free && file.identity().links == 0 ? 0 : ESTALE;
            break;
        }
        if (sys::unlinkat(file.folderFd(), file.name().c_str(), 0) == 0) return true;
        err = errno;
        if (err == ENOENT) break;
    }
    if (err == 0) return true;
    if (oldMode >= 0) sys::fchmod(file.fd(), static_cast<mode_t>(oldMode));
    errno = err;
    return false;
}

bool deleteTree(const std::string& path) {
    if (!deletablePath(path)) return false;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st {};
    if (sys::lstat(p.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        // A link (even to a folder) or a file: only the entry itself goes.
        return sys::unlink(p.c_str()) == 0 || errno == ENOENT;
    }
    if (isMountRoot(p, st)) {
        errno = EBUSY;
        return false;
    }
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        sys::chmod(p.c_str(), (st.st_mode & 07777) | S_IRWXU);
        fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return false;
    FileHandle h(fd);
    if ((st.st_mode & S_IRWXU) != S_IRWXU) sys::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    bool ok = emptyFolder(fd, st.st_dev);
    int err = errno;
    h.close();
    if (!ok) {
        errno = err ? err : EIO;
        return false;
    }
    return sys::rmdir(p.c_str()) == 0 || errno == ENOENT;
}

}  // namespace pgr
