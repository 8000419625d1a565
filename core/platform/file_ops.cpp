#include "core/platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "core/platform/datetime.h"
#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/tempfiles.h"

namespace pgr {

namespace {

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

// Makes the folder's entries durable (a rename or a new name in it).
void syncFolder(const std::string& folder) {
    FileHandle d = FileHandle::open(folder, O_RDONLY | O_DIRECTORY);
    if (d.valid()) sys::fsync(d.get());
}

void unlinkQuietly(const std::string& path) {
    int err = errno;
    ::unlink(path.c_str());
    errno = err;
}

}  // namespace

FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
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
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string pathWithoutDrive(const std::string& folder) {
    return folder;
}

bool isFolderEmpty(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        case kCopySameFile: return "the target is the file itself";
        case kMoveSourceKept: return "copied, but the file could not be removed from its folder: both copies exist";
        case kMoveSourceChanged:
            return "copied, but another file took its name during the copy and was left: both exist";
        case kCopySourceChanged: return "not the file that was found any more (not copied)";
    }
    return "error " + std::to_string(status);
}

namespace {

// Copies the open regular file `in` (status st, read from its start, where a
// fresh descriptor is) to target, as copyFileData says.
int copyOpenFile(int in, const struct stat& st, const std::string& target, bool replace, const CopyTick& tick) {
    FileHandle out;
    const std::string folder = folderOf(target);
    const std::string part = createTempFile(folder, out);
    if (part.empty()) return kCopyCannotCreateTarget;
    auto fail = [&](int status) {
        out.close();
        unlinkQuietly(part);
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
        if (!out.writeAll(buf.data(), static_cast<std::size_t>(got)))
            return fail(errno == ENOSPC || errno == EDQUOT || errno == 0 ? kCopyDiskFull : kCopyWriteError);
        copied += got;
    }
    struct stat ost {};
    if (copied != st.st_size || sys::fstat(out.get(), &ost) != 0 || ost.st_size != copied)
        return fail(kCopySizeMismatch);
    sys::fchmod(out.get(), st.st_mode & 0777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (sys::fsync(out.get()) != 0)
        return fail(errno == ENOSPC || errno == EDQUOT ? kCopyDiskFull : kCopyWriteError);
    if (!out.close()) return fail(errno == ENOSPC || errno == EDQUOT ? kCopyDiskFull : kCopyWriteError);
    const int rc = replace ? sys::rename(part.c_str(), target.c_str())
                           : sys::renameNoReplace(part.c_str(), target.c_str());
    if (rc != 0) return fail(kCopyCannotCreateTarget);
    syncFolder(folder);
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

int moveHeldFile(const FileHold& source, const std::string& target, bool replace, const CopyTick& tick) {
    if (isSameFile(source.path(), target)) return kCopySameFile;
    if (!source.stillNamed()) return kCopySourceChanged;
    const char* name = source.name().c_str();
    const int rc = replace ? sys::renameat(source.folderFd(), name, AT_FDCWD, target.c_str(), 0)
                           : sys::renameNoReplaceAt(source.folderFd(), name, AT_FDCWD, target.c_str());
    if (rc == 0) {
        syncFolder(folderOf(target));
        return kCopyOk;
    }
    if (errno != EXDEV) return errno == ENOENT ? kCopyCannotOpenSource : kCopyCannotCreateTarget;
    // Another file system: a whole, flushed copy first; only then the source
    // goes, and only while its name still leads to the file copied.
    const int status = copyHeldFile(source, target, replace, tick);
    if (status != kCopyOk) return status;
    const FileHold::Name now = source.nameNow();
    if (now != FileHold::Name::Held)
        return now == FileHold::Name::Free && source.identity().links == 0 ? kCopyOk : kMoveSourceChanged;
    if (sys::unlinkat(source.folderFd(), name, 0) != 0 && errno != ENOENT) return kMoveSourceKept;
    if (source.folderFd() >= 0) sys::fsync(source.folderFd());
    return kCopyOk;
}

int moveFileData(const std::string& source, const std::string& target, bool replace, const CopyTick& tick) {
    if (isSameFile(source, target)) return kCopySameFile;
    FileHold held;
    switch (held.take(source, FileHold::Lock::Exclusive)) {
        case FileHold::Status::Held: return moveHeldFile(held, target, replace, tick);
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
    if (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino && a.links == 1 && from != to)
        return sys::rename(from.c_str(), to.c_str()) == 0;
    errno = EEXIST;
    return false;
}

}  // namespace pgr
