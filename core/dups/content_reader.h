#pragma once
// The content comparison of runs of equal-sized plain files, on a pool of
// reading threads (one pool per device: one thread for a spinning disk, so
// its head is not thrashed, several for other devices).
//
// Each run is partitioned by a hash of its files' first 4 KiB, then (files
// over 64 KiB) of their last 4 KiB; what is left in a partition of two or
// more is read in full, all members side by side in large sequential
// chunks, each chunk partitioned again by its hash and then compared byte by
// byte with the first member of its partition. So two files end in one class
// only when every byte of both was read and matched, and each file is read in
// full at most once; the work grows with the run's length, not its square.
// A file that cannot be read, or changes (size, time, device or inode) while
// it is compared, is in no class.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pgr {

// A hash of a piece of content; only ever used to partition, never to decide equality.
using ContentHash = std::uint64_t (*)(const void* data, std::size_t n);
// xxHash (XXH3, 64 bits): fast and well distributed.
std::uint64_t xxh3Hash(const void* data, std::size_t n);

inline constexpr std::int64_t kHeadBytes = 4096;
inline constexpr std::int64_t kTailFrom = 65536;  // files larger than this are also hashed at their end

struct RunFile {
    std::string path;
    std::uint64_t dev = 0, ino = 0;  // as the walk saw them; a file found otherwise is not compared
};

// One run: distinct files of one size, in list order.
struct ContentRun {
    std::int64_t size = 0;
    std::vector<RunFile> files;
    // Once done: files with one class number >= 0 have byte-equal contents;
    // -1 is a file equal to no other (or unreadable, or changed).
    std::vector<int> classOf;
    std::atomic<int> percent{0};  // bytes of the run read in full so far, per cent
    std::atomic<bool> done{false};
};

struct ContentReaderSettings {
    ContentHash hash = xxh3Hash;
    // File data one thread holds at once while it reads a partition in full.
    std::int64_t memoryBudget = std::int64_t{64} << 20;
    // Threads per device; 0: one for a spinning disk, else up to 8.
    int threadsPerDevice = 0;
};

class ContentReader {
  public:
    // Starts the threads over runs (each run goes to the pool of its first
    // file's device; runs are taken in order). runs must outlive the reader.
    ContentReader(std::vector<std::unique_ptr<ContentRun>>& runs, ContentReaderSettings settings,
                  const std::atomic<bool>& stop);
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
    void classify(ContentRun& run);

    std::vector<std::unique_ptr<ContentRun>>& runs_;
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

}  // namespace pgr
