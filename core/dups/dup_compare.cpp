/*
 * Decides whether two files or archive entries hold the same bytes, and supplies the buffers,
 * record identities and identity hash used for that. An entry-level comparison first tries to
 * settle the pair from stored fingerprints and identities, then turns both records into sources (a
 * path or bytes in memory), and only then opens and reads them side by side. Both sources go
 * through one loop, which reads the first into one half of a shared buffer and the second into the
 * other. The buffers must therefore be allocated beforehand. A head cache can carry the first
 * file's bytes from one call to the next, as long as that half is left alone in between.
 */
#include "core/base/whole_names.h"
#include "core/dups/dup_compare.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/archive/archive_handler.h"
#include "core/archive/archive_pass.h"
#include "core/archive/archive_store.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/overlay_layers.h"
#include "core/platform/paths.h"
#include "core/platform/tempfiles.h"
#include "core/platform/text.h"

namespace pgr {

// One block serves both sides, each getting bytes / 2, so a size of 1 would leave empty halves and
// is refused. A failed allocation returns false instead of throwing, with the chunk size set to 0.
bool CompareBuffers::allocate(std::int64_t bytes) {
    if (bytes <= 1) return false;
    data_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(bytes)]);
    chunkSize_ = data_ ? bytes / 2 : 0;
    return data_ != nullptr;
}

std::int64_t compareBufferSize(std::int64_t availableMemory) {
    // A tenth of the available memory, kept within the two limits. Dividing before multiplying
    // avoids overflow and rounds down to tens: 1,000,050 gives 10,000 * 10 = 100,000. Negative
    // input counts as 0 and so ends at the minimum.
    std::int64_t size = (std::max<std::int64_t>(availableMemory, 0) / 100) * 10;
    return std::clamp(size, kCompareBufferMin, kCompareBufferMax);
}

bool allocCompareBuffers(CompareBuffers& buffers, Host* host, std::int64_t availableMemory,
                         const std::function<bool(CompareBuffers&, std::int64_t)>& tryAlloc) {
    std::int64_t size = compareBufferSize(availableMemory);
    // Tries the full size, then a half, then a quarter, which may fall below the usual minimum.
    // The host hears of it only after the third failure, and a null host is allowed.
    for (int attempt = 0; attempt < 3; ++attempt, size /= 2) {
        if (tryAlloc ? tryAlloc(buffers, size) : buffers.allocate(size)) return true;
    }
    if (host) host->errorMessage(Msg::NoCompareBuffers);
    return false;
}

bool HeadCache::holds(const struct stat& st) const {
    // All five fields must match, and at least one byte must have been read. With valid at 0 the
    // identity is recorded but the buffer holds nothing of that file yet.
    return valid > 0 && dev == st.st_dev && ino == st.st_ino && size == st.st_size &&
           mtimeSec == st.st_mtim.tv_sec && mtimeNsec == st.st_mtim.tv_nsec;
}

void HeadCache::keep(const struct stat& st) {
    dev = st.st_dev;
    ino = st.st_ino;
    size = st.st_size;
    mtimeSec = st.st_mtim.tv_sec;
    mtimeNsec = st.st_mtim.tv_nsec;
    // The buffer half still holds the previous file's bytes, so the count restarts at 0 and grows
    // as pieces of the new file are read.
    valid = 0;
}

bool isArchiveEntry(const TFoundFileRec& rec) {
    return rec.entryKind == kEntryArchive || rec.inArchive != 0;
}

std::string recordPath(const TFoundFileRec& rec) { return foundPath(rec); }

std::string entryPathOf(const TFoundFileRec& rec) { return foundEntryPath(rec); }

bool identityOf(const TFoundFileRec& rec, RecordIdentity& out) {
    struct stat st {};
    if (sys::stat(recordPath(rec).c_str(), &st) != 0) return false;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    // Entries of one archive share its device and inode, so the path inside the archive tells them
    // apart. It stays empty for a plain file.
    out.entryPath = isArchiveEntry(rec) ? entryPathOf(rec) : std::string();
    return true;
}

