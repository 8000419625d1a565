#pragma once
// File handles and the system-call seam. Every read, write, stat, truncation,
// removal, rename and statvfs the core makes goes through `sys` (and every open
// through FileHandle), so tests can inject ENOSPC, EIO and short reads. EINTR
// is retried inside. cmake/check_raw_calls.cmake refuses such a call made
// directly outside core/platform/.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pgr {

// The system's text for an errno value (thread-safe).
std::string strerrorText(int err);

// A failed system call: errno, the operation and the path; what() reads
// "<op> <path>: <system text>".
class SysError : public std::runtime_error {
public:
    SysError(int err, std::string op, std::string path);
    int err() const { return err_; }
    const std::string& op() const { return op_; }
    const std::string& path() const { return path_; }

private:
    int err_;
    std::string op_, path_;
};

namespace sys {
// Each returns what the system call returns (-1 with errno set on failure),
// after retrying EINTR. A path too long for one call is reached through its
// folder, opened a few components at a time. read/write may be short as the kernel allows.
ssize_t read(int fd, void* buf, std::size_t n);
ssize_t pread(int fd, void* buf, std::size_t n, off_t offset);
ssize_t write(int fd, const void* buf, std::size_t n);
ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset);
int fsync(int fd);
int rename(const char* from, const char* to);
// rename that never replaces an existing target (EEXIST then). Where the file
// system cannot rename that way, a file is linked under the new name and its
// old name removed; a folder then fails with EINVAL. Consults the hook as
// "rename".
int renameNoReplace(const char* from, const char* to);
// The same relative to folder descriptors (AT_FDCWD: the current folder).
int renameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to);
// renameat2(2) with its flags (0, RENAME_NOREPLACE, RENAME_EXCHANGE).
int renameat(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
int statvfs(const char* path, struct ::statvfs* out);
// flock(2) (LOCK_SH / LOCK_EX, with LOCK_NB to never wait).
int flock(int fd, int operation);
// pread of what the page cache holds, never waiting for the device: the bytes
// read (possibly short), 0 at the end of the file, -1 with errno EAGAIN when
// the next byte would have to come from the device (or another errno where
// the system cannot read that way). Consults the hook as "pread".
ssize_t preadCached(int fd, void* buf, std::size_t n, off_t offset);
int fstat(int fd, struct ::stat* out);
int stat(const char* path, struct ::stat* out);
int lstat(const char* path, struct ::stat* out);
// fstatat(2): relative to the folder descriptor dirFd; flags as fstatat takes them.
int fstatat(int dirFd, const char* name, struct ::stat* out, int flags);
int ftruncate(int fd, off_t size);
int chmod(const char* path, mode_t mode);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
// fchmodat(2) of the entry itself, never through a final symbolic link (a
// link fails with EOPNOTSUPP, and its target keeps its mode).
int fchmodat(int dirFd, const char* name, mode_t mode);
int unlink(const char* path);
int unlinkat(int dirFd, const char* name, int flags);
// linkat(2): a new name for an existing file (AT_SYMLINK_FOLLOW to follow from).
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
// symlinkat(2): a symbolic link holding target, named name in dirFd.
int symlinkat(const char* target, int dirFd, const char* name);
int mkdir(const char* path, mode_t mode);
int mkdirat(int dirFd, const char* name, mode_t mode);
// mkdtemp(3): templ ends in "XXXXXX", which becomes the new folder's own
// name; templ itself on success, nullptr (errno set) on failure.
char* mkdtemp(char* templ);
int rmdir(const char* path);
// mmap(2): MAP_FAILED (errno set) on failure. Consults the hook as "mmap"
// with the length, so tests can make a mapping fail (ENOMEM).
void* mmap(void* addr, std::size_t len, int prot, int flags, int fd, off_t offset);

// Test hook: when set, called before each attempt of the calls above with the
// call's name ("read", "pread", "write", "pwrite", "fsync", "rename",
// "renameat", "statvfs", "fstat", "stat", "lstat", "fstatat", "ftruncate",
// "chmod", "fchmod", "fchmodat", "fchown", "flock", "linkat", "symlinkat", "unlink", "unlinkat", "mkdir", "mkdirat",
// "mkdtemp", "rmdir", "mmap", and "open" / "openat" for FileHandle's) and the byte
// count (0 where none). Returning EINTR interrupts that attempt (the call is
// tried again, as after a signal); another non-zero errno fails the call with
// it; returning -N (N > 0) for read/write/pread/pwrite makes it short: at
// most N bytes. Not thread-safe to change while other threads do file work.
using FaultHook = std::function<int(const char* call, std::size_t n)>;
void setFaultHook(FaultHook hook);
}  // namespace sys

// An owned file descriptor: non-copyable, closed in the destructor.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
    FileHandle& operator=(FileHandle&& o) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    // Closes now; false (errno set) when close reported an error.
    bool close();

    // open(2) with O_CLOEXEC added; an invalid handle (errno set) on failure.
    // A path too long for one system call is opened relative to its folder,
    // opened a few components at a time (as are the path-taking calls of sys).
    static FileHandle open(const std::string& path, int flags, mode_t mode = 0644);
    // openat(2) relative to the folder descriptor dirFd (AT_FDCWD: the
    // current folder), O_CLOEXEC added; so a path of any length can be
    // opened one folder at a time.
    static FileHandle openAt(int dirFd, const char* name, int flags, mode_t mode = 0644);

    // Reads or writes exactly n bytes (looping over short transfers); false with
    // errno set on failure; readAll returns false with errno 0 at a short end.
    bool readAll(void* buf, std::size_t n);
    bool writeAll(const void* buf, std::size_t n);
    bool preadAll(void* buf, std::size_t n, off_t offset);
    bool pwriteAll(const void* buf, std::size_t n, off_t offset);

private:
    int fd_ = -1;
};

// The folder of a path (ending with "/" or not) opened a few components at a
// time, each step relative to the last, so a folder of any depth opens; an
// invalid handle (errno set) when a step fails.
FileHandle openFolderInSteps(std::string_view folder);

// Writes a whole file crash-safely: a temporary file in the same folder
// (created exclusively), fsync, then rename over `path`. On failure nothing of
// the old file is changed and errno is set. The temporary file is
// ".<name>.<pid>-<16 hex digits>.tmp", locked (flock) by the writer until it
// is renamed; temporary files of earlier writes of `path` whose writer died
// before its rename go first (removeDeadSaveLeftovers).
bool writeFileAtomic(const std::string& path, const void* data, std::size_t n);
// The temporary file writeFileAtomic writes before its rename, made for path
// (and locked) after the leftovers of dead writers went: a valid handle and
// its name in tmpName, or an invalid one with errno set.
FileHandle createSaveTemp(const std::string& path, std::string& tmpName);
// A file size limit (RLIMIT_FSIZE) reached makes a write fail with EFBIG
// instead of ending the process with SIGXFSZ. Called once at a program's start.
void ignoreFileSizeSignal();
// Removes the temporary files writeFileAtomic left beside `path` when their
// writer was killed before its rename: only names of exactly that form,
// regular files of the running user that no process holds locked and whose
// pid is no running process. The number removed.
int removeDeadSaveLeftovers(const std::string& path);
// Reads a whole file; false with errno set when it cannot be read.
// Only a regular file is read (opened non-blocking, so a FIFO never hangs
// the caller): anything else gives false with errno EISDIR or EINVAL.
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace pgr
