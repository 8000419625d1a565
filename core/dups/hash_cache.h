#pragma once
// The fingerprints of files kept between runs of the duplicate comparison:
// XXH3-128 of a file's first block and, when it was read in full, of the
// whole file, keyed by the file system's identity, the inode, the size and
// the modification and change times (nanoseconds). A file whose key is
// unchanged is not read again to be placed in a candidate group.
//
// On disk, in the cache folder (`$XDG_CACHE_HOME/pelagrin/`):
//   dup-hashes.bin                the entries of earlier runs, written whole
//                                 and renamed into place;
//   dup-hashes.<pid>-<hex>.journal one per run, the entries it computes
//                                 appended as it goes (a run that is killed
//                                 keeps what it wrote), locked by its run
//                                 while it lives;
//   dup-hashes.lock               held while the journals are folded into
//                                 dup-hashes.bin.
// Every record carries its own check, so a torn write spoils at most the
// record being written (the end of a journal); a file with any other bad
// record, or a foreign header, is damaged: it is renamed to
// dup-hashes.damaged, never trusted, and the caller is told. Two runs at once
// each write their own journal; whichever ends with the fold lock folds the
// journals no living run holds.
// Bounded: when it is folded, the least recently used entries go first until
// dup-hashes.bin fits the size limit.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/platform/file.h"

namespace pgr {

struct Hash128 {
    std::uint64_t lo = 0, hi = 0;
    bool operator==(const Hash128&) const = default;
};
// XXH3-128 of n bytes.
Hash128 xxh3Hash128(const void* data, std::size_t n);

struct HashKey {
    std::uint64_t fileSystem = 0;  // a digest of the file system's identity
    std::uint64_t ino = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const HashKey&) const = default;
};

struct CachedHashes {
    Hash128 head;           // of the first kHeadBytes (the whole file when smaller)
    Hash128 full;           // of the whole file, when hasFull
    bool hasFull = false;
};

// The record of one entry on disk, little-endian.
#pragma pack(push, 1)
struct HashCacheRec {
    std::uint64_t fileSystem;
    std::uint64_t ino;
    std::int64_t size;
    std::int64_t mtimeNs;
    std::int64_t ctimeNs;
    std::uint64_t head[2];  // lo, hi
    std::uint64_t full[2];
    std::int64_t lastUsed;  // seconds since 1970
    std::uint32_t flags;    // kHashFull
    std::uint32_t check;    // low 32 bits of XXH3-64 of the bytes before it
};
#pragma pack(pop)
static_assert(sizeof(HashCacheRec) == 88);
static_assert(offsetof(HashCacheRec, fileSystem) == 0);
static_assert(offsetof(HashCacheRec, ino) == 8);
static_assert(offsetof(HashCacheRec, size) == 16);
static_assert(offsetof(HashCacheRec, mtimeNs) == 24);
static_assert(offsetof(HashCacheRec, ctimeNs) == 32);
static_assert(offsetof(HashCacheRec, head) == 40);
static_assert(offsetof(HashCacheRec, full) == 56);
static_assert(offsetof(HashCacheRec, lastUsed) == 72);
static_assert(offsetof(HashCacheRec, flags) == 80);
static_assert(offsetof(HashCacheRec, check) == 84);

inline constexpr std::uint32_t kHashFull = 1;
// Each file starts with this header: the magic text and the record size.
inline constexpr char kHashCacheMagic[8] = {'P', 'G', 'R', 'H', 'A', 'S', 'H', '1'};
inline constexpr std::size_t kHashCacheHeader = 16;
inline constexpr std::int64_t kDefaultHashCacheBytes = std::int64_t{256} << 20;

class HashCache {
  public:
    // folder ends with "/" (made, 0700, when missing); maxBytes bounds
    // dup-hashes.bin. An entry found is written again as used now when it
    // was last so more than refreshAfter seconds ago. Nothing is read until load.
    HashCache(std::string folder, std::int64_t maxBytes, std::int64_t refreshAfter = 24 * 3600);
    // Writes what is pending and lets go of this run's journal (foldDue then
    // tells whether the journals should be folded).
    ~HashCache();
    HashCache(const HashCache&) = delete;
    HashCache& operator=(const HashCache&) = delete;

    // Reads the entries of the files named (file system digest, inode) from
    // every cache file; damaged files are set aside (damaged() names them).
    void load(const std::unordered_set<std::uint64_t>& fileSystems, const std::unordered_set<std::uint64_t>& inodes);
    // The entry of key when its size and times are the key's; null otherwise.
    // A found entry counts as used now. Only after load, from any thread.
    const CachedHashes* find(const HashKey& key);
    // Keeps the hashes of key for later runs: appended to this run's journal
    // (written now and then, and at the end). Any thread.
    void put(const HashKey& key, const CachedHashes& hashes);
    // Writes what put collected; false when the journal cannot be written (the
    // cache then stops writing: a full disk never fails the comparison).
    bool flush();
    // Folds every journal no living run holds into dup-hashes.bin, dropping
    // the least recently used entries beyond the limit.
    bool fold();
    // Whether the journals have grown enough against dup-hashes.bin (or are
    // many, or pass the limit with it) to be worth a fold, which rewrites
    // the whole file.
    bool foldDue() const;

    // Cache files found damaged and set aside (their new names).
    const std::vector<std::string>& damaged() const { return damaged_; }
    // Files whose entry was found (for tests and diagnostics).
    std::int64_t hits() const { return hits_.load(std::memory_order_relaxed); }
    const std::string& folder() const { return folder_; }

    // Removes every cache file (the window's "Clear cache"); false when one
    // could not be removed.
    static bool clear(const std::string& folder);
    // The cache folder of this user: $XDG_CACHE_HOME/pelagrin/ (empty when unknown).
    static std::string defaultFolder();

  private:
    struct Entry {
        HashKey key;
        CachedHashes hashes;
        std::int64_t lastUsed = 0;
    };
    struct PairHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const noexcept {
            return std::hash<std::uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
        }
    };
    // Reads one cache file's records into `into` (all when wanted is null);
    // false when it is damaged.
    bool readFile(const std::string& path, bool journal, const std::unordered_set<std::uint64_t>* fileSystems,
                  const std::unordered_set<std::uint64_t>* inodes, std::vector<HashCacheRec>& into);
    void setAside(const std::string& path);
    bool openJournal();
    std::vector<std::string> journals() const;

    std::string folder_;
    std::int64_t maxBytes_;
    std::int64_t refreshAfter_;
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, Entry, PairHash> entries_;
    std::vector<std::string> damaged_;
    std::atomic<std::int64_t> hits_{0};

    std::mutex mutex_;  // guards what follows
    FileHandle journal_;
    std::string journalPath_;
    bool journalFailed_ = false;
    std::vector<HashCacheRec> pending_;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
    std::int64_t written_ = 0;  // records in this run's journal
};

}  // namespace pgr
