#include "core/platform/empty_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/file.h"

namespace pgr {

namespace {

int openDirAt(int parent, const char* name) {
    int fd;
    do fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int unlinkAtRetry(int dirfd, const char* name, int flags) {
    int rc;
    do rc = ::unlinkat(dirfd, name, flags);
    while (rc != 0 && errno == EINTR);
    return rc;
}

int flockRetry(int fd, int op) {
    int rc;
    do rc = ::flock(fd, op);
    while (rc != 0 && errno == EINTR);
    return rc;
}

bool stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

struct Entry {
    std::string name;
    bool dir = false;
};

// The names in the folder open as fd (its own descriptor is duplicated, so
// fd stays open); false when it cannot be read.
bool listFolder(int fd, std::vector<Entry>& out) {
    int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return false;
    DIR* d = ::fdopendir(dup);
    if (d == nullptr) {
        ::close(dup);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        out.push_back({e->d_name, e->d_type == DT_DIR});
    }
    ::closedir(d);
    return ok;
}

class Emptier {
  public:
    Emptier(const EmptyFolderRules& rules, const std::atomic<bool>* stop) : rules_(rules), stop_(stop) {}

    EmptyFolderOutcome run(const std::string& folder) {
        FileHandle root(openDirAt(AT_FDCWD, folder.c_str()));
        if (!root.valid()) return out_;
        struct stat st {};
        if (::fstat(root.get(), &st) != 0) return out_;
        out_.opened = true;
        dev_ = st.st_dev;
        std::string path = folder;
        if (path.empty() || path.back() != '/') path.push_back('/');
        emptyDir(root.get(), st, path);
        return out_;
    }

  private:
    bool ownerAllowed(const struct stat& st) const { return !rules_.onlyOwnFiles || st.st_uid == euid_; }
    bool keptByDate(const struct stat& st) const {
        return rules_.keepChangedAfter && st.st_mtim.tv_sec > *rules_.keepChangedAfter;
    }

    // Empties the folder open as fd (stat st, path ends in "/").
    void emptyDir(int fd, const struct stat& st, const std::string& path) {
        FileHandle lock;
        if (!rules_.lockFileName.empty()) {
            struct stat lst {};
            if (::fstatat(fd, rules_.lockFileName.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0) {
                // A working folder of the program: a running copy holds its lock.
                lock = FileHandle(::openat(fd, rules_.lockFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (!lock.valid() || flockRetry(lock.get(), LOCK_EX | LOCK_NB) != 0) return;
            }
        }
        std::vector<Entry> entries;
        if (!listFolder(fd, entries)) ++out_.failed;
        // A folder of ours that we may not write into gets the right for now.
        const bool madeWritable = ownerAllowed(st) && (st.st_mode & S_IWUSR) == 0 && st.st_uid == ::geteuid() &&
                                  ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) == 0;
        for (const Entry& e : entries) {
            if (stopped(stop_)) break;
            if (lock.valid() && e.name == rules_.lockFileName) continue;
            struct stat est {};
            if (::fstatat(fd, e.name.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
            if (!ownerAllowed(est)) continue;
            if (S_ISDIR(est.st_mode)) {
                visitSubfolder(fd, e.name, est, path);
            } else if (S_ISREG(est.st_mode) || S_ISLNK(est.st_mode)) {
                if (keptByDate(est)) continue;
                if (unlinkAtRetry(fd, e.name.c_str(), 0) == 0) {
                    ++out_.deletedFiles;
                    out_.deletedBytes += est.st_size;
                } else if (errno != ENOENT) {
                    ++out_.failed;
                }
            }
        }
        if (madeWritable) (void)::fchmod(fd, st.st_mode & 07777);
    }

    void visitSubfolder(int parent, const std::string& name, const struct stat& seen, const std::string& path) {
        if (!rules_.keepFolderPrefix.empty() && name.starts_with(rules_.keepFolderPrefix)) return;
        if (seen.st_dev != dev_) return;  // a mount inside the folder
        // Opened without following a link: a folder swapped for a link after
        // it was examined is not entered (ELOOP or ENOTDIR).
        FileHandle sub(openDirAt(parent, name.c_str()));
        if (!sub.valid()) return;
        struct stat st {};
        if (::fstat(sub.get(), &st) != 0 || st.st_dev != dev_ || !ownerAllowed(st)) return;
        const std::string subPath = path + name + "/";
        emptyDir(sub.get(), st, subPath);
        sub = FileHandle();
        if (stopped(stop_) || subPath == rules_.keepFolder || keptByDate(seen)) return;
        // Removes only an empty folder; one that still holds something stays.
        if (unlinkAtRetry(parent, name.c_str(), AT_REMOVEDIR) == 0) ++out_.removedFolders;
    }

    const EmptyFolderRules& rules_;
    const std::atomic<bool>* stop_;
    dev_t dev_ = 0;
    uid_t euid_ = ::geteuid();
    EmptyFolderOutcome out_;
};

}  // namespace

EmptyFolderOutcome emptyFolderTree(const std::string& folder, const EmptyFolderRules& rules,
                                   const std::atomic<bool>* stop) {
    return Emptier(rules, stop).run(folder);
}

}  // namespace pgr
