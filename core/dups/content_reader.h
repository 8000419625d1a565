#pragma once
// The content comparison of runs of equal-sized plain files, on a pool of
// reading threads (one pool per device).
//
// Each run is partitioned by a hash of its files' first 4 KiB, then (files
// over 64 KiB) of their last 4 KiB; what is left in a partition of two or
// more is read in full, all members side by side in large sequential
// chunks, each chunk partitioned again by its hash and then compared byte by
// byte with the first member of its partition. So two files end in one class
// only when every byte of both was read and matched, and each file is read in
// full at most once; the work grows with the run's length, not its square.
// On a spinning disk the threads take turns at the device: what the page
// cache holds is read by every thread at once, what must come from the disk
// by one thread at a time, so its head is not thrashed.
//
// A file that cannot be read, or changes (size, time, device or inode) while
// it is compared, is in no class.
//
// Archive entries take part as copies: the wanted entries of one archive are
// read in one pass over it (by the first thread whose run needs one of them;
// the others wait for it), each kept in memory or in a file of its own as
// planned, and freed once its run is classified.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dups/hash_cache.h"

namespace pgr {

class FileHandle;

// A hash of a piece of content; only ever used to partition, never to decide equality.
using ContentHash = std::uint64_t (*)(const void* data, std::size_t n);
// xxHash (XXH3, 64 bits): fast and well distributed.
std::uint64_t xxh3Hash(const void* data, std::size_t n);

inline constexpr std::int64_t kHeadBytes = 4096;
inline constexpr std::int64_t kTailFrom = 65536;  // files larger than this are also hashed at their end

// An archive entry a run compares, as its archive's pass copies it.
struct EntryCopy {
    std::string entryPath;
    std::int64_t size = 0;
    bool inMemory = false;  // planned: held in memory, else written into a file
    // After the pass: the copy when `ok`.
    std::unique_ptr<unsigned char[]> data;  // inMemory
    std::string file;                       // else
    bool ok = false;
    bool failed = false;  // could not be read (damaged, two of its path, another size, too large)
    // Frees the copy (its memory or its file).
    void release();
    EntryCopy() = default;
    ~EntryCopy() { release(); }
    EntryCopy(const EntryCopy&) = delete;
    EntryCopy& operator=(const EntryCopy&) = delete;
};

// The wanted entries of one archive, read in one pass.
struct ArchiveJob {
    std::string archivePath;
    std::vector<std::unique_ptr<EntryCopy>> entries;
    std::uint64_t dev = 0;      // of the archive, as the walk saw it
    std::atomic<int> state{0};  // 0 not started, 1 being read, 2 read
    int passes = 0;             // over the archive (once read)
};

struct RunFile {
    std::string path;
    std::uint64_t dev = 0, ino = 0;  // as the walk saw them; a file found otherwise is not compared
    // As the walk saw them too (mtimeKnown): a file whose time differs is not compared.
    std::int64_t mtimeSec = 0, mtimeNsec = 0;
    bool mtimeKnown = false;
    // An archive entry: compared through its copy (path, dev and ino are its archive's).
    EntryCopy* entry = nullptr;
    // The file's key in the hash cache: planned with its file system's
    // digest (0: the file is not cached), the rest taken by the reader
    // (cacheable); and what the cache held under it (hasCached).
    HashKey key{};
    bool cacheable = false;
    CachedHashes cached{};
    bool hasCached = false;
};

// One run: distinct files of one size, in list order.
struct ContentRun {
    std::int64_t size = 0;
    std::vector<RunFile> files;
    // Once done: files with one class number >= 0 have byte-equal contents;
    // -1 is a file equal to no other (or unreadable, or changed).
    std::vector<int> classOf;
    // The archives whose pass must have ended before the run is classified
    // (indexes into the reader's archive jobs).
    std::vector<std::size_t> archives;
    std::atomic<int> percent{0};  // bytes of the run read in full so far, per cent
    std::atomic<bool> done{false};
};

struct ContentReaderSettings {
    ContentHash hash = xxh3Hash;
    // File data one thread holds at once while it reads a partition in full.
    std::int64_t memoryBudget = std::int64_t{64} << 20;
    // Threads per device; 0: up to 8.
    int threadsPerDevice = 0;
    // Where entry copies planned as files are written (exists when any is),
    // and how large one may grow.
    std::string copyFolder;
    std::int64_t maxCopyBytes = std::int64_t{4} << 30;
    // Where the fingerprints of the files read go (null: nowhere). With it,
    // files are partitioned by XXH3-128, so that a file whose fingerprints
    // are cached is placed without being read; files that may be equal are
    // still compared byte by byte, unless trustCache: then equal cached
    // whole-file fingerprints make a class.
    HashCache* cache = nullptr;
    bool trustCache = false;
};

// One lock per spinning disk: held while the disk itself is read.
using DiskLocks = std::map<std::uint64_t, std::unique_ptr<std::mutex>>;

class ContentReader {
  public:
    // Starts the threads over runs (each run goes to the pool of its first
    // file's device; runs are taken in order). runs and archives (the jobs
    // that runs' `archives` name) must outlive the reader.
    ContentReader(std::vector<std::unique_ptr<ContentRun>>& runs, ContentReaderSettings settings,
                  const std::atomic<bool>& stop, std::vector<std::unique_ptr<ArchiveJob>>* archives = nullptr);
    // Stops taking runs and waits for the threads (each ends within one chunk).
    ~ContentReader();
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    // Waits up to ms milliseconds for run r; true when it is done.
    bool waitFor(std::size_t r, int ms);

  private:
    struct Pool {
        std::vector<std::size_t> runs;
        std::atomic<std::size_t> next{0};
    };
    void work(Pool& pool);
    // Reads archive job a now when no thread has started it, else waits for
    // it; false when stopped first.
    bool awaitArchive(std::size_t a);
    void readArchive(ArchiveJob& job);

    std::vector<std::unique_ptr<ContentRun>>& runs_;
    std::vector<std::unique_ptr<ArchiveJob>>* archives_;
    std::atomic<std::int64_t> copyCounter_{0};
    DiskLocks diskLocks_;
    ContentReaderSettings settings_;
    const std::atomic<bool>& stop_;
    std::atomic<bool> ending_{false};
    std::vector<std::unique_ptr<Pool>> pools_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable doneCv_;
};

// Whether the block device of dev is a spinning disk (false when unknown).
bool isRotationalDevice(dev_t dev);

// Reads n bytes at offset: what the page cache holds at once, the rest
// holding diskLock (when not null). False with errno set on failure, errno 0
// at a short end.
bool readTakingTurns(FileHandle& file, unsigned char* buf, std::size_t n, off_t offset, std::mutex* diskLock);

}  // namespace pgr
