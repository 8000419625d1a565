#include "core/platform/run_folders.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/platform/delete.h"
#include "core/platform/dir_reader.h"

namespace pgr {

namespace {

constexpr const char* kNewLockName = "PGR-lock-new.tmp";
constexpr std::size_t kUniqueChars = 6;  // the XXXXXX of mkdtemp

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int flockRetry(int fd, int op) {
    int r;
    do r = ::flock(fd, op);
    while (r != 0 && errno == EINTR);
    return r;
}

// The pid of a run folder's name <prefix><pid>-XXXXXX, -1 for any other name.
pid_t runFolderPid(std::string_view name, std::string_view prefix) {
    const pid_t pid = pidInName(name, prefix, '-');
    if (pid < 0) return -1;
    const std::size_t dash = name.find('-', prefix.size());
    const std::string_view unique = name.substr(dash + 1);
    if (unique.size() != kUniqueChars) return -1;
    for (char c : unique)
        if (!isAlnum(c)) return -1;
    return pid;
}

// The folder `name` below dirFd is a run folder of this user whose run has
// ended; `lock` then holds its lock file, locked.
bool deadRunFolder(int dirFd, const char* name, pid_t pid, FileHandle& lock) {
    struct stat st {};
    if (!statAt(dirFd, name, st, false) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    FileHandle folder = FileHandle::openAt(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!folder.valid()) return false;
    FileHandle lk = FileHandle::openAt(folder.get(), kRunLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!lk.valid()) return false;
    struct stat ls {};
    if (::fstat(lk.get(), &ls) != 0 || !S_ISREG(ls.st_mode) || ls.st_uid != ::geteuid()) return false;
    // Its run holds the lock from before the file had its name until it ends.
    if (flockRetry(lk.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // A pid in use may be the run itself in another pid namespace's view of
    // a shared folder, or a pid given anew: the folder stays then.
    if (processMayBeAlive(pid)) return false;
    lock = std::move(lk);
    return true;
}

}  // namespace

pid_t pidInName(std::string_view name, std::string_view prefix, char sep) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    std::size_t i = prefix.size();
    long long v = 0;
    const std::size_t first = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
        if (i - first >= 10) return -1;
        v = v * 10 + (name[i] - '0');
        ++i;
    }
    if (i == first || name[first] == '0' || i >= name.size() || name[i] != sep) return -1;
    if (v > INT_MAX) return -1;
    return static_cast<pid_t>(v);
}

bool processMayBeAlive(pid_t pid) {
    if (pid <= 0) return true;
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

std::string makeRunFolder(const std::string& base, const std::string& prefix, FileHandle& lock) {
    lock = FileHandle();
    std::string templ = base + prefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) return {};
    const std::string folder = templ + "/";
    FileHandle dir = FileHandle::open(templ, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!dir.valid()) return folder;
    // The lock file is locked before it gets the name another run looks
    // for, so that run never finds it free while this one lives.
    FileHandle lk = FileHandle::openAt(dir.get(), kNewLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!lk.valid()) return folder;
    if (flockRetry(lk.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::renameat(dir.get(), kNewLockName, dir.get(), kRunLockName) != 0) {
        // Without a lock the folder cannot be told from a live run's; it
        // stays the run's own all the same, and is removed at its end.
        ::unlinkat(dir.get(), kNewLockName, 0);
        return folder;
    }
    lock = std::move(lk);
    return folder;
}

int removeDeadRunFolders(const std::string& base, const std::string& prefix) {
    DirReader reader(16 * 1024);
    if (!reader.open(AT_FDCWD, base.c_str())) return 0;
    return actOnListedNames(
        reader,
        [&](const DirEntry& e) {
            return (e.type == DirEntryType::Directory || e.type == DirEntryType::Unknown) &&
                   runFolderPid(e.name, prefix) > 0;
        },
        [&](const std::string& name) {
            const pid_t pid = runFolderPid(name, prefix);
            if (pid == ::getpid()) return false;
            FileHandle lock;
            return deadRunFolder(reader.fd(), name.c_str(), pid, lock) && deleteTree(base + name);
        });
}

}  // namespace pgr
