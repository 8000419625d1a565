#include "core/platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/platform/datetime.h"
#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/paths.h"
#include "core/platform/tempfiles.h"

namespace pgr {

namespace {

// Makes the folder's entries durable (a rename or a new name in it).
void syncFolder(const std::string& folder) {
    // Best effort: the rename has already taken effect, so a failure here is not reported.
    FileHandle d = FileHandle::open(folder, O_RDONLY | O_DIRECTORY);
    if (d.valid()) sys::fsync(d.get());
}

void unlinkQuietly(const std::string& path) {
    int err = errno;
    sys::unlink(path.c_str());
    errno = err;
}

}  // namespace

FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    if (sys::lstat(path.c_str(), &st) != 0) return {};
    return identityOfStat(st);
}

FileIdentity identityOfStat(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.folder = S_ISDIR(st.st_mode);
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.modified = timeToDayCount(st.st_mtim);
    id.links = st.st_nlink;
    return id;
}

bool isSameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa {}, sb {};
    if (sys::stat(a.c_str(), &sa) != 0 || sys::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string pathWithoutDrive(const std::string& folder) {
    return folder;
}

bool isFolderEmpty(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    const int fd = FileHandle::open(f, O_RDONLY | O_DIRECTORY).release();
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool empty = true;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        empty = false;
        break;
    }
    if (errno != 0) empty = false;
    ::closedir(dir);
    return empty;
}

unsigned newFileMode() {
    // umask() itself would have to set a value to read one, under other threads.
    unsigned mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) {
            // The text after the label is octal: "0022" gives 022, and 0666 without those bits is
            // 0644. A umask of 077 would give 0600.
            mask = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
            break;
        }
    return 0666 & ~mask;
}

std::string copyStatusText(int status) {
    switch (status) {
        case kCopyOk: return "copied";
        case kCopyCannotOpenSource: return "the file could not be opened (not copied)";
        case kCopyCannotCreateTarget: return "the copy could not be made in the target folder (not copied)";
        case kCopyNoBuffer: return "out of memory (not copied)";
        case kCopyDiskFull: return "the target disk is full (not copied)";
        case kCopyReadError: return "the file could not be read (not copied)";
        case kCopySizeMismatch: return "the copy's size differs from the file's (not copied)";
        case kCopyWriteError: return "the copy could not be written (not copied)";
        case kCopyCancelled: return "cancelled (not copied)";
        case kCopyTooLarge:
            return "the file is larger than the target may hold (a file size limit, or the largest file of its "
                   "file system) (not copied)";
        case kCopySameFile: return "the target is the file itself";
        case kMoveSourceKept: return "copied, but the file could not be removed from its folder: both copies exist";
        case kMoveSourceChanged:
            return "copied, but another file took its name during the copy and was left: both exist";
        case kCopySourceChanged: return "not the file that was found any more (not copied)";
    }
    return "error " + std::to_string(status);
}

