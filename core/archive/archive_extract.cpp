// Extraction writes every file itself, below a folder it opened without
// following links, so no entry of an archive can reach outside it: absolute
// paths and ".." are refused, links and devices are never created, and a
// folder of the destination is never a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <vector>

#include "core/archive/archive_handler.h"
#include "core/archive/archive_reader.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/paths.h"

namespace pgr {

using namespace archive_detail;

namespace {

std::string sysText(int err, const char* op, const std::string& path) {
    return SysError(err, op, path).what();
}

FileHandle openFolderAt(int parentFd, const std::string& name) {
    return FileHandle::openAt(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

// The folder that will hold `rel` (a safe, normalised path) below destFd,
// creating the missing folders 0700; `leaf` gets the file's own name.
FileHandle openParentOf(int destFd, const std::string& rel, std::string& leaf, int& err) {
    FileHandle cur(::dup(destFd));
    if (!cur.valid()) {
        err = errno;
        return cur;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = rel.find('/', start);
        if (slash == std::string::npos) {
            leaf = rel.substr(start);
            return cur;
        }
        std::string comp = rel.substr(start, slash - start);
        if (sys::mkdirat(cur.get(), comp.c_str(), 0700) != 0 && errno != EEXIST) {
            err = errno;
            return FileHandle();
        }
        FileHandle next = openFolderAt(cur.get(), comp);
        if (!next.valid()) {
            err = errno;
            return next;
        }
        cur = std::move(next);
        start = slash + 1;
    }
}

}  // namespace

struct TArchiveHdl::Target {
    std::string path;  // normalised entry path
    int wanted = 0;
    int written = 0;
};

std::string TArchiveHdl::gzipEntryName() const {
    return archive_detail::gzipEntryName(archiveName_);
}

bool TArchiveHdl::extractOne(std::string_view entryPath, const std::string& destFolder) {
    std::vector<Target> targets(1);
    targets[0].path = std::string(entryPath);
    targets[0].wanted = 1;
    return extract(targets, destFolder, true);
}

bool TArchiveHdl::extractList(const std::vector<std::string>& entryPaths, const std::string& destFolder) {
    std::vector<Target> targets;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& p : entryPaths) {
        auto [it, added] = index.emplace(p, targets.size());
        if (added) targets.push_back(Target{p, 0, 0});
        ++targets[it->second].wanted;
    }
    return extract(targets, destFolder, false);
}

bool TArchiveHdl::extract(std::vector<Target>& targets, const std::string& destFolder, bool flat) {
    lastError_.clear();
    // Extraction reads with a reader of its own; the one kept for listing is
    // not needed any more.
    pending_.reset();
    pendingEntry_ = nullptr;
    if (!archiveOk_) {
        lastError_ = "not an archive: " + archiveName_;
        return false;
    }
    std::unordered_map<std::string, std::size_t> byPath;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        bool safe = false;
        if (normaliseEntryPath(targets[i].path, safe) != targets[i].path || !safe) {
            lastError_ = "entry path refused: " + targets[i].path;
            return false;
        }
        byPath.emplace(targets[i].path, i);
    }
    const std::string dest = withSlash(destFolder);
    std::string destNoSlash = dest;
    while (destNoSlash.size() > 1 && destNoSlash.back() == '/') destNoSlash.pop_back();
    int err = makeFolders(destNoSlash, 0700);
    if (err != 0) {
        lastError_ = sysText(err, "mkdir", dest);
        return false;
    }
    // Without a trailing "/" so that O_NOFOLLOW also refuses a destination that is a link.
    FileHandle destFd = FileHandle::open(destNoSlash, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!destFd.valid()) {
        lastError_ = sysText(errno, "open", dest);
        return false;
    }
    Reader r = openReader(archiveName_, file_.get(), rawStream_);
    if (!r) {
        lastError_ = "cannot open " + archiveName_;
        return false;
    }

    std::vector<std::string> writtenFiles;
    auto fail = [&](std::string why) {
        lastError_ = std::move(why);
        for (const auto& f : writtenFiles) deleteFileForced(f);
        return false;
    };

    std::vector<char> buf(readBlockSize);
    for (;;) {
        archive_entry* e = nullptr;
        Next n = nextHeader(r.get(), e);
        if (n == Next::End) break;
        if (n == Next::Broken) {
            // Entries already out stay good; one that is missing fails the count below.
            const char* msg = archive_error_string(r.get());
            lastError_ = msg ? msg : "damaged archive";
            break;
        }
        std::string path;
        if (rawStream_) {
            path = gzipEntryName();
        } else {
            if (!isRegularEntry(e)) continue;
            bool safe = false;
            path = normaliseEntryPath(storedPath(e), safe);
            if (!safe) continue;
        }
        auto hit = byPath.find(path);
        if (hit == byPath.end()) continue;
        Target& t = targets[hit->second];
        if (t.written > 0) return fail("two entries are stored as " + path);
        ++t.written;

        std::string rel = flat ? std::string(lastComponent(path)) : path;
        std::string full = dest + rel;
        struct statvfs vfs {};
        if (sys::statvfs(dest.c_str(), &vfs) != 0) return fail(sysText(errno, "statvfs", dest));
        // Half of the free space at most, so an extraction leaves the disk
        // that spill and sort files also need usable.
        std::int64_t room = std::min<std::int64_t>(
            extractLimit_, static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize) / 2);
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > room)
            return fail(sysText(ENOSPC, "extract", full));

        std::string leaf;
        FileHandle parent = openParentOf(destFd.get(), rel, leaf, err);
        if (!parent.valid()) return fail(sysText(err, "mkdir", full));
        FileHandle out = createOwnFile(parent.get(), leaf, err);
        if (!out.valid()) return fail(sysText(err, "open", full));
        writtenFiles.push_back(full);

        std::int64_t total = 0;
        for (;;) {
            la_ssize_t got = archive_read_data(r.get(), buf.data(), buf.size());
            if (got == 0) break;
            if (got < 0) {
                const char* msg = archive_error_string(r.get());
                return fail(std::string("cannot read ") + path + ": " + (msg ? msg : "damaged data"));
            }
            total += got;
            // Sizes in headers can lie, and a compressed stream has none.
            if (total > room) return fail(sysText(ENOSPC, "write", full));
            if (!out.writeAll(buf.data(), static_cast<std::size_t>(got)))
                return fail(sysText(errno, "write", full));
        }
        if (!out.close()) return fail(sysText(errno, "close", full));
        if (rawStream_) break;
    }
    for (const auto& t : targets)
        if (t.written != t.wanted)
            return fail(lastError_.empty() ? "entry not found: " + t.path : lastError_);
    lastError_.clear();
    return true;
}

TExtractedFile::~TExtractedFile() {
    remove();
}

TExtractedFile& TExtractedFile::operator=(TExtractedFile&& o) noexcept {
    if (this != &o) {
        remove();
        path_ = std::move(o.path_);
        o.path_.clear();
    }
    return *this;
}

bool TExtractedFile::remove() {
    if (path_.empty()) return true;
    bool gone = false;
    try {
        gone = deleteFileForced(path_);
    } catch (...) {
        gone = false;
    }
    if (gone) path_.clear();
    return gone;
}

}  // namespace pgr
