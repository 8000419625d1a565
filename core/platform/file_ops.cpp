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

int copyFileData(const std::string& source, const std::string& target, bool replace, const CopyTick& tick) {
    if (isSameFile(source, target)) return kCopySameFile;
    FileHandle in = FileHandle::open(source, O_RDONLY);
    if (!in.valid()) return kCopyCannotOpenSource;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kCopyCannotOpenSource;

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
        ssize_t got = sys::read(in.get(), buf.data(), buf.size());
        if (got < 0) return fail(kCopyReadError);
        if (got == 0) break;  // the end of the file, not merely a short read
        if (!out.writeAll(buf.data(), static_cast<std::size_t>(got)))
            return fail(errno == ENOSPC || errno == EDQUOT || errno == 0 ? kCopyDiskFull : kCopyWriteError);
        copied += got;
    }
    struct stat ost {};
    if (copied != st.st_size || ::fstat(out.get(), &ost) != 0 || ost.st_size != copied)
        return fail(kCopySizeMismatch);
    ::fchmod(out.get(), st.st_mode & 0777);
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

int moveFileData(const std::string& source, const std::string& target, bool replace, const CopyTick& tick) {
    if (isSameFile(source, target)) return kCopySameFile;
    const int rc = replace ? sys::rename(source.c_str(), target.c_str())
                           : sys::renameNoReplace(source.c_str(), target.c_str());
    if (rc == 0) {
        syncFolder(folderOf(target));
        return kCopyOk;
    }
    if (errno != EXDEV) return errno == ENOENT ? kCopyCannotOpenSource : kCopyCannotCreateTarget;
    // Another file system: a whole, flushed copy first; only then the source goes.
    const int status = copyFileData(source, target, replace, tick);
    if (status != kCopyOk) return status;
    if (::unlink(source.c_str()) != 0 && errno != ENOENT) return kMoveSourceKept;
    syncFolder(folderOf(source));
    return kCopyOk;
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