// Uses the identity noted by the walk when there is one, sparing a stat, and otherwise examines
// the file now. Unlike the overload above it also maps the result to its layer, so identities from
// the two overloads should not be mixed in one set.
bool identityOf(const TFoundFileRec& rec, const TFileId& seen, RecordIdentity& out) {
    if (!seen.known) {
        if (!identityOf(rec, out)) return false;
    } else {
        out.dev = static_cast<dev_t>(seen.dev);
        out.ino = static_cast<ino_t>(seen.ino);
        out.entryPath = isArchiveEntry(rec) ? entryPathOf(rec) : std::string();
    }
    toLayerIdentity(recordPath(rec), out);
    return true;
}

void toLayerIdentity(const std::string& path, RecordIdentity& id) {
    if (!mayShowLayers(static_cast<std::uint64_t>(id.dev))) return;
    // The overload called here changes 64-bit values in place, so the fields are copied out and
    // converted back.
    std::uint64_t dev = static_cast<std::uint64_t>(id.dev), ino = static_cast<std::uint64_t>(id.ino);
    toLayerIdentity(path, dev, ino);
    id.dev = static_cast<dev_t>(dev);
    id.ino = static_cast<ino_t>(ino);
}

std::size_t RecordIdentityHash::operator()(const RecordIdentity& id) const noexcept {
    std::size_t h = std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull ^
                                               static_cast<std::uint64_t>(id.dev));
    // The entry path is mixed in only when present, so a plain file hashes by device and inode
    // alone. Equal identities must keep giving equal hashes, so nothing may enter here that
    // equality ignores.
    if (!id.entryPath.empty())
        h ^= std::hash<std::string>{}(id.entryPath) + 0x9E3779B9u + (h << 6) + (h >> 2);
    return h;
}

