#pragma once
// The byte comparison of the duplicate finder: the comparison buffer, two
// files compared chunk by chunk, the fingerprints that spare re-reading files
// known to differ, and archive entries extracted for comparing.
//
// Safety rules kept by everything here: a pair is called equal only when
// every byte of both was read and matched and both still have the size the
// walk saw; one file met twice (same device and inode: a path reached twice,
// or a hard link) is never equal to itself; a record whose name was cut to
// fit its field is never opened, since the cut path may name another file.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/base/found_file_rec.h"
#include "core/store/file_id.h"

namespace pgr {

class Host;
class TVLM;
class TArchiveEntryStore;

// The comparison buffer: two halves of chunkSize bytes.
class CompareBuffers {
  public:
    bool allocated() const { return data_ != nullptr; }
    std::int64_t chunkSize() const { return chunkSize_; }
    unsigned char* first() const { return data_.get(); }
    unsigned char* second() const { return data_.get() + chunkSize_; }
    // Takes a block of `bytes` (even, > 0); false when it cannot be had.
    bool allocate(std::int64_t bytes);

  private:
    std::unique_ptr<unsigned char[]> data_;
    std::int64_t chunkSize_ = 0;
};

inline constexpr std::int64_t kCompareBufferMax = 209715200;  // 200 MiB
inline constexpr std::int64_t kCompareBufferMin = 102400;

// The buffer size for a given available memory: a tenth, clamped to
// [kCompareBufferMin, kCompareBufferMax].
std::int64_t compareBufferSize(std::int64_t availableMemory);
// Allocates the buffer for the available physical memory, halving the size up
// to twice when memory is short. On failure shows message 19 through host
// (when set) and returns false. `tryAlloc` replaces the allocation in tests.
bool allocCompareBuffers(CompareBuffers& buffers, Host* host, std::int64_t availableMemory,
                         const std::function<bool(CompareBuffers&, std::int64_t)>& tryAlloc = {});

// What a comparison reports to the progress window while it reads.
struct CompareProgress {
    // A file above 50 MiB: the per-file bar (0..100) is shown; value < 0 hides it.
    std::function<void(int)> fileProgress;
    // The size text of the files being compared changed.
    std::function<void(std::int64_t)> sizeShown;
    // Lets pending events run between chunks.
    std::function<void()> processEvents;
};

// Where a record's file lives: its folder + name (for an archive entry, the archive).
std::string recordPath(const TFoundFileRec& rec);
bool isArchiveEntry(const TFoundFileRec& rec);
// The entry path inside the archive of an archive entry.
std::string entryPathOf(const TFoundFileRec& rec);

// Which file a record is: device and inode of its file (of its archive for an
// archive entry) and the entry path. Two records of one identity are one file.
struct RecordIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string entryPath;
    bool operator==(const RecordIdentity&) const = default;
};
struct RecordIdentityHash {
    std::size_t operator()(const RecordIdentity& id) const noexcept;
};
// As stat sees the file now; false (errno set) when it cannot be examined.
bool identityOf(const TFoundFileRec& rec, RecordIdentity& out);
// The identity from what the walk saw (the list's side record, when known),
// else as identityOf finds it now; a file seen through an overlay mount
// then takes its layer's (toLayerIdentity), so both are one file.
bool identityOf(const TFoundFileRec& rec, const TFileId& seen, RecordIdentity& out);
// A file seen through an overlay mount is one file with the file of the
// layer it shows (overlay_layers.h): id becomes that file's.
void toLayerIdentity(const std::string& path, RecordIdentity& id);

// The first file of a comparison step kept in the first buffer half, so that
// it is read once while it is compared with several files. Valid only for
// the file (device, inode, size, modification time) it was read from.
struct HeadCache {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0;
    std::int64_t valid = 0;  // bytes of the file at the start of the first half
    bool holds(const struct stat& st) const;
    void keep(const struct stat& st);
    void clear() { valid = 0; }
};

enum class CompareResult {
    Equal,
    Different,     // contents differ, or a file changed while it was read
    SameFile,      // both names lead to one file (never a duplicate of itself)
    FailedFirst,   // the first file could not be opened or read: give it up
    FailedSecond,  // the second file could not be opened or read: this pair only
    Stopped,
};

// Compares two files of `size` bytes (the size the walk saw) chunk by chunk
// in the buffer's halves. Before reading the second chunk (or before the
// first mismatch ends the comparison inside the first chunk) fpA and fpB,
// when not null, receive the last min(20, first chunk) bytes of the first
// chunk of each file; fpLen is set to that length (0 when none was taken).
// With cache, a small first file is kept in the first half between calls
// that compare the same first file with others.
CompareResult compareFiles(const std::string& a, const std::string& b, std::int64_t size,
                           const CompareBuffers& buffers, const std::atomic<bool>& stop,
                           const CompareProgress& progress, unsigned char* fpA = nullptr,
                           unsigned char* fpB = nullptr, int* fpLen = nullptr, HeadCache* cache = nullptr);

// One side of a comparison: a file by its path, or (data set) bytes held in
// memory, such as an archive entry read for the comparison.
struct CompareSource {
    std::string path;
    const unsigned char* data = nullptr;
    std::int64_t dataSize = 0;
};
// compareFiles over sources; memory sides are never the same file as another side.
CompareResult compareSources(const CompareSource& a, const CompareSource& b, std::int64_t size,
                             const CompareBuffers& buffers, const std::atomic<bool>& stop,
                             const CompareProgress& progress, unsigned char* fpA = nullptr,
                             unsigned char* fpB = nullptr, int* fpLen = nullptr, HeadCache* cache = nullptr);

// Whole-pair comparison of two candidate records of one size: fingerprints
// first (differing fingerprints settle the pair without opening a file), then
// archive entries extracted into tempPath, then compareFiles. Fingerprints
// found on the way are stored into the records (and the caller writes them
// back). Extracted copies are deleted whatever the outcome.
// cache: see compareFiles; it is cleared between steps by the caller.
// entries: archive entries read ahead in one pass per archive; an entry it
// holds is compared from there, one it could not read fails its side, and
// only one it was never asked for is extracted here on its own.
CompareResult equalContent(TFoundFileRec& a, TFoundFileRec& b, const std::string& tempPath,
                           const CompareBuffers& buffers, const std::atomic<bool>& stop,
                           const CompareProgress& progress, HeadCache* cache = nullptr,
                           const TArchiveEntryStore* entries = nullptr);

}  // namespace pgr
