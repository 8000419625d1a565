/*
 * Walks the entries of one archive forward over a single open descriptor. The constructor
 * recognises the format and keeps the reader that did so as the first pass; a plain GZIP file gets
 * its zlib reader when its entry is asked for. next() moves to an entry, read() takes its bytes,
 * and stream() and extractTo() loop over read(). Readers cannot go back, so find() starts a new
 * pass through reopen() for an entry already behind.
 */
#include "core/archive/archive_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <vector>

#include "core/archive/archive_handler.h"
#include "core/archive/archive_reader.h"
#include "core/archive/gzip_probe.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/paths.h"

namespace pgr {

using namespace archive_detail;

struct TArchivePass::Seen {
    std::unordered_map<std::string, int> count;
};

std::int64_t freeBytesAt(const std::string& path) {
    struct ::statvfs v {};
    if (sys::statvfs(path.c_str(), &v) != 0) return -1;
    return static_cast<std::int64_t>(v.f_bavail) * static_cast<std::int64_t>(v.f_frsize);
}

// The path is copied, not moved, because the second argument reads it too and the order in which
// arguments are evaluated is unspecified.
TArchivePass::TArchivePass(std::string archivePath)
    : TArchivePass(archivePath, FileHandle::open(archivePath, O_RDONLY | O_NONBLOCK)) {}

TArchivePass::TArchivePass(std::string archivePath, FileHandle file)
    : archivePath_(std::move(archivePath)), file_(std::move(file)), seen_(std::make_unique<Seen>()) {
    struct stat st {};
    if (!file_.valid() || sys::fstat(file_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        lastError_ = "cannot open " + archivePath_;
        return;
    }
    const int flags = ::fcntl(file_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return;
    Recognition r = recogniseArchive(archivePath_, file_.get(), st.st_size);
    if (!r.ok) {
        lastError_ = "not an archive: " + archivePath_;
        return;
    }
    ok_ = true;
    rawStream_ = r.rawStream;
    plainGzip_ = r.plainGzip;
    fileSize_ = st.st_size;
    type_ = r.type;
    atStart_ = true;
    passes_ = 1;
    // pendingEntry_ points into the reader moved here, whose first header is already consumed;
    // next() must hand that entry out before asking for another header.
    if (r.pending) {
        started_ = true;
        reader_ = std::make_unique<Reader>(std::move(r.pending));
        pendingEntry_ = r.first;
        if (!r.first) ended_ = true;
    }
}

// The class definition sees only forward declarations of the types its unique_ptr members own;
// destroying them needs the full types.
TArchivePass::~TArchivePass() = default;

void TArchivePass::clearEntry() {
    inEntry_ = false;
    path_.clear();
    safe_ = false;
    headerSize_ = -1;
}

bool TArchivePass::reopen() {
    clearEntry();
    reader_.reset();
    pendingEntry_ = nullptr;
    index_ = -1;
    seen_->count.clear();
    ended_ = false;
    atStart_ = true;
    if (plainGzip_) {
        if (!gzip_) gzip_ = std::make_unique<GzipReader>();
        if (!gzip_->open(file_.get(), fileSize_)) {
            lastError_ = "cannot open " + archivePath_;
            ended_ = true;
            return false;
        }
        if (started_) ++passes_;
        started_ = true;
        // Tells next() that this reader is still unused, so a reopen() made by find() is not
        // followed by a second one.
        gzipReady_ = true;
        return true;
    }
    auto r = std::make_unique<Reader>(openReader(archivePath_, file_.get(), rawStream_));
    if (!*r) {
        lastError_ = "cannot open " + archivePath_;
        ended_ = true;
        return false;
    }
    reader_ = std::move(r);
    // The recognising reader is the first pass; a plain GZIP file has none,
    // so its first reader is.
    if (started_) ++passes_;
    started_ = true;
    return true;
}

bool TArchivePass::next(const std::atomic<bool>* stop) {
    // Cleared on entry so that, after a false result, an empty message means the end or a stop. An
    // earlier message is lost here, so take it before moving on.
    lastError_.clear();
    if (!ok_ || ended_) {
        clearEntry();
        return false;
    }
    if (plainGzip_) {
        // One entry: the decompressed data.
        clearEntry();
        // index_ is 0 once the entry was given, which ends the pass. A stop before that leaves
        // ended_ false, so a later call can still deliver the entry.
        if (index_ >= 0 || (stop && stop->load(std::memory_order_relaxed))) {
            ended_ = index_ >= 0;
            return false;
        }
        if (!gzipReady_ && !reopen()) return false;
        gzipReady_ = false;
        path_ = gzipEntryName(archivePath_);
        safe_ = true;
        inEntry_ = true;
        index_ = 0;
        ++seen_->count[path_];
        return true;
    }
    if (!reader_ && !reopen()) return false;
    for (;;) {
        clearEntry();
        if (stop && stop->load(std::memory_order_relaxed)) return false;
        archive_entry* e = nullptr;
        if (atStart_ && pendingEntry_) {
            e = static_cast<archive_entry*>(pendingEntry_);
            pendingEntry_ = nullptr;
        } else {
            const Next n = nextHeader(reader_->get(), e);
            if (n != Next::Entry) {
                if (n == Next::Broken) {
                    const char* msg = archive_error_string(reader_->get());
                    lastError_ = msg ? msg : "damaged archive";
                }
                ended_ = true;
                return false;
            }
        }
        atStart_ = false;
        // Entries passed over get no index: index_ counts those given to the caller, which lets
        // find() compare positions between passes.
        if (!isRegularEntry(e)) continue;
        if (rawStream_) {
            path_ = gzipEntryName(archivePath_);
            safe_ = true;
            headerSize_ = -1;
        } else {
            path_ = normaliseEntryPath(storedPath(e), safe_);
            if (path_.empty() || path_ == "/") continue;
            headerSize_ = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        }
        inEntry_ = true;
        ++index_;
        ++seen_->count[path_];
        return true;
    }
}

int TArchivePass::occurrence() const {
    if (!inEntry_) return 0;
    auto it = seen_->count.find(path_);
    return it == seen_->count.end() ? 0 : it->second;
}

// Tries the entries after the current one, then reopens and tries those up to and including it.
// Standing at index 5, it looks at 6 to the end, then at 0 to 5. Finding the current entry again
// puts it back at its first byte.
bool TArchivePass::find(std::string_view entryPath, std::int64_t size, const std::atomic<bool>* stop) {
    if (!ok_) return false;
    auto matches = [&] {
        return path_ == entryPath && (size < 0 || headerSize_ < 0 || headerSize_ == size);
    };
    const std::int64_t startIndex = index_;
    while (next(stop))
        if (matches()) return true;
    if (!lastError_.empty() || (stop && stop->load(std::memory_order_relaxed))) return false;
    // Not ahead: it may be behind, where only a new pass reaches it.
    if (startIndex < 0 || !reopen()) return false;
    while (index_ < startIndex && next(stop))
        if (matches()) return true;
    if (lastError_.empty()) lastError_ = "entry not found: " + std::string(entryPath);
    return false;
}

std::int64_t TArchivePass::read(void* buf, std::size_t n) {
    if (inEntry_ && plainGzip_ && gzip_) {
        const std::int64_t got = gzip_->read(buf, n);
        if (got < 0) {
            lastError_ = "cannot read " + path_ + ": damaged data";
            inEntry_ = false;
            ended_ = true;
        }
        return got;
    }
    if (!inEntry_ || !reader_) return -1;
    const la_ssize_t got = archive_read_data(reader_->get(), buf, n);
    if (got < 0) {
        const char* msg = archive_error_string(reader_->get());
        lastError_ = "cannot read " + path_ + ": " + (msg ? msg : "damaged data");
        // What follows damaged data cannot be trusted.
        inEntry_ = false;
        // index_ is kept, so a later find() can still reopen the archive and reach entries stored
        // up to this one.
        ended_ = true;
        return -1;
    }
    return got;
}

bool TArchivePass::stream(const std::function<bool(const unsigned char*, std::size_t)>& sink,
                          const std::atomic<bool>* stop) {
    std::vector<unsigned char> buf(readBlockSize);
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) return false;
        const std::int64_t got = read(buf.data(), buf.size());
        if (got < 0) return false;
        if (got == 0) return true;
        // The block is valid for this call alone, as the buffer is reused. A refused block is
        // already consumed, so a later read() continues after it.
        if (!sink(buf.data(), static_cast<std::size_t>(got))) return false;
    }
}

ExtractOutcome TArchivePass::extractTo(const std::string& folder, const std::string& name,
                                       const ExtractLimit& limit, std::string& path,
                                       const std::atomic<bool>* stop) {
    path.clear();
    if (!inEntry_) return ExtractOutcome::Failed;
    std::string dir = withSlash(folder);
    // O_NOFOLLOW covers the last path component, but a trailing slash would make the system
    // resolve a link there, so "a/b/" is opened as "a/b". The root stays "/".
    std::string noSlash = dir;
    while (noSlash.size() > 1 && noSlash.back() == '/') noSlash.pop_back();
    FileHandle dirFd = FileHandle::open(noSlash, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!dirFd.valid()) {
        lastError_ = SysError(errno, "open", dir).what();
        return ExtractOutcome::Failed;
    }
    const std::int64_t free = freeBytesAt(dir);
    // A negative limit counts as 0, which lets only empty data through. With 4 GiB allowed and 6
    // GiB free, room is 3 GiB; when the free space is unknown, the limit alone decides.
    std::int64_t room = std::max<std::int64_t>(limit.maxBytes, 0);
    if (free >= 0) room = std::min(room, free / 2);
    if (headerSize_ > room) {
        lastError_ = path_ + ": larger than the room for extracting it";
        return ExtractOutcome::TooLarge;
    }
    int err = 0;
    FileHandle out = createOwnFile(dirFd.get(), name, err);
    if (!out.valid()) {
        lastError_ = SysError(err, "open", dir + name).what();
        return ExtractOutcome::Failed;
    }
    const std::string full = dir + name;
    // Every failure after the file was created goes through here. Messages built from errno are
    // stored before the call, since closing and deleting may change it.
    auto fail = [&](ExtractOutcome why) {
        out.close();
        deleteFileForced(full);
        return why;
    };
    std::vector<unsigned char> buf(readBlockSize);
    std::int64_t total = 0;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) return fail(ExtractOutcome::Failed);
        const std::int64_t got = read(buf.data(), buf.size());
        if (got < 0) return fail(ExtractOutcome::Failed);
        if (got == 0) break;
        // Added up before writing, so the file never grows past room: at 100,000, a first block of
        // 65,536 is written, and a second full one makes 131,072 and is refused.
        total += got;
        // Sizes in headers can lie, and a compressed stream has none.
        if (total > room) {
            lastError_ = path_ + ": larger than the room for extracting it";
            return fail(ExtractOutcome::TooLarge);
        }
        if (!out.writeAll(buf.data(), static_cast<std::size_t>(got))) {
            lastError_ = SysError(errno, "write", full).what();
            return fail(ExtractOutcome::Failed);
        }
    }
    // Some file systems report a failed write only at close, so the file counts as whole only once
    // this succeeds.
    if (!out.close()) {
        lastError_ = SysError(errno, "close", full).what();
        return fail(ExtractOutcome::Failed);
    }
    path = full;
    return ExtractOutcome::Written;
}