namespace {

constexpr std::int64_t kBigFile = 52428800;  // 50 MiB: the per-file bar is shown above this
constexpr std::int64_t kFirstPiece = 65536;
constexpr std::int64_t kMaxPiece = 8 << 20;
constexpr int kFingerprintSize = 20;
// Pieces grow by min(piece * 2, kMaxPiece); a smaller maximum would make the second piece shrink.
static_assert(kMaxPiece >= kFirstPiece);

// One side of a comparison: the open file and what it was when opened, or
// the bytes in memory.
struct Side {
    FileHandle fd;
    struct stat st {};
    // When set, this side is read from memory, and fd and st stay unused. The bytes are borrowed
    // and must outlive the comparison.
    const unsigned char* mem = nullptr;
    std::int64_t memSize = 0;
};

enum class OpenOutcome { Ok, Failed, Changed };

OpenOutcome openSide(const CompareSource& src, std::int64_t size, Side& side) {
    if (src.data) {
        side.mem = src.data;
        side.memSize = src.dataSize;
        return src.dataSize == size ? OpenOutcome::Ok : OpenOutcome::Changed;
    }
    const std::string& path = src.path;
    // O_NONBLOCK so that a FIFO met under a file's name cannot hang the comparison.
    side.fd = FileHandle::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!side.fd.valid()) return OpenOutcome::Failed;
    // Examines the opened descriptor, not the path, so the checks and the later reads concern the
    // same file even if the name is replaced meanwhile.
    if (sys::fstat(side.fd.get(), &side.st) != 0 || !S_ISREG(side.st.st_mode)) return OpenOutcome::Failed;
    int flags = ::fcntl(side.fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(side.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // The side stays open with st filled in, which lets the caller still recognise two names of
    // one file before it acts on the changed size.
    if (side.st.st_size != size) return OpenOutcome::Changed;
    return OpenOutcome::Ok;
}

// True when the file still has the size and modification time it had when opened.
bool unchanged(const Side& side) {
    if (side.mem) return true;
    struct stat now {};
    if (sys::fstat(side.fd.get(), &now) != 0) return false;
    return now.st_size == side.st.st_size && now.st_mtim.tv_sec == side.st.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == side.st.st_mtim.tv_nsec;
}

enum class ReadOutcome { Ok, Short, Error };

ReadOutcome readPiece(Side& side, unsigned char* buf, std::int64_t n, off_t at) {
    if (side.mem) {
        if (at + n > side.memSize) return ReadOutcome::Short;
        std::memcpy(buf, side.mem + at, static_cast<std::size_t>(n));
        return ReadOutcome::Ok;
    }
    if (side.fd.preadAll(buf, static_cast<std::size_t>(n), at)) return ReadOutcome::Ok;
    // preadAll leaves errno at 0 when the file merely ended early. That means the file shrank and
    // counts as a difference, while a real error is reported as a failure of that side.
    return errno == 0 ? ReadOutcome::Short : ReadOutcome::Error;
}

// The last bytes of the first chunk, read straight from the file when the
// comparison ended before they were read into the buffer.
bool readFingerprint(Side& side, std::int64_t chunkEnd, int len, unsigned char* fp) {
    if (side.mem) {
        if (chunkEnd > side.memSize || chunkEnd < len) return false;
        std::memcpy(fp, side.mem + chunkEnd - len, static_cast<std::size_t>(len));
        return true;
    }
    return side.fd.preadAll(fp, static_cast<std::size_t>(len), static_cast<off_t>(chunkEnd - len));
}

}  // namespace

CompareResult compareFiles(const std::string& a, const std::string& b, std::int64_t size,
                           const CompareBuffers& buffers, const std::atomic<bool>& stop,
                           const CompareProgress& progress, unsigned char* fpA, unsigned char* fpB,
                           int* fpLen, HeadCache* cache) {
    CompareSource sa, sb;
    sa.path = a;
    sb.path = b;
    return compareSources(sa, sb, size, buffers, stop, progress, fpA, fpB, fpLen, cache);
}

CompareResult compareSources(const CompareSource& a, const CompareSource& b, std::int64_t size,
                             const CompareBuffers& buffers, const std::atomic<bool>& stop,
                             const CompareProgress& progress, unsigned char* fpA, unsigned char* fpB,
                             int* fpLen, HeadCache* cache) {
    // Cleared before any return, so a caller seeing 0 knows that the fingerprint buffers hold
    // nothing usable.
    if (fpLen) *fpLen = 0;
    // Beyond this point size is positive, which the percentage division below relies on.
    if (!buffers.allocated() || size <= 0) return CompareResult::Different;
    Side sa, sb;
    OpenOutcome oa = openSide(a, size, sa);
    if (oa == OpenOutcome::Failed) return CompareResult::FailedFirst;
    OpenOutcome ob = openSide(b, size, sb);
    if (ob == OpenOutcome::Failed) return CompareResult::FailedSecond;
    // Sides in memory are left out because their st is all zero, and two of them would otherwise
    // pass for one file.
    if (!sa.mem && !sb.mem && sa.st.st_dev == sb.st.st_dev && sa.st.st_ino == sb.st.st_ino)
        return CompareResult::SameFile;
    if (oa == OpenOutcome::Changed || ob == OpenOutcome::Changed) return CompareResult::Different;

    const bool big = size > kBigFile;
    if (big && progress.fileProgress) progress.fileProgress(0);
    if (!big && progress.fileProgress) progress.fileProgress(-1);
    if (progress.sizeShown) progress.sizeShown(size);
    if (progress.processEvents) progress.processEvents();

    const std::int64_t chunk = buffers.chunkSize();
    // A first file that fits in one piece and one chunk stays in the first
    // half between the comparisons of one step, so it is read once for all
    // the files it is compared with; it is trusted only while it is the same
    // file, unchanged.
    const bool cached = cache && !sa.mem && size <= std::min(chunk, kMaxPiece);
    // The bytes themselves lie in the first half of the buffers; the cache records whose they are
    // and how many leading bytes are there. Another file, or a changed one, resets that count.
    if (cached && !cache->holds(sa.st)) cache->keep(sa.st);
    unsigned char* bufA = buffers.first();
    unsigned char* bufB = buffers.second();
    std::int64_t done = 0;
    bool firstChunk = true;
    while (done < size) {
        if (stop.load(std::memory_order_relaxed)) return CompareResult::Stopped;
        if (progress.processEvents) progress.processEvents();
        const std::int64_t n = std::min(size - done, chunk);
        const int fpLenHere = static_cast<int>(std::min<std::int64_t>(kFingerprintSize, n));
        // The chunk is read and compared in growing pieces, each into the
        // start of its half, so that files that differ early are given up
        // after little reading and little memory is touched; the outcome is
        // that of comparing the whole chunk at once.
        std::int64_t piece = kFirstPiece;
        // A chunk of 1 MiB is read as 64, 128, 256 and 512 KiB, which makes 960, and then the
        // remaining 64 KiB.
        std::int64_t inChunk = 0;
        const unsigned char* lastA = nullptr;
        std::int64_t lastLen = 0;
        bool differ = false;
        while (inChunk < n) {
            if (stop.load(std::memory_order_relaxed)) return CompareResult::Stopped;
            const std::int64_t m = std::min(piece, n - inChunk);
            const off_t at = static_cast<off_t>(done + inChunk);
            // A cached file keeps each piece at its own offset, so its whole content builds up in
            // the half. Otherwise each piece overwrites the one before.
            unsigned char* pa = cached ? bufA + at : bufA;
            // If an earlier comparison ended after two pieces, valid is 196608: the first two
            // pieces are now read from the second file only, and the first file is read again from
            // the third piece on.
            if (!cached || cache->valid < at + m) {
                ReadOutcome ra = readPiece(sa, pa, m, at);
                if (ra == ReadOutcome::Error) return CompareResult::FailedFirst;
                if (ra == ReadOutcome::Short) return CompareResult::Different;
                // Raised only after a complete read, so a failed or short one never counts as
                // cached bytes.
                if (cached) cache->valid = at + m;
            }
            ReadOutcome rb = readPiece(sb, bufB, m, at);
            if (rb == ReadOutcome::Error) return CompareResult::FailedSecond;
            if (rb == ReadOutcome::Short) return CompareResult::Different;
            lastA = pa;
            lastLen = m;
            // Counted before the comparison, so inChunk can equal n even when the last piece
            // differs; the fingerprint can then still come from the buffers.
            inChunk += m;
            if (std::memcmp(pa, bufB, static_cast<std::size_t>(m)) != 0) {
                differ = true;
                break;
            }
            piece = std::min(piece * 2, kMaxPiece);
        }
        // The fingerprint is the last 20 bytes of the first chunk, padded with zeros when the
        // chunk is shorter. Its position depends on the size and the chunk size, so fingerprints
        // are comparable only between files of one size read with one chunk size.
        if (firstChunk && fpA && fpB && fpLen) {
            std::memset(fpA, 0, kFingerprintSize);
            std::memset(fpB, 0, kFingerprintSize);
            // The last piece may be too short to hold it: a file of 65546 bytes is read as 65536
            // and then 10, so the 20 bytes are fetched from the sources again.
            if (inChunk == n && lastLen >= fpLenHere) {
                std::memcpy(fpA, lastA + lastLen - fpLenHere, static_cast<std::size_t>(fpLenHere));
                std::memcpy(fpB, bufB + lastLen - fpLenHere, static_cast<std::size_t>(fpLenHere));
                *fpLen = fpLenHere;
            } else if (readFingerprint(sa, n, fpLenHere, fpA) && readFingerprint(sb, n, fpLenHere, fpB)) {
                *fpLen = fpLenHere;
            }
        }
        firstChunk = false;
        // Returns only after the fingerprint is taken, so even a pair that differs early leaves
        // something to rule out later pairs with.
        if (differ) return CompareResult::Different;
        done += n;
        if (big && progress.fileProgress) progress.fileProgress(static_cast<int>(done * 100 / size));
    }
    // Matching bytes prove nothing if a file was written to during the reading, so equality also
    // requires size and time to be as they were at opening. The cached bytes are dropped for the
    // same reason.
    if (!unchanged(sa) || !unchanged(sb)) {
        if (cached) cache->clear();
        return CompareResult::Different;
    }
    return CompareResult::Equal;
}

namespace {

// An archive entry of one comparison: held by the entry store, or else
// extracted on its own into a folder of this comparison, removed with
// everything in it when the comparison is over.
class ExtractedSide {
  public:
    ~ExtractedSide() {
        if (!folder_.empty()) deleteTree(folder_);
    }
    ExtractedSide() = default;
    // A copy would own the same folder and remove it while the other is still in use.
    ExtractedSide(const ExtractedSide&) = delete;
    ExtractedSide& operator=(const ExtractedSide&) = delete;

