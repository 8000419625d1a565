/*
 * Wraps Linux file calls and builds owned descriptors, complete reads and writes, and whole-file
 * replacement on top of them. A call in sys first asks the fault hook and, mmap apart, is tried
 * again when interrupted; many also take a path too long for the kernel, reached through a
 * descriptor of its folder. Replacing a file goes through a temporary file beside it: leftovers of
 * dead writers are cleared, the new file is created and locked, filled, synced, closed and renamed
 * over the old one. Failures are told by the return value and errno, which cleanup steps therefore
 * save and restore.
 */
#include "core/platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/platform/dir_reader.h"
#include "core/platform/run_folders.h"
#include "core/platform/tempfiles.h"

namespace pgr {

// The base class is initialised before any member, so the message is built while op and path still
// hold their text; the moves come after.
SysError::SysError(int err, std::string op, std::string path)
    : std::runtime_error(op + " " + path + ": " + std::string(strerrorText(err))),
      err_(err),
      op_(std::move(op)),
      path_(std::move(path)) {}

std::string strerrorText(int err) {
    char buf[256];
    // The GNU strerror_r returns its text, which may or may not be buf.
    const char* t = strerror_r(err, buf, sizeof buf);
    return t ? std::string(t) : std::string("error ") + std::to_string(err);
}

namespace {

// A path too long for one system call, as its folder's descriptor and its
// last component. `fd` is AT_FDCWD and `name` the path itself when the path
// fits one call.
struct PathAt {
    // Owns the descriptor that fd repeats, so a PathAt must live until the call using fd has
    // returned.
    FileHandle dir;
    int fd = AT_FDCWD;
    std::string name;
    bool ok = true;
};

// PATH_MAX counts the closing NUL: at 4096, a path of 4095 bytes fits and one of 4096 does not.
bool tooLong(const char* path) { return std::strlen(path) >= PATH_MAX; }

PathAt pathAt(const char* path) {
    PathAt p;
    std::string_view whole(path);
    if (whole.size() < PATH_MAX) {
        p.name.assign(whole);
        return p;
    }
    while (whole.size() > 1 && whole.back() == '/') whole.remove_suffix(1);
    // Trailing slashes are gone by now, so a path ending in "/a/b/" gives a folder ending in "/a/"
    // and the name "b". Without any slash the long name stays as it is, and the kernel refuses it.
    const std::size_t slash = whole.rfind('/');
    p.name.assign(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
    if (slash != std::string_view::npos) {
        p.dir = openFolderInSteps(whole.substr(0, slash + 1));
        p.fd = p.dir.get();
        p.ok = p.dir.valid();
    }
    return p;
}

// dir and path as one *at call takes them: a path too long for one call,
// given against the working folder, is reached through its own folder.
PathAt pathAt(int dir, const char* path) {
    if (dir == AT_FDCWD) return pathAt(path);
    PathAt p;
    p.fd = dir;
    p.name.assign(path);
    return p;
}

}  // namespace

// Opens a folder by cutting its path after slashes into pieces that fit one call, each opened
// against the descriptor of the piece before. At most two descriptors are open at a time, however
// long the path is. An empty path gives ENOENT.
FileHandle openFolderInSteps(std::string_view folder) {
    FileHandle dir;
    std::size_t pos = 0;
    std::string step;
    while (pos < folder.size()) {
        // As many whole components as one call takes.
        std::size_t end = std::min(folder.size(), pos + PATH_MAX - 1);
        if (end < folder.size()) {
            // From pos 0 with PATH_MAX 4096, a piece may reach byte 4095 and is cut back to just
            // after its last slash. No slash in that range means that a single component is too
            // long for a call.
            const std::size_t slash = folder.rfind('/', end - 1);
            if (slash == std::string_view::npos || slash < pos) {
                errno = ENAMETOOLONG;
                return FileHandle();
            }
            end = slash + 1;
        }
        step.assign(folder.substr(pos, end - pos));
        FileHandle next = FileHandle::openAt(dir.valid() ? dir.get() : AT_FDCWD, step.c_str(), O_RDONLY | O_DIRECTORY);
        if (!next.valid()) return FileHandle();
        dir = std::move(next);
        pos = end;
    }
    if (!dir.valid()) errno = ENOENT;
    return dir;
}

namespace sys {

namespace {
// Read by the wrapped calls without a lock, so it must not be replaced while another thread makes
// such calls.
FaultHook gHook;

// The hook's verdict for a call: 0 to go on, else the errno to fail with;
// `limit` is lowered for a short transfer.
int consult(const char* call, std::size_t& limit) {
    if (!gHook) return 0;
    int r = gHook(call, limit);
    if (r > 0) return r;
    if (r < 0) {
        // Widened before the sign is turned, as the negative of INT_MIN does not fit an int. A
        // verdict of -5 cuts a 100-byte transfer to 5 bytes; a limit already lower stays.
        auto most = static_cast<std::size_t>(-static_cast<long long>(r));
        if (most < limit) limit = most;
    }
    return 0;
}

// Runs f, retrying EINTR. The hook is asked before each attempt, so a test
// can interrupt a call (EINTR: tried again) as well as fail it or shorten it.
template <typename Fail, typename F>
auto retryEintr(const char* call, std::size_t& limit, Fail failed, F f) {
    // For reads and writes, limit is the same variable that f uses as its byte count, so lowering
    // it in consult shortens the call itself. The cut stays in force through later attempts.
    for (;;) {
        if (int e = consult(call, limit)) {
            if (e == EINTR) continue;
            errno = e;
            return failed;
        }
        auto r = f();
        if (r >= 0 || errno != EINTR) return r;
    }
}
}  // namespace

void setFaultHook(FaultHook hook) {
    gHook = std::move(hook);
}

ssize_t read(int fd, void* buf, std::size_t n) {
    return retryEintr("read", n, ssize_t(-1), [&] { return ::read(fd, buf, n); });
}

ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) {
    return retryEintr("pread", n, ssize_t(-1), [&] { return ::pread(fd, buf, n, offset); });
}

// Reads only what can be had without waiting for the disk: RWF_NOWAIT makes the kernel fail with
// EAGAIN when nothing is in the page cache, and the count may be short when only a part is. The
// hook sees this call as "pread".
ssize_t preadCached(int fd, void* buf, std::size_t n, off_t offset) {
    return retryEintr("pread", n, ssize_t(-1), [&] {
        struct iovec v {
            buf, n
        };
        return ::preadv2(fd, &v, 1, offset, RWF_NOWAIT);
    });
}

ssize_t write(int fd, const void* buf, std::size_t n) {
    return retryEintr("write", n, ssize_t(-1), [&] { return ::write(fd, buf, n); });
}

ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset) {
    return retryEintr("pwrite", n, ssize_t(-1), [&] { return ::pwrite(fd, buf, n, offset); });
}

namespace {
// A call that moves no bytes: the hook may only fail or interrupt it.
template <typename F>
int plainCall(const char* name, F f) {
    // A limit of 0 cannot be lowered, so a short-transfer verdict changes nothing here.
    std::size_t none = 0;
    return retryEintr(name, none, -1, f);
}

// call(path) for a path one system call takes, else atCall(folderFd, lastComponent).
template <typename F, typename G>
int onPath(const char* name, const char* path, F call, G atCall) {
    if (!tooLong(path)) return plainCall(name, [&] { return call(path); });
    const PathAt p = pathAt(path);
    if (!p.ok) return -1;
    return plainCall(name, [&] { return atCall(p.fd, p.name.c_str()); });
}
}  // namespace

int fsync(int fd) {
    return plainCall("fsync", [&] { return ::fsync(fd); });
}

int rename(const char* from, const char* to) {
    // One long path is enough to go through renameat; a short one then comes with AT_FDCWD and its
    // full text.
    if (tooLong(from) || tooLong(to)) {
        const PathAt a = pathAt(from), b = pathAt(to);
        if (!a.ok || !b.ok) return -1;
        return plainCall("rename", [&] { return ::renameat(a.fd, a.name.c_str(), b.fd, b.name.c_str()); });
    }
    return plainCall("rename", [&] { return ::rename(from, to); });
}

int renameat(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    const PathAt a = pathAt(fromDir, from), b = pathAt(toDir, to);
    if (!a.ok || !b.ok) return -1;
    return plainCall("renameat", [&] { return ::renameat2(a.fd, a.name.c_str(), b.fd, b.name.c_str(), flags); });
}

// Renames only when the new name is free. Where the kernel or file system lacks RENAME_NOREPLACE,
// a hard link followed by removal of the old name does it for anything but folders, so for a
// moment both names exist.
int renameNoReplaceAt(int fromDirIn, const char* fromIn, int toDirIn, const char* toIn) {
    const PathAt a = pathAt(fromDirIn, fromIn), b = pathAt(toDirIn, toIn);
    if (!a.ok || !b.ok) return -1;
    const int fromDir = a.fd, toDir = b.fd;
    const char* from = a.name.c_str();
    const char* to = b.name.c_str();
    int rc = plainCall("rename", [&] { return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE); });
    // These two errors tell of missing support and lead to the fallback; any other, such as
    // EEXIST, is the answer itself.
    if (rc == 0 || (errno != EINVAL && errno != ENOSYS)) return rc;
    // No RENAME_NOREPLACE here: link refuses an existing name just the same.
    struct stat st {};
    if (::fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    // Folders cannot be hard-linked, so the fallback cannot serve them.
    if (S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    std::size_t none = 0;
    if (retryEintr("link", none, -1, [&] { return ::linkat(fromDir, from, toDir, to, 0); }) != 0) return -1;
    // The old name would not go, so the new one is taken back rather than leaving the file with
    // two names; the error reported is that of the first removal.
    if (::unlinkat(fromDir, from, 0) != 0) {
        int err = errno;
        ::unlinkat(toDir, to, 0);
        errno = err;
        return -1;
    }
    return 0;
}

int renameNoReplace(const char* from, const char* to) {
    const PathAt a = pathAt(from), b = pathAt(to);
    if (!a.ok || !b.ok) return -1;
    return renameNoReplaceAt(a.fd, a.name.c_str(), b.fd, b.name.c_str());
}

int statvfs(const char* path, struct ::statvfs* out) {
    if (tooLong(path)) {
        // statvfs has no form relative to a folder, so a long path is opened first. O_PATH needs
        // no read permission on the file itself.
        FileHandle f = FileHandle::open(path, O_PATH);
        if (!f.valid()) return -1;
        return plainCall("statvfs", [&] { return ::fstatvfs(f.get(), out); });
    }
    return plainCall("statvfs", [&] { return ::statvfs(path, out); });
}

int flock(int fd, int operation) {
    return plainCall("flock", [&] { return ::flock(fd, operation); });
}

int fstat(int fd, struct ::stat* out) {
    return plainCall("fstat", [&] { return ::fstat(fd, out); });
}

// Both branches have to treat a final symbolic link alike: flags 0 follows it as stat does, while
// lstat below needs AT_SYMLINK_NOFOLLOW.
int stat(const char* path, struct ::stat* out) {
    return onPath(
        "stat", path, [&](const char* p) { return ::stat(p, out); },
        [&](int d, const char* n) { return ::fstatat(d, n, out, 0); });
}

int lstat(const char* path, struct ::stat* out) {
    return onPath(
        "lstat", path, [&](const char* p) { return ::lstat(p, out); },
        [&](int d, const char* n) { return ::fstatat(d, n, out, AT_SYMLINK_NOFOLLOW); });
}

int fstatat(int dirFd, const char* name, struct ::stat* out, int flags) {
    return plainCall("fstatat", [&] { return ::fstatat(dirFd, name, out, flags); });
}

int ftruncate(int fd, off_t size) {
    return plainCall("ftruncate", [&] { return ::ftruncate(fd, size); });
}

int chmod(const char* path, mode_t mode) {
    return onPath(
        "chmod", path, [&](const char* p) { return ::chmod(p, mode); },
        [&](int d, const char* n) { return ::fchmodat(d, n, mode, 0); });
}

int fchmod(int fd, mode_t mode) {
    return plainCall("fchmod", [&] { return ::fchmod(fd, mode); });
}

int fchown(int fd, uid_t owner, gid_t group) {
    return plainCall("fchown", [&] { return ::fchown(fd, owner, group); });
}

int fchmodat(int dirFd, const char* name, mode_t mode) {
    return plainCall("fchmodat", [&] { return ::fchmodat(dirFd, name, mode, AT_SYMLINK_NOFOLLOW); });
}

int unlink(const char* path) {
    return onPath(
        "unlink", path, [](const char* p) { return ::unlink(p); },
        [](int d, const char* n) { return ::unlinkat(d, n, 0); });
}

int unlinkat(int dirFd, const char* name, int flags) {
    return plainCall("unlinkat", [&] { return ::unlinkat(dirFd, name, flags); });
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    const PathAt a = pathAt(fromDir, from), b = pathAt(toDir, to);
    if (!a.ok || !b.ok) return -1;
    return plainCall("linkat", [&] { return ::linkat(a.fd, a.name.c_str(), b.fd, b.name.c_str(), flags); });
}

int symlinkat(const char* target, int dirFd, const char* name) {
    return plainCall("symlinkat", [&] { return ::symlinkat(target, dirFd, name); });
}

int mkdir(const char* path, mode_t mode) {
    return onPath(
        "mkdir", path, [&](const char* p) { return ::mkdir(p, mode); },
        [&](int d, const char* n) { return ::mkdirat(d, n, mode); });
}

int mkdirat(int dirFd, const char* name, mode_t mode) {
    return plainCall("mkdirat", [&] { return ::mkdirat(dirFd, name, mode); });
}

char* mkdtemp(char* templ) {
    std::size_t none = 0;
    // retryEintr knows a failure by a negative result, so the pointer is turned into 0 or -1.
    const int rc = retryEintr("mkdtemp", none, -1, [&] { return ::mkdtemp(templ) ? 0 : -1; });
    return rc == 0 ? templ : nullptr;
}

int rmdir(const char* path) {
    return onPath(
        "rmdir", path, [](const char* p) { return ::rmdir(p); },
        [](int d, const char* n) { return ::unlinkat(d, n, AT_REMOVEDIR); });
}

void* mmap(void* addr, std::size_t len, int prot, int flags, int fd, off_t offset) {
    // Asked once, without a retry, so even an EINTR from the hook reaches the caller as a failure.
    if (int e = consult("mmap", len)) {
        errno = e;
        return MAP_FAILED;
    }
    return ::mmap(addr, len, prot, flags, fd, offset);
}

}  // namespace sys

// errno is kept, so a handle that goes out of scope on an error path does not hide the error the
// caller is about to read.
FileHandle::~FileHandle() {
    if (fd_ >= 0) {
        int saved = errno;
        ::close(fd_);
        errno = saved;
    }
}

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    // Without this test, assigning a handle to itself would close the descriptor it is meant to
    // keep.
    if (this != &o) {
        if (fd_ >= 0) {
            int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = o.release();
    }
    return *this;
}

namespace {

// Calls op(bytes, count, offset) until all n bytes are moved. A call that
// moves nothing ends it with errno set to atEnd: 0 for a read (the file is
// shorter), ENOSPC for a write (which would otherwise loop for ever).
template <class Byte, class Op>
bool moveAll(Byte* p, std::size_t n, off_t offset, int atEnd, Op op) {
    // A short transfer just moves on: of 10 bytes at offset 100, a call that moves 4 leaves 6 to
    // go at offset 104. With n 0, op is not called and the result is true.
    while (n > 0) {
        const ssize_t r = op(p, n, offset);
        if (r < 0) return false;
        if (r == 0) {
            errno = atEnd;
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
        offset += r;
    }
    return true;
}

}  // namespace

bool FileHandle::close() {
    if (fd_ < 0) return true;
    // Released first, so the destructor cannot close the same number again, whatever close
    // reports.
    int fd = release();
    // On Linux the descriptor is gone even when close reports EINTR; retrying
    // could close a descriptor another thread has just been given.
    if (::close(fd) != 0 && errno != EINTR) return false;
    return true;
}

FileHandle FileHandle::open(const std::string& path, int flags, mode_t mode) {
    if (path.size() >= PATH_MAX) {
        const PathAt p = pathAt(path.c_str());
        if (!p.ok) return FileHandle();
        return openAt(p.fd, p.name.c_str(), flags, mode);
    }
    std::size_t none = 0;
    return FileHandle(
        sys::retryEintr("open", none, -1, [&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
}

FileHandle FileHandle::openAt(int dirFd, const char* name, int flags, mode_t mode) {
    std::size_t none = 0;
    return FileHandle(
        sys::retryEintr("openat", none, -1, [&] { return ::openat(dirFd, name, flags | O_CLOEXEC, mode); }));
}

// The file's own position moves on with each read, so the offset that moveAll counts is ignored.
// errno 0 after a false tells a file that ended early from a read error.
bool FileHandle::readAll(void* buf, std::size_t n) {
    return moveAll(static_cast<char*>(buf), n, 0, 0,
                   [this](char* p, std::size_t k, off_t) { return sys::read(fd_, p, k); });
}

bool FileHandle::writeAll(const void* buf, std::size_t n) {
    return moveAll(static_cast<const char*>(buf), n, 0, ENOSPC,
                   [this](const char* p, std::size_t k, off_t) { return sys::write(fd_, p, k); });
}

bool FileHandle::preadAll(void* buf, std::size_t n, off_t offset) {
    return moveAll(static_cast<char*>(buf), n, offset, 0,
                   [this](char* p, std::size_t k, off_t at) { return sys::pread(fd_, p, k, at); });
}

bool FileHandle::pwriteAll(const void* buf, std::size_t n, off_t offset) {
    return moveAll(static_cast<const char*>(buf), n, offset, ENOSPC,
                   [this](const char* p, std::size_t k, off_t at) { return sys::pwrite(fd_, p, k, at); });
}

// The data is written and synced under a temporary name before the rename, so path leads to the
// old content or the whole new one, not to a half-written file. Moving the sync after the rename
// would lose that on a crash.
bool writeFileAtomic(const std::string& path, const void* data, std::size_t n) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return false;
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat old {};
    bool hadOld = ::stat(path.c_str(), &old) == 0;

    std::string tmp;
    FileHandle fh = createSaveTemp(path, tmp);
    if (!fh.valid()) return false;

    auto fail = [&] {
        int saved = errno;
        fh.close();
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    };
    // Done before any data is written: the temporary file starts as 0644 less the umask, which may
    // be wider than the old file's mode.
    if (hadOld && ::fchmod(fh.get(), old.st_mode & 07777) != 0) return fail();
    if (!fh.writeAll(data, n)) return fail();
    if (sys::fsync(fh.get()) != 0) return fail();
    // Some file systems report a failed write only at close, so the result is checked while the
    // old file is still in place.
    if (!fh.close()) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    if (sys::rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    // Makes the rename itself durable; the new file is in place either way.
    FileHandle d = FileHandle::open(dir.empty() ? std::string(".") : dir, O_RDONLY | O_DIRECTORY);
    if (d.valid()) sys::fsync(d.get());
    return true;
}

// Creates and locks a temporary file in the folder of path, where a rename to path stays within
// one folder. For "d/a.txt" and process 123 the name is "d/.a.txt.123-", then uniqueHex(), then
// ".tmp", the pattern removeDeadSaveLeftovers looks for. The caller has to rename or remove the
// file.
FileHandle createSaveTemp(const std::string& path, std::string& tmpName) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return FileHandle();
    }
    removeDeadSaveLeftovers(path);
    FileHandle fh;
    const std::string stem = dir + "." + base + "." + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpName = stem + uniqueHex() + ".tmp";
        // O_EXCL refuses a name that exists, even as a link. Only that error leads to another
        // name, up to 100 attempts; any other ends the loop.
        fh = FileHandle::open(tmpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (fh.valid() || errno != EEXIST) break;
    }
    if (!fh.valid()) return fh;
    // Held until the file is renamed or removed: a later run removes only a
    // temporary file nobody holds (its writer was killed before the rename).
    // Where the file system has no such locks the file is written all the same.
    while (::flock(fh.get(), LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
    return fh;
}

// By default a write beyond the process's file size limit raises SIGXFSZ, which kills the process.
// Once it is ignored, such a write fails with EFBIG and goes through the normal error paths. The
// setting holds for the whole process.
void ignoreFileSizeSignal() {
    ::signal(SIGXFSZ, SIG_IGN);
}

// Removes temporary files left beside path by writers that died, and returns how many went. The
// first callback judges names alone; the second opens each candidate and checks the file itself
// before removing it.
int removeDeadSaveLeftovers(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return 0;
    const std::string prefix = "." + base + ".";
    DirReader reader(16 * 1024);
    if (!reader.open(AT_FDCWD, dir.c_str())) return 0;
    return actOnListedNames(
        reader,
        [&](const DirEntry& e) {
            // .<base>.<pid>-<16 hex>.tmp, nothing else
            const pid_t pid = pidInName(e.name, prefix, '-');
            if (pid <= 0 || pid == ::getpid()) return false;
            // In ".a.txt.123-0123456789ABCDEF.tmp" the prefix takes 7 bytes, the dash is at 10 and
            // the rest is 20 bytes long. The search starts after the prefix because the base name
            // may hold dashes too.
            const std::size_t dash = e.name.find('-', prefix.size());
            const std::string_view rest = e.name.substr(dash + 1);
            if (rest.size() != 16 + 4 || rest.substr(16) != ".tmp") return false;
            // Lower-case digits do not match, so a change to the form of uniqueHex() has to be
            // matched here.
            for (char c : rest.substr(0, 16))
                if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
            return true;
        },
        [&](const std::string& name) {
            // The reader is still open after the listing, so its descriptor serves for the folder.
            // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a FIFO from blocking the open.
            FileHandle f = FileHandle::openAt(reader.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            if (!f.valid()) return false;
            struct stat st {};
            if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
            int r;
            do r = ::flock(f.get(), LOCK_EX | LOCK_NB);
            while (r != 0 && errno == EINTR);
            if (r != 0) return false;  // its writer is saving right now
            // The lock alone does not settle it: writeFileAtomic closes its file, and so drops the
            // lock, shortly before the rename. The process number in the name covers that gap.
            if (processMayBeAlive(pidInName(name, prefix, '-'))) return false;
            struct stat now {};
            // Still the file that was judged under that name.
            if (::fstatat(reader.fd(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
                now.st_ino != st.st_ino)
                return false;
            return ::unlinkat(reader.fd(), name.c_str(), 0) == 0;
        });
}

bool readWholeFile(const std::string& path, std::string& out) {
    out.clear();
    // Non-blocking, so a FIFO under the name never hangs the reader; only a
    // regular file is read.
    FileHandle fh = FileHandle::open(path, O_RDONLY | O_NONBLOCK);
    if (!fh.valid()) return false;
    struct stat st {};
    if (::fstat(fh.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Files under /proc report size 0, so the size is only a hint.
    std::size_t chunk = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024;
    std::string buf;
    // Only a read of 0 bytes counts as the end, not a short one. For a file of 100 bytes the first
    // chunk is 101 and brings 100, then a chunk of 202 brings 0. The data reaches out only after
    // that, so out is empty after a failure.
    for (;;) {
        std::size_t at = buf.size();
        buf.resize(at + chunk);
        ssize_t r = sys::read(fh.get(), buf.data() + at, chunk);
        if (r < 0) {
            int saved = errno;
            out.clear();
            errno = saved;
            return false;
        }
        buf.resize(at + static_cast<std::size_t>(r));
        if (r == 0) break;
        if (chunk < 1024 * 1024) chunk *= 2;
    }
    out = std::move(buf);
    return true;
}

}  // namespace pgr