ExtractOutcome extractUniqueEntry(const std::string& archivePath, std::string_view entryPath, std::int64_t size,
                                  const std::string& folder, const std::string& name, const ExtractLimit& limit,
                                  std::string& path, const std::atomic<bool>* stop) {
    path.clear();
    TArchivePass pass(archivePath);
    if (!pass.ok() || !pass.find(entryPath, size, stop) || !pass.entryPathSafe())
        return ExtractOutcome::Failed;
    const ExtractOutcome out = pass.extractTo(folder, name, limit, path, stop);
    if (out != ExtractOutcome::Written) return out;
    bool twice = false;
    // Applies the test of find() to the rest of the archive. occurrence() counts by path alone;
    // here, for size 10, a second entry of 20 bytes is no duplicate, while one of unknown size is.
    while (!twice && pass.next(stop))
        twice = pass.entryPath() == entryPath && (size < 0 || pass.headerSize() < 0 || pass.headerSize() == size);
    // Damage or a stop also ends the loop, before the rest was seen; a second copy cannot then be
    // ruled out, so the finished file is removed.
    if (twice || !pass.lastError().empty() || (stop && stop->load(std::memory_order_relaxed))) {
        deleteFileForced(path);
        path.clear();
        return ExtractOutcome::Failed;
    }
    return out;
}

}  // namespace pgr