    // What to compare: the file itself, the stored entry, or its extracted
    // copy. False when the entry could not be had.
    bool prepare(const TFoundFileRec& rec, const std::string& tempPath, const TArchiveEntryStore* entries,
                 CompareSource& out) {
        if (!isArchiveEntry(rec)) {
            out.path = recordPath(rec);
            return true;
        }
        const std::string entry = entryPathOf(rec);
        if (entries) {
            const TArchiveEntryStore::Item* item = nullptr;
            switch (entries->find(recordPath(rec), entry, &item)) {
                case TArchiveEntryStore::State::Stored:
                    if (item->inMemory()) {
                        // Points into the store's own memory without copying, so the store must
                        // keep the item until the comparison ends.
                        out.data = item->data.data();
                        out.dataSize = static_cast<std::int64_t>(item->data.size());
                    } else {
                        out.path = item->file;
                    }
                    return true;
                // The store was not asked to hold this entry, so it is extracted here. Other
                // states end in failure without a second attempt.
                case TArchiveEntryStore::State::NotWanted:
                    break;
                default:
                    return false;
            }
        }
        std::string tmpl = withSlash(tempPath) + "PGRcmp-XXXXXX";
        // mkdtemp replaces the six X characters in place, so the template must be a writable
        // string ending in them.
        if (sys::mkdtemp(tmpl.data()) == nullptr) return false;
        // Set before the extraction, so the destructor also removes the folder when extracting
        // fails.
        folder_ = tmpl + "/";
        std::string path;
        if (extractUniqueEntry(recordPath(rec), entry, rec.size, folder_, "entry", ExtractLimit{}, path) !=
            ExtractOutcome::Written)
            return false;
        out.path = path;
        return true;
    }

