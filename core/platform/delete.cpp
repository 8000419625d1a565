#include "core/platform/delete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/paths.h"
#include "core/platform/tree_walk.h"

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
    if (sys::stat(parentOf(path).c_str(), &pst) != 0) return false;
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
    if (isRootPath(path) || (sys::stat(path.c_str(), &st) == 0 && sys::stat("/", &root) == 0 &&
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

// Removes what is below a folder through walkFolderTree: each entry by its
// name in its folder's descriptor, each folder once it is empty, never
// following a link and never entering another file system or a mount point.
class TreeDeleter : public TreeVisitor {
  public:
    explicit TreeDeleter(const TreeDeleteControl& c) : c_(c) {}

    TreeDeleteOutcome run(const std::string& path) {
        const TreeWalkOutcome w = walkFolderTree(path, *this, {}, c_.stop);
        settlePending();
        out_.stopped = stopped();
        out_.unreached += w.unreached;
        if (out_.firstError == 0) out_.firstError = w.firstError;
        if (!w.opened || notTheFolder_ || out_.stopped) return out_;
        // Only an empty folder can be removed: when anything stayed below, or
        // came meanwhile, the folder stays too.
        if (sys::rmdir(path.c_str()) == 0 || errno == ENOENT) {
            ++out_.removedFolders;
            tick();
            out_.gone = true;
        } else {
            fail(errno);
        }
        return out_;
    }

    bool enterFolder(const TreeFolder& f) override {
        pending_.fd = -1;  // the folder just named is the one entered
        if (f.depth == 0 && c_.onlyFolder && (f.st->st_dev != c_.dev || f.st->st_ino != c_.ino)) {
            notTheFolder_ = true;
            fail(ESTALE);
            return false;
        }
        // A folder of ours that we may not write into gets the right, so its
        // entries can go.
        if ((f.st->st_mode & S_IRWXU) != S_IRWXU) (void)sys::fchmod(f.fd, (f.st->st_mode & 07777) | S_IRWXU);
        return true;
    }

    bool visitEntry(const TreeFolder& f, const char* name, const struct stat& st) override {
        settlePending();
        if (S_ISDIR(st.st_mode)) {
            // The walk opens a folder only with the right to read it.
            if ((st.st_mode & S_IRWXU) != S_IRWXU) (void)sys::fchmodat(f.fd, name, (st.st_mode & 07777) | S_IRWXU);
            pending_.fd = f.fd;
            pending_.name = name;
            return true;
        }
        // A link, even one to a folder, goes as a link; so do FIFOs, sockets and devices.
        if (sys::unlinkat(f.fd, name, 0) == 0) {
            ++out_.deletedFiles;
            if (S_ISREG(st.st_mode)) out_.deletedBytes += st.st_size;
            tick();
        } else if (errno != ENOENT) {
            fail(errno);
        }
        return false;
    }

    void leaveFolder(const TreeFolder&, const TreeFolder* parent, const char* name) override {
        settlePending();
        // No parent: the start folder (removed by its path at the end), or a
        // folder cut off from it by a move, which stays.
        if (parent != nullptr && !stopped()) removeFolder(parent->fd, name);
    }

  private:
    bool stopped() const { return c_.stop != nullptr && c_.stop->load(std::memory_order_relaxed); }

    void fail(int err) {
        ++out_.failed;
        if (out_.firstError == 0) out_.firstError = err;
    }

    void tick() {
        if (c_.removed != nullptr)
            c_.removed->store(out_.deletedFiles + out_.removedFolders, std::memory_order_relaxed);
    }

    void removeFolder(int parentFd, const char* name) {
        if (sys::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) {
            ++out_.removedFolders;
            tick();
        } else if (errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST) {
            // A folder that is not empty holds what failed or was not reached,
            // counted there; anything else (a mount point: EBUSY) is its own failure.
            fail(errno);
        }
    }

    // A folder the walk did not enter after all (a mount point, a folder of
    // another file system, one it could not open): removed when it is empty
    // and no mount point, else left and counted.
    void settlePending() {
        if (pending_.fd < 0) return;
        const int fd = pending_.fd;
        pending_.fd = -1;
        if (!stopped()) removeFolder(fd, pending_.name.c_str());
    }

    struct Pending {
        int fd = -1;  // the folder it was named in; -1: none pending
        std::string name;
    };
    const TreeDeleteControl& c_;
    Pending pending_;
    bool notTheFolder_ = false;
    TreeDeleteOutcome out_;
};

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

TreeDeleteOutcome deleteFolderTree(const std::string& path, const TreeDeleteControl& control) {
    TreeDeleteOutcome out;
    if (!deletablePath(path)) {
        out.failed = 1;
        out.firstError = errno;
        return out;
    }
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st {};
    if (sys::lstat(p.c_str(), &st) != 0) {
        out.gone = errno == ENOENT;
        if (!out.gone) out.failed = 1, out.firstError = errno;
        return out;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A link (even to a folder) or a file: only the entry itself goes.
        if (control.onlyFolder) {
            out.failed = 1, out.firstError = ESTALE;
        } else if (sys::unlink(p.c_str()) == 0 || errno == ENOENT) {
            out.gone = true;
            out.deletedFiles = 1;
        } else {
            out.failed = 1, out.firstError = errno;
        }
        return out;
    }
    if (isMountRoot(p, st)) {
        out.failed = 1, out.firstError = EBUSY;
        return out;
    }
    // A folder of ours without read or search permission gets them first
    // (never through a link: one put in its place is not followed).
    if ((st.st_mode & S_IRWXU) != S_IRWXU) (void)sys::fchmodat(AT_FDCWD, p.c_str(), (st.st_mode & 07777) | S_IRWXU);
    return TreeDeleter(control).run(p);
}

bool deleteTree(const std::string& path) {
    const TreeDeleteOutcome o = deleteFolderTree(path);
    if (!o.gone) errno = o.firstError != 0 ? o.firstError : EIO;
    return o.gone;
}

}  // namespace pgr
