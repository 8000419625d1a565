#include "core/platform/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

#include "core/platform/dir_reader.h"
#include "core/platform/file.h"

namespace pgr {

namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

struct MountOf {
    std::uint64_t id = 0;     // 0: the system does not tell
    bool mountRoot = false;   // the folder is the top of a mount
};

MountOf mountOf(int fd) {
    MountOf m;
#ifdef STATX_MNT_ID
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &sx) == 0) {
        if ((sx.stx_mask & STATX_MNT_ID) != 0) m.id = sx.stx_mnt_id;
#ifdef STATX_ATTR_MOUNT_ROOT
        if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
            m.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    }
#else
    (void)fd;
#endif
    return m;
}

bool outOfDescriptors(int err) {
    return err == EMFILE || err == ENFILE;
}

struct Frame {
    FileHandle fd;  // closed for folders deep below the top, reopened on the way back
    struct stat st {};
    std::size_t pathLen = 0;   // path_ up to and including this folder's "/"
    std::string nameInParent;  // empty for the start folder
    std::vector<std::string> names;
    std::size_t next = 0;
    std::size_t depth = 0;
};

class Walk {
  public:
    Walk(TreeVisitor& v, const TreeWalkLimits& limits, const std::atomic<bool>* stop)
        : v_(v), limit_(std::max<std::size_t>(limits.openFolders, 2)), stop_(stop) {}

    TreeWalkOutcome run(const std::string& folder) {
        FileHandle root = FileHandle::openAt(AT_FDCWD, folder.c_str(), kFolderOpenFlags);
        Frame f;
        if (!root.valid() || sys::fstat(root.get(), &f.st) != 0) {
            out_.firstError = errno;
            return out_;
        }
        out_.opened = true;
        dev_ = f.st.st_dev;
        mountId_ = mountOf(root.get()).id;
        path_ = folder;
        if (path_.empty() || path_.back() != '/') path_.push_back('/');
        f.pathLen = path_.size();
        f.fd = std::move(root);
        push(std::move(f));
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (!stopped() && top.next < top.names.size()) {
                const std::string& name = top.names[top.next++];
                visit(top, name);
            } else {
                leaveTop();
            }
        }
        return out_;
    }

  private:
    bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

    TreeFolder folderOf(const Frame& f) const {
        return {f.fd.get(), std::string_view(path_.data(), f.pathLen), &f.st, f.depth};
    }

    void unreached(int err) {
        ++out_.unreached;
        if (out_.firstError == 0) out_.firstError = err;
    }

    // Closes the open folder nearest the start, unless the top is the only
    // one open; false when nothing could be closed.
    bool closeOne() {
        if (stack_.size() - lowestOpen_ <= 1) return false;
        stack_[lowestOpen_].fd = FileHandle();
        ++lowestOpen_;
        return true;
    }

    FileHandle openBelow(int parentFd, const char* name) {
        for (;;) {
            FileHandle h = FileHandle::openAt(parentFd, name, kFolderOpenFlags);
            if (h.valid() || !outOfDescriptors(errno) || !closeOne()) return h;
        }
    }

    void visit(Frame& top, const std::string& name) {
        struct stat st {};
        if (sys::fstatat(top.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // gone meanwhile
        if (!v_.visitEntry(folderOf(top), name.c_str(), st) || !S_ISDIR(st.st_mode)) return;
        if (st.st_dev != dev_) return;  // another file system mounted here
        // Opened without following a link: a folder swapped for a link after
        // it was examined is not entered (ELOOP or ENOTDIR).
        FileHandle sub = openBelow(top.fd.get(), name.c_str());
        if (!sub.valid()) {
            if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) unreached(errno);
            return;
        }
        Frame f;
        if (sys::fstat(sub.get(), &f.st) != 0) {
            unreached(errno);
            return;
        }
        if (f.st.st_dev != st.st_dev || f.st.st_ino != st.st_ino) return;  // replaced meanwhile
        const MountOf m = mountOf(sub.get());
        if (m.mountRoot || (mountId_ != 0 && m.id != 0 && m.id != mountId_)) return;  // a mount point
        path_.resize(top.pathLen);
        path_ += name;
        path_ += '/';
        f.pathLen = path_.size();
        f.nameInParent = name;
        f.depth = top.depth + 1;
        f.fd = std::move(sub);
        push(std::move(f));  // top is still valid: a deque keeps its elements in place
    }

    void push(Frame f) {
        stack_.push_back(std::move(f));
        if (stack_.size() - lowestOpen_ > limit_) closeOne();
        Frame& top = stack_.back();
        path_.resize(top.pathLen);
        if (!v_.enterFolder(folderOf(top))) return;
        DirReader reader(16 * 1024);
        bool opened = reader.open(top.fd.get(), ".", true);
        while (!opened && outOfDescriptors(reader.error()) && closeOne()) opened = reader.open(top.fd.get(), ".", true);
        if (!opened) {
            unreached(reader.error());
            return;
        }
        DirEntry e;
        while (reader.next(e)) top.names.emplace_back(e.name);
        if (reader.error() != 0) unreached(reader.error());
    }

    // Reopens the folder below the top through the top's "..": false when it
    // is no longer the folder the walk came from.
    bool reopenParent(const Frame& child, Frame& parent) {
        FileHandle up = openBelow(child.fd.get(), "..");
        struct stat st {};
        if (!up.valid() || sys::fstat(up.get(), &st) != 0 || st.st_dev != parent.st.st_dev ||
            st.st_ino != parent.st.st_ino)
            return false;
        parent.fd = std::move(up);
        return true;
    }

    void leaveTop() {
        Frame& top = stack_.back();
        const std::size_t n = stack_.size();
        if (n == 1) {
            path_.resize(top.pathLen);
            v_.leaveFolder(folderOf(top), nullptr, "");
            stack_.pop_back();
            return;
        }
        Frame& parent = stack_[n - 2];
        if (!parent.fd.valid()) {
            if (!reopenParent(top, parent)) {
                abandon();
                return;
            }
            lowestOpen_ = n - 2;
        }
        path_.resize(top.pathLen);
        const TreeFolder p = folderOf(parent);
        v_.leaveFolder(folderOf(top), &p, top.nameInParent.c_str());
        stack_.pop_back();
    }

    // The folder below the top was moved away: the top is left without its
    // parent, and the folders below it, whose descriptors are closed, are left
    // with no descriptor at all (fd -1) and counted as not reached.
    void abandon() {
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (!f.fd.valid()) unreached(ENOENT);
            path_.resize(f.pathLen);
            v_.leaveFolder(folderOf(f), nullptr, f.nameInParent.c_str());
            stack_.pop_back();
        }
    }

    TreeVisitor& v_;
    const std::size_t limit_;
    const std::atomic<bool>* stop_;
    dev_t dev_ = 0;
    std::uint64_t mountId_ = 0;
    std::string path_;
    std::deque<Frame> stack_;
    std::size_t lowestOpen_ = 0;  // frames from here to the top hold their descriptors
    TreeWalkOutcome out_;
};

}  // namespace

TreeWalkOutcome walkFolderTree(const std::string& folder, TreeVisitor& v, const TreeWalkLimits& limits,
                               const std::atomic<bool>* stop) {
    return Walk(v, limits, stop).run(folder);
}

std::uint64_t mountIdOf(int fd) {
    return mountOf(fd).id;
}

}  // namespace pgr