  private:
    std::string folder_;
};

}  // namespace

CompareResult equalContent(TFoundFileRec& a, TFoundFileRec& b, const std::string& tempPath,
                           const CompareBuffers& buffers, const std::atomic<bool>& stop,
                           const CompareProgress& progress, HeadCache* cache,
                           const TArchiveEntryStore* entries) {
    // Different fingerprints settle the pair without opening anything; equal ones prove nothing,
    // and the full comparison follows. Both records are expected to have the same size.
    if (a.hasFingerprint && b.hasFingerprint && std::memcmp(a.fingerprint, b.fingerprint, 20) != 0)
        return CompareResult::Different;
    // Extracted copies are new files, so whether both records are one file
    // is settled on the archives themselves.
    if (isArchiveEntry(a) && isArchiveEntry(b)) {
        RecordIdentity ia, ib;
        if (!identityOf(a, ia)) return CompareResult::FailedFirst;
        if (!identityOf(b, ib)) return CompareResult::FailedSecond;
        if (ia == ib) return CompareResult::SameFile;
    }
    // These must live until the comparison returns, since their destructors delete the extracted
    // copies that the sources name.
    ExtractedSide sideA, sideB;
    CompareSource srcA, srcB;
    if (!sideA.prepare(a, tempPath, entries, srcA)) return CompareResult::FailedFirst;
    if (!sideB.prepare(b, tempPath, entries, srcB)) return CompareResult::FailedSecond;
    unsigned char fpA[20], fpB[20];
    int fpLen = 0;
    // The head cache is withheld when the first record is an archive entry, because an extracted
    // copy is gone after this call and could not be met again.
    CompareResult r = compareSources(srcA, srcB, a.size, buffers, stop, progress, fpA, fpB, &fpLen,
                                     isArchiveEntry(a) ? nullptr : cache);
    // Fingerprints are kept whatever the result, and one already present is not overwritten.
    if (fpLen > 0) {
        if (!a.hasFingerprint) {
            a.hasFingerprint = 1;
            std::memcpy(a.fingerprint, fpA, 20);
        }
        if (!b.hasFingerprint) {
            b.hasFingerprint = 1;
            std::memcpy(b.fingerprint, fpB, 20);
        }
    }
    return r;
}

}  // namespace pgr
