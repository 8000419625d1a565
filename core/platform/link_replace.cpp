#include "core/platform/link_replace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/tempfiles.h"

namespace pgr {

namespace {

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string procFd(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The path the system knows for an open folder (or file), links resolved;
// empty when it cannot say.
std::string realPathOf(int fd) {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink(procFd(fd).c_str(), buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string p(buf.data(), static_cast<std::size_t>(n));
            // A folder removed meanwhile reads as "... (deleted)".
            return p.empty() || p.front() != '/' ? std::string() : p;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string realPathOfHeld(const FileHold& f) {
    std::string folder = realPathOf(f.folderFd());
    if (folder.empty()) {
        const std::string& p = f.path();
        const std::size_t slash = p.rfind('/');
        folder = slash == std::string::npos ? std::string() : p.substr(0, slash);
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + f.name();
}

// Makes a new name in folderFd with make(name) under a fresh temporary name;
// the name on success, empty (errno set) when none could be made.
template <class Make>
std::string makeAside(Make make) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = ".pgr-" + uniqueHex() + ".lnk";
        if (make(name.c_str()) == 0) return name;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// Puts the link named aside in the copy's folder under the copy's name. The
// names are exchanged, so the copy is never without a name before the link
// has it; what the exchange moved aside must be the held copy, else it goes
// back and the link is removed.
LinkResult swapIn(const FileHold& copy, const std::string& aside) {
    const int dir = copy.folderFd();
    auto dropAside = [&] {
        const int err = errno;
        sys::unlinkat(dir, aside.c_str(), 0);
        errno = err;
    };
    if (!copy.stillNamed()) {
        dropAside();
        return LinkResult::Replaced;
    }
    struct stat held {};
    if (sys::fstat(copy.fd(), &held) != 0) {
        dropAside();
        return LinkResult::Failed;
    }
    if (sys::renameat(dir, aside.c_str(), dir, copy.name().c_str(), RENAME_EXCHANGE) == 0) {
        struct stat moved {};
        if (sys::fstatat(dir, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(moved, held)) {
            if (sys::unlinkat(dir, aside.c_str(), 0) == 0) return LinkResult::Linked;
            // The old name stays the copy's: nothing changed.
            const int err = errno;
            if (sys::renameat(dir, aside.c_str(), dir, copy.name().c_str(), RENAME_EXCHANGE) == 0) dropAside();
            errno = err;
            return LinkResult::Failed;
        }
        // Another file had taken the name in between: it gets it back.
        if (sys::renameat(dir, aside.c_str(), dir, copy.name().c_str(), RENAME_EXCHANGE) == 0) dropAside();
        return LinkResult::Replaced;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        dropAside();
        return LinkResult::Failed;
    }
    // No exchange on this file system: the link is renamed over the name
    // right after the name was seen to lead to the copy.
    if (!copy.stillNamed()) {
        dropAside();
        return LinkResult::Replaced;
    }
    if (sys::renameat(dir, aside.c_str(), dir, copy.name().c_str(), 0) == 0) return LinkResult::Linked;
    dropAside();
    return LinkResult::Failed;
}

LinkResult hardLink(const FileHold& kept, const FileHold& copy, const struct stat& ks, const struct stat& cs) {
    if (ks.st_dev != cs.st_dev) return LinkResult::OtherFileSystem;
    const long most = ::fpathconf(kept.fd(), _PC_LINK_MAX);
    if (most > 0 && static_cast<long>(ks.st_nlink) >= most) return LinkResult::LinkLimit;
    // Linked through the descriptor, so the new name is the held file's
    // whatever its own name leads to by now.
    const std::string viaFd = procFd(kept.fd());
    std::string aside = makeAside([&](const char* name) {
        return sys::linkat(AT_FDCWD, viaFd.c_str(), copy.folderFd(), name, AT_SYMLINK_FOLLOW);
    });
    if (aside.empty() && errno == ENOENT && kept.stillNamed()) {
        // No /proc: by the kept file's name, checked just before.
        aside = makeAside([&](const char* name) {
            return sys::linkat(kept.folderFd(), kept.name().c_str(), copy.folderFd(), name, 0);
        });
    }
    if (aside.empty()) {
        if (errno == EXDEV) return LinkResult::OtherFileSystem;
        if (errno == EMLINK) return LinkResult::LinkLimit;
        return LinkResult::Failed;
    }
    struct stat made {};
    if (sys::fstatat(copy.folderFd(), aside.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !sameInode(made, ks)) {
        sys::unlinkat(copy.folderFd(), aside.c_str(), 0);
        return LinkResult::KeptMoved;
    }
    return swapIn(copy, aside);
}

LinkResult symbolicLink(const FileHold& kept, const FileHold& copy, const struct stat& ks, bool absolute) {
    const std::string target = realPathOfHeld(kept);
    std::string text = target;
    if (!absolute) {
        const std::string from = realPathOf(copy.folderFd());
        if (!from.empty()) text = relativeLinkText(from, target);
    }
    if (!kept.stillNamed()) return LinkResult::KeptMoved;
    const std::string aside =
        makeAside([&](const char* name) { return sys::symlinkat(text.c_str(), copy.folderFd(), name); });
    if (aside.empty()) return LinkResult::Failed;
    // The link must lead to the kept file from where it stands.
    struct stat reached {};
    if (sys::fstatat(copy.folderFd(), aside.c_str(), &reached, 0) != 0 || !sameInode(reached, ks)) {
        sys::unlinkat(copy.folderFd(), aside.c_str(), 0);
        return LinkResult::KeptMoved;
    }
    return swapIn(copy, aside);
}

LinkResult cloneRanges(const FileHold& kept, int destFd, std::int64_t size, const LinkHow& how) {
    constexpr std::uint64_t kRange = 16u << 20;
    std::vector<unsigned char> buf(sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info));
    auto* range = reinterpret_cast<file_dedupe_range*>(buf.data());
    auto* info = reinterpret_cast<file_dedupe_range_info*>(buf.data() + sizeof(file_dedupe_range));
    std::uint64_t done = 0;
    const auto total = static_cast<std::uint64_t>(size);
    while (done < total) {
        if (how.goOn && !how.goOn()) return LinkResult::Cancelled;
        std::memset(buf.data(), 0, buf.size());
        range->src_offset = done;
        range->src_length = std::min(kRange, total - done);
        range->dest_count = 1;
        info->dest_fd = destFd;
        info->dest_offset = done;
        int rc;
        do rc = ::ioctl(kept.fd(), FIDEDUPERANGE, range);
        while (rc != 0 && errno == EINTR);
        int err = rc != 0 ? errno : info->status < 0 ? -info->status : 0;
        if (err == 0 && info->status == FILE_DEDUPE_RANGE_DIFFERS) return LinkResult::Differs;
        if (err == 0 && info->bytes_deduped == 0) err = EIO;
        if (err != 0) {
            errno = err;
            if (err == EXDEV) return LinkResult::OtherFileSystem;
            if (err == EOPNOTSUPP || err == ENOTTY || err == EINVAL || err == ENOSYS) return LinkResult::NoClone;
            return LinkResult::Failed;
        }
        done += info->bytes_deduped;
    }
    return LinkResult::Linked;
}

LinkResult cloneInto(const FileHold& kept, const FileHold& copy, const struct stat& ks, const struct stat& cs,
                     const LinkHow& how) {
    if (ks.st_size != cs.st_size) return LinkResult::Differs;
    if (cs.st_size == 0) return LinkResult::Linked;
    LinkResult r = cloneRanges(kept, copy.fd(), cs.st_size, how);
    if (r == LinkResult::Failed && (errno == EPERM || errno == EBADF || errno == EACCES)) {
        // The held descriptor is read-only: the same file opened for writing.
        FileHandle w = FileHandle::open(procFd(copy.fd()), O_WRONLY | O_NONBLOCK | O_NOCTTY);
        struct stat ws {};
        if (w.valid() && sys::fstat(w.get(), &ws) == 0 && sameInode(ws, cs))
            r = cloneRanges(kept, w.get(), cs.st_size, how);
    }
    // Its times stay its own, whatever the file system did to them.
    struct stat after {};
    if (sys::fstat(copy.fd(), &after) == 0 &&
        (after.st_mtim.tv_sec != cs.st_mtim.tv_sec || after.st_mtim.tv_nsec != cs.st_mtim.tv_nsec)) {
        const int err = errno;
        const struct timespec times[2] = {cs.st_atim, cs.st_mtim};
        ::futimens(copy.fd(), times);
        errno = err;
    }
    return r;
}

}  // namespace

std::string relativeLinkText(const std::string& from, const std::string& target) {
    auto parts = [](const std::string& p) {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < p.size()) {
            const std::size_t j = p.find('/', i);
            const std::size_t end = j == std::string::npos ? p.size() : j;
            if (end > i) out.push_back(p.substr(i, end - i));
            i = end + 1;
        }
        return out;
    };
    const std::vector<std::string> f = parts(from), t = parts(target);
    std::size_t common = 0;
    while (common < f.size() && common + 1 < t.size() && f[common] == t[common]) ++common;
    std::string text;
    for (std::size_t i = common; i < f.size(); ++i) text += "../";
    for (std::size_t i = common; i < t.size(); ++i) {
        text += t[i];
        if (i + 1 < t.size()) text += '/';
    }
    return text;
}

LinkResult replaceWithLink(const FileHold& kept, const FileHold& copy, const LinkHow& how) {
    struct stat ks {}, cs {};
    if (!kept.held() || !copy.held() || sys::fstat(kept.fd(), &ks) != 0 || sys::fstat(copy.fd(), &cs) != 0) {
        errno = EBADF;
        return LinkResult::Failed;
    }
    if (sameInode(ks, cs)) return LinkResult::SameFile;
    switch (how.kind) {
        case LinkKind::Hard: return hardLink(kept, copy, ks, cs);
        case LinkKind::Symbolic: return symbolicLink(kept, copy, ks, how.absolute);
        case LinkKind::Clone: return cloneInto(kept, copy, ks, cs, how);
    }
    return LinkResult::Failed;
}

const char* linkResultText(LinkResult result) {
    switch (result) {
        case LinkResult::Linked: return "linked";
        case LinkResult::SameFile: return "already the same file as the kept copy";
        case LinkResult::OtherFileSystem: return "on another file system than the kept copy";
        case LinkResult::LinkLimit: return "the kept copy has as many hard links as its file system allows";
        case LinkResult::NoClone: return "its file system cannot share blocks between files (no clones)";
        case LinkResult::Differs: return "its content differs from the kept copy's now";
        case LinkResult::Replaced: return "not the file that was found any more";
        case LinkResult::KeptMoved: return "the kept copy was moved or replaced";
        case LinkResult::Cancelled: return "stopped part-way: it is whole, part of it shares the kept copy's blocks";
        case LinkResult::Failed: return "the link could not be made";
    }
    return "not linked";
}

}  // namespace pgr
