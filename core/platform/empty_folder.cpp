/*
 * Deletes what the rules allow below a folder by acting as the visitor of walkFolderTree. Entering
 * a folder pushes a Held record with its lock and any change of mode; entries are then judged and
 * removed one by one; leaving pops the record, puts the mode back and tries to remove the folder.
 * Push and pop must stay paired, as visitEntry takes the last record for that of the folder it is
 * in. Deletions are counted in out_ on the way, and run() adds what the walk itself reports.
 */
#include "core/platform/empty_folder.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <utility>

#include "core/platform/dir_reader.h"
#include "core/platform/file.h"
#include "core/platform/tree_walk.h"

namespace pgr {

namespace {

int flockRetry(int fd, int op) {
    int rc;
    do rc = ::flock(fd, op);
    while (rc != 0 && errno == EINTR);
    return rc;
}

using FileIds = std::set<std::pair<dev_t, ino_t>>;

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The files on device dev that a process holds open, as far as /proc lets
// this user see them.
FileIds filesOpenOn(dev_t dev) {
    FileIds ids;
    DirReader procs;
    if (!procs.open("/proc")) return ids;
    DirReader fds(16 * 1024);
    DirEntry p, f;
    while (procs.next(p)) {
        if (!allDigits(p.name)) continue;
        const std::string fdFolder = std::string(p.name) + "/fd";
        // Fails for a process that has just ended or whose descriptors this user may not list; its
        // files are then missing from the set.
        if (!fds.open(procs.fd(), fdFolder.c_str())) continue;
        while (fds.next(f)) {
            struct stat st {};
            // Each entry is a link to the open file: stat follows it.
            if (sys::fstatat(fds.fd(), std::string(f.name).c_str(), &st, 0) == 0 && st.st_dev == dev)
                ids.insert({st.st_dev, st.st_ino});
        }
    }
    return ids;
}

class Emptier : public TreeVisitor {
  public:
    // Only a reference is kept, so the rules must outlive the walk.
    explicit Emptier(const EmptyFolderRules& rules) : rules_(rules) {}

    EmptyFolderOutcome run(const std::string& folder, const std::atomic<bool>* stop) {
        stop_ = stop;
        const TreeWalkOutcome w = walkFolderTree(folder, *this, {}, stop);
        out_.opened = w.opened;
        out_.unreached = w.unreached;
        out_.firstError = w.firstError;
        return out_;
    }

    bool enterFolder(const TreeFolder& f) override {
        // Taken once, for the top folder's device, before any entry is judged; a file opened later
        // is not in the set.
        if (f.depth == 0 && rules_.keepOpenFiles) openFiles_ = filesOpenOn(f.st->st_dev);
        Held h;
        if (!rules_.lockFileName.empty()) {
            struct stat lst {};
            if (sys::fstatat(f.fd, rules_.lockFileName.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0) {
                // A working folder of the program: a running copy holds its lock.
                h.lock = FileHandle::openAt(f.fd, rules_.lockFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
                // LOCK_NB makes this fail at once while another process holds even a shared lock.
                // A refused folder gets its Held record too, for leaveFolder to pop.
                if (!h.lock.valid() || flockRetry(h.lock.get(), LOCK_EX | LOCK_NB) != 0) {
                    h.lock = FileHandle();
                    h.leftAlone = true;
                    held_.push_back(std::move(h));
                    return false;
                }
            }
        }
        // A folder of ours that we may not write into gets the right for now.
        const struct stat& st = *f.st;
        // Removing entries takes write and search permission on the folder, so both are added:
        // 0555 becomes 0755. madeWritable is true only when the fchmod worked, so leaveFolder
        // undoes nothing else.
        h.madeWritable = !rules_.listOnly && ownerAllowed(st) && (st.st_mode & S_IWUSR) == 0 &&
                         st.st_uid == euid_ && ::fchmod(f.fd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) == 0;
        held_.push_back(std::move(h));
        return true;
    }

    bool visitEntry(const TreeFolder& f, const char* name, const struct stat& st) override {
        if (held_.back().lock.valid() && name == rules_.lockFileName) return false;
        if (!ownerAllowed(st)) return false;
        if (f.depth == 0 && keptByName(name)) return false;
        // The tests above keep whole folders as well as files; those below are for files only.
        // True is returned just for a folder the rules let the walk enter.
        if (S_ISDIR(st.st_mode))
            return rules_.keepFolderPrefix.empty() || !std::string_view(name).starts_with(rules_.keepFolderPrefix);
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;  // sockets, pipes, devices
        if (keptByDate(st) || openFiles_.contains({st.st_dev, st.st_ino})) return false;
        if (rules_.listOnly) {
            if (rules_.listed) rules_.listed(std::string(f.path) + name, st.st_size);
            ++out_.deletedFiles;
            out_.deletedBytes += st.st_size;
        } else if (sys::unlinkat(f.fd, name, 0) == 0) {
            ++out_.deletedFiles;
            out_.deletedBytes += st.st_size;
        } else if (errno != ENOENT) {
            // ENOENT means that something else removed the entry first, which is no failure.
            ++out_.failed;
        }
        return false;
    }

    void leaveFolder(const TreeFolder& f, const TreeFolder* parent, const char* name) override {
        const Held h = std::move(held_.back());
        held_.pop_back();
        // Put back before the removal is tried, so a folder that stays has its old permissions.
        if (h.madeWritable && f.fd >= 0) (void)::fchmod(f.fd, f.st->st_mode & 07777);
        // parent is null for the emptied folder itself, which is therefore never removed.
        if (parent == nullptr || h.leftAlone || rules_.listOnly || stopped() || f.path == rules_.keepFolder ||
            keptByDate(*f.st))
            return;
        // Removes only an empty folder; one that still holds something stays.
        if (sys::unlinkat(parent->fd, name, AT_REMOVEDIR) == 0) ++out_.removedFolders;
    }

  private:
    struct Held {
        FileHandle lock;          // the working folder's lock, held while it is emptied
        bool leftAlone = false;   // a running copy's working folder
        bool madeWritable = false;
    };

    bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
    bool ownerAllowed(const struct stat& st) const { return !rules_.onlyOwnFiles || st.st_uid == euid_; }
    bool keptByDate(const struct stat& st) const {
        // Compared in whole seconds and strictly: with a limit of 1000, a change at second 1000
        // does not keep the file, one at 1001 does.
        return rules_.keepChangedAfter && st.st_mtim.tv_sec > *rules_.keepChangedAfter;
    }
    bool keptByName(const char* name) const {
        for (const std::string& mask : rules_.keepTopMasks)
            if (::fnmatch(mask.c_str(), name, FNM_PERIOD) == 0) return true;
        return false;
    }

    const EmptyFolderRules& rules_;
    const std::atomic<bool>* stop_ = nullptr;
    uid_t euid_ = ::geteuid();
    std::vector<Held> held_;  // one for each folder entered, the deepest last
    FileIds openFiles_;
    EmptyFolderOutcome out_;
};

}  // namespace

EmptyFolderOutcome emptyFolderTree(const std::string& folder, const EmptyFolderRules& rules,
                                   const std::atomic<bool>* stop) {
    return Emptier(rules).run(folder, stop);
}

}  // namespace pgr