std::string moveNotKeptText(const MoveNotKept& n) {
    std::vector<std::string> parts;
    if (n.owner) parts.push_back("owner");
    if (n.group) parts.push_back("group");
    if (n.setId) parts.push_back("setuid/setgid bits");
    if (n.times) parts.push_back("times");
    if (n.xattrs) parts.push_back("extended attributes");
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

namespace {

// The file a copy is written to until it is whole: an unnamed file
// (O_TMPFILE) where the file system allows it, so a copy killed half-way
// leaves nothing behind; else a temporary file beside the target named and
// locked as a save's (createSaveTemp), which a later copy to that target
// removes once its writer is dead.
class PendingCopy {
public:
    explicit PendingCopy(const std::string& target) : target_(target) {
        const std::string folder = folderOf(target);
        out_ = FileHandle::open(folder, O_TMPFILE | O_WRONLY, 0600);
        // Linked in through /proc/self/fd (AT_EMPTY_PATH would need a privilege).
        struct stat st {};
        if (out_.valid() && sys::stat(procPath().c_str(), &st) != 0) out_ = FileHandle();
        if (!out_.valid()) out_ = createSaveTemp(target, named_);
    }
    ~PendingCopy() { discard(); }
    bool valid() const { return out_.valid(); }
    int fd() const { return out_.get(); }
    bool writeAll(const void* data, std::size_t n) { return out_.writeAll(data, n); }

    // Gives the flushed copy the target's name (replacing what is there only
    // when replace is set); false with errno set, and the copy goes.
    bool commit(bool replace) {
        if (!named_.empty()) {
            // Closed first: a failed close (a network file system's late write
            // error) means the copy is not whole.
            if (!out_.close()) return false;
            const int rc = replace ? sys::rename(named_.c_str(), target_.c_str())
                                   : sys::renameNoReplace(named_.c_str(), target_.c_str());
            if (rc == 0) named_.clear();
            return rc == 0;
        }
        if (!replace) {
            if (sys::linkat(AT_FDCWD, procPath().c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return false;
            out_.close();  // flushed already: the copy is whole
            return true;
        }
        // An answered overwrite: linked under a temporary name (of the form a
        // later copy removes when this process is gone), then renamed over the
        // target, so the target is the old file or the whole copy.
        const std::size_t slash = target_.rfind('/');
        const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        const std::string stem = folderOf(target_) + "." + base + "." + std::to_string(::getpid()) + "-";
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string temp = stem + uniqueHex() + ".tmp";
            if (sys::linkat(AT_FDCWD, procPath().c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            if (sys::rename(temp.c_str(), target_.c_str()) != 0) {
                unlinkQuietly(temp);
                return false;
            }
            out_.close();
            return true;
        }
        errno = EEXIST;
        return false;
    }
    void discard() {
        out_.close();
        if (!named_.empty()) unlinkQuietly(named_);
        named_.clear();
    }

private:
    std::string procPath() const { return "/proc/self/fd/" + std::to_string(out_.get()); }

    std::string target_, named_;
    FileHandle out_;
};

int writeFailure(int err) {
    if (err == EFBIG) return kCopyTooLarge;
    return err == ENOSPC || err == EDQUOT || err == 0 ? kCopyDiskFull : kCopyWriteError;
}

// Gives the copy open as out the extended attributes of in (user ones, an
// access list, security labels as far as the mover may set them); false when
// one could not be set.
bool copyExtendedAttributes(int in, int out) {
    ssize_t size = ::flistxattr(in, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == ENODATA;  // none to give
    std::vector<char> names;
    std::vector<char> value;
    for (int attempt = 0; attempt < 3; ++attempt) {
        names.resize(static_cast<std::size_t>(size));
        size = ::flistxattr(in, names.data(), names.size());
        if (size >= 0 || errno != ERANGE) break;
        size = ::flistxattr(in, nullptr, 0);
        if (size < 0) return false;
    }
    if (size < 0) return false;
    bool all = true;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t n = ::fgetxattr(in, name, nullptr, 0);
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            n = ::fgetxattr(in, name, value.data(), value.size());
        }
        if (n < 0 || ::fsetxattr(out, name, value.data(), static_cast<std::size_t>(n), 0) != 0) all = false;
    }
    return all;
}

// Gives a moved copy the owner, group, extended attributes and mode of the
// file it copies (status st), as far as the system lets the mover; says in
// notKept what it could not. The owner goes first: a change of owner clears
// setuid/setgid bits and file capabilities.
void keepMovedFileStatus(int in, int out, const struct stat& st, MoveNotKept& notKept) {
    if (sys::fchown(out, st.st_uid, st.st_gid) != 0) (void)sys::fchown(out, static_cast<uid_t>(-1), st.st_gid);
    struct stat now {};
    if (sys::fstat(out, &now) == 0) {
        notKept.owner = now.st_uid != st.st_uid;
        notKept.group = now.st_gid != st.st_gid;
    }
    notKept.xattrs = !copyExtendedAttributes(in, out);
    mode_t mode = st.st_mode & 07777;
    // A setuid or setgid program must not run as someone it never was.
    if ((notKept.owner || notKept.group) && (mode & (S_ISUID | S_ISGID)) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        notKept.setId = true;
    }
    if (sys::fchmod(out, mode) != 0 || (sys::fstat(out, &now) == 0 && (now.st_mode & 07777) != mode)) {
        // The system kept a bit back (setgid of a group the mover is not in).
        if ((mode & (S_ISUID | S_ISGID)) != 0) notKept.setId = true;
    }
}

// Copies the open regular file `in` (status st, read from its start, where a
// fresh descriptor is) to target, as copyFileData says; for a move (notKept
// set) also what a rename keeps, as keepMovedFileStatus does.
int copyOpenFile(int in, const struct stat& st, const std::string& target, bool replace, const CopyTick& tick,
                 MoveNotKept* notKept = nullptr) {
    PendingCopy out(target);
    if (!out.valid()) return kCopyCannotCreateTarget;
    auto fail = [&](int status) {
        out.discard();
        return status;
    };

    constexpr std::size_t kBlock = 1 << 20;
    std::vector<unsigned char> buf;
    try {
        buf.resize(kBlock);
    } catch (const std::bad_alloc&) {
        return fail(kCopyNoBuffer);
    }
    std::int64_t copied = 0;
    for (;;) {
        if (tick && !tick()) return fail(kCopyCancelled);
        ssize_t got = sys::read(in, buf.data(), buf.size());
        if (got < 0) return fail(kCopyReadError);
        if (got == 0) break;  // the end of the file, not merely a short read
        if (!out.writeAll(buf.data(), static_cast<std::size_t>(got))) return fail(writeFailure(errno));
        copied += got;
    }
    struct stat ost {};
    if (copied != st.st_size || sys::fstat(out.fd(), &ost) != 0 || ost.st_size != copied)
        return fail(kCopySizeMismatch);
    if (notKept != nullptr)
        keepMovedFileStatus(in, out.fd(), st, *notKept);
    else
        sys::fchmod(out.fd(), st.st_mode & 0777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd(), times) != 0 && notKept != nullptr) notKept->times = true;
    if (sys::fsync(out.fd()) != 0) return fail(writeFailure(errno));
    if (!out.commit(replace)) {
        const int err = errno;
        return fail(err == ENOSPC || err == EDQUOT ? kCopyDiskFull : kCopyCannotCreateTarget);
    }
    syncFolder(folderOf(target));
    return kCopyOk;
}

}  // namespace

int copyFileData(const std::string& source, const std::string& target, bool replace, const CopyTick& tick) {
    if (isSameFile(source, target)) return kCopySameFile;
    // Non-blocking: a FIFO under the name never hangs the open; only a
    // regular file is read.
    FileHandle in = FileHandle::open(source, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!in.valid()) return kCopyCannotOpenSource;
    struct stat st {};
    if (sys::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kCopyCannotOpenSource;
    return copyOpenFile(in.get(), st, target, replace, tick);
}

int copyHeldFile(const FileHold& source, const std::string& target, bool replace, const CopyTick& tick) {
    if (isSameFile(source.path(), target)) return kCopySameFile;
    struct stat st {};
    if (!source.held() || sys::fstat(source.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return kCopyCannotOpenSource;
    return copyOpenFile(source.fd(), st, target, replace, tick);
}

int moveHeldFile(const FileHold& source, const std::string& target, bool replace, const CopyTick& tick,
                 MoveNotKept* notKept) {
    MoveNotKept ignored;
    if (notKept == nullptr) notKept = &ignored;
    *notKept = {};
    if (isSameFile(source.path(), target)) return kCopySameFile;
    if (!source.stillNamed()) return kCopySourceChanged;
    const char* name = source.name().c_str();
    const int rc = replace ? sys::renameat(source.folderFd(), name, AT_FDCWD, target.c_str(), 0)
                           : sys::renameNoReplaceAt(source.folderFd(), name, AT_FDCWD, target.c_str());
    if (rc == 0) {
        syncFolder(folderToOpen(target));
        return kCopyOk;
    }
    if (errno != EXDEV) return errno == ENOENT ? kCopyCannotOpenSource : kCopyCannotCreateTarget;
    // Another file system: a whole, flushed copy first; only then the source
    // goes, and only while its name still leads to the file copied.
    if (isSameFile(source.path(), target)) return kCopySameFile;
    struct stat st {};
    if (!source.held() || sys::fstat(source.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return kCopyCannotOpenSource;
    const int status = copyOpenFile(source.fd(), st, target, replace, tick, notKept);
    if (status != kCopyOk) return status;
    const FileHold::Name now = source.nameNow();
    if (now != FileHold::Name::Held)
        return now == FileHold::Name::Free && source.identity().links == 0 ? kCopyOk : kMoveSourceChanged;
    if (sys::unlinkat(source.folderFd(), name, 0) != 0 && errno != ENOENT) return kMoveSourceKept;
    if (source.folderFd() >= 0) sys::fsync(source.folderFd());
    return kCopyOk;
}

int moveFileData(const std::string& source, const std::string& target, bool replace, const CopyTick& tick,
                 MoveNotKept* notKept) {
    if (isSameFile(source, target)) return kCopySameFile;
    FileHold held;
    switch (held.take(source, FileHold::Lock::Exclusive)) {
        case FileHold::Status::Held: return moveHeldFile(held, target, replace, tick, notKept);
        case FileHold::Status::Moved: return kCopySourceChanged;
        default: return kCopyCannotOpenSource;
    }
}

bool renameNoReplace(const std::string& from, const std::string& to) {
    if (sys::renameNoReplace(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EEXIST) return false;
    // Only the letter case differs on a file system that ignores it: the new
    // name is the old entry itself (one link), not another file.
    const FileIdentity a = identityOf(from), b = identityOf(to);
    // With one link, both spellings must be the same entry. Two hard links also share device and
    // inode, but there rename would do nothing and still report success, so they keep EEXIST.
    if (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino && a.links == 1 && from != to)
        return sys::rename(from.c_str(), to.c_str()) == 0;
    // Set again because the lstat calls in identityOf may have changed it.
    errno = EEXIST;
    return false;
}

}  // namespace pgr
