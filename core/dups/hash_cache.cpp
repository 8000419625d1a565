/*
 * Keeps file hashes on disk from one run to the next. load() merges dup-hashes.bin and the
 * journals into a map in memory, find() answers from that map, and put() queues records that
 * flush() appends to this run's own journal. fold() later merges the journals into a new
 * dup-hashes.bin and deletes them. File locks tell runs apart: a journal that can be locked has no
 * living owner, and one lock file admits a single fold at a time. The mutex covers the queue and
 * the journal, while the map has to be filled by load() before find() is used.
 */
#include "core/dups/hash_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "core/platform/dir_reader.h"
#include "core/platform/paths.h"

namespace pgr {

namespace {

constexpr const char* kMainName = "dup-hashes.bin";
constexpr const char* kLockName = "dup-hashes.lock";
constexpr const char* kDamagedName = "dup-hashes.damaged";
constexpr const char* kJournalPrefix = "dup-hashes.";
constexpr const char* kJournalSuffix = ".journal";
constexpr std::size_t kRec = sizeof(HashCacheRec);
// 512 records of 88 bytes are 45056 bytes: at that size put() writes without waiting for
// kFlushEvery to pass.
constexpr std::size_t kFlushRecords = 512;
constexpr auto kFlushEvery = std::chrono::seconds(1);

// Hashes the first 84 of the 88 bytes, every field but check itself, so check has to be filled in
// last.
std::uint32_t checkOf(const HashCacheRec& r) {
    return static_cast<std::uint32_t>(XXH3_64bits(&r, offsetof(HashCacheRec, check)));
}

// Bytes 0 to 7 hold the magic, 8 to 11 the record size (88), and 12 to 15 stay zero. readFile
// compares all 16, so a file with another record size is refused whole instead of being read at
// wrong offsets.
void header(unsigned char (&h)[kHashCacheHeader]) {
    std::memset(h, 0, sizeof h);
    std::memcpy(h, kHashCacheMagic, sizeof kHashCacheMagic);
    const std::uint32_t size = kRec;
    std::memcpy(h + 8, &size, sizeof size);
}

// The strict ">" asks for at least one character between prefix and suffix. "dup-hashes.journal"
// has 18 characters against 11 + 8 = 19, so it is no journal, although it starts and ends like
// one.
bool isJournalName(std::string_view n) {
    const std::string_view pre = kJournalPrefix, suf = kJournalSuffix;
    return n.size() > pre.size() + suf.size() && n.substr(0, pre.size()) == pre &&
           n.substr(n.size() - suf.size()) == suf;
}

HashCacheRec recordOf(const HashKey& k, const CachedHashes& h, std::int64_t lastUsed) {
    HashCacheRec r;
    std::memset(&r, 0, sizeof r);
    r.fileSystem = k.fileSystem;
    r.ino = k.ino;
    r.size = k.size;
    r.mtimeNs = k.mtimeNs;
    r.ctimeNs = k.ctimeNs;
    r.head[0] = h.head.lo;
    r.head[1] = h.head.hi;
    r.full[0] = h.full.lo;
    r.full[1] = h.full.hi;
    r.lastUsed = lastUsed;
    // The full hash is copied as it stands; this flag alone tells a reader whether it counts.
    r.flags = h.hasFull ? kHashFull : 0;
    r.check = checkOf(r);
    return r;
}

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Holds an exclusive flock on an open file (released when it closes).
bool lockExclusive(const FileHandle& f) {
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting, which is how fold()
    // tells a living run's journal from an abandoned one.
    return f.valid() && ::flock(f.get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

Hash128 xxh3Hash128(const void* data, std::size_t n) {
    const XXH128_hash_t h = XXH3_128bits(data, n);
    return {h.low64, h.high64};
}

// Touches nothing on disk. A negative limit becomes 0, with which fold() keeps the header and no
// records.
HashCache::HashCache(std::string folder, std::int64_t maxBytes, std::int64_t refreshAfter)
    : folder_(withSlash(std::move(folder))), maxBytes_(std::max<std::int64_t>(maxBytes, 0)),
      refreshAfter_(refreshAfter) {}

HashCache::~HashCache() { flush(); }

// Due when the journals exceed a quarter of the main file, number more than 16, or pass the limit
// together with it. With 40000 bytes in the main file, 10000 bytes of journals are not enough and
// 10001 are. A missing main file counts as 0, so any journal with content makes a fold due.
bool HashCache::foldDue() const {
    std::int64_t journalBytes = 0;
    int count = 0;
    for (const std::string& j : journals()) {
        struct stat st {};
        if (sys::stat((folder_ + j).c_str(), &st) == 0) journalBytes += st.st_size, ++count;
    }
    struct stat main {};
    const std::int64_t mainBytes = sys::stat((folder_ + kMainName).c_str(), &main) == 0 ? main.st_size : 0;
    return journalBytes > 0 && (journalBytes * 4 > mainBytes || count > 16 || mainBytes + journalBytes > maxBytes_);
}

std::string HashCache::defaultFolder() {
    const std::string home = userCacheHome();
    return home.empty() ? std::string() : withSlash(home) + "pelagrin/";
}

std::vector<std::string> HashCache::journals() const {
    std::vector<std::string> out;
    DirReader dir;
    if (!dir.open(folder_)) return out;
    DirEntry e;
    while (dir.next(e))
        if (isJournalName(e.name)) out.emplace_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
}

// The rename replaces an earlier dup-hashes.damaged, so only the latest damaged file is kept. If
// it cannot be renamed the file is deleted, and damaged_ then names the old path.
void HashCache::setAside(const std::string& path) {
    const std::string aside = folder_ + kDamagedName;
    if (sys::rename(path.c_str(), aside.c_str()) == 0)
        damaged_.push_back(aside);
    else if (sys::unlink(path.c_str()) == 0)
        damaged_.push_back(path);
}

// Records are appended to `into` as they pass their check, so after a false result the caller must
// drop what this call added. Both sets are given or neither: inodes is used whenever fileSystems
// is not null.
bool HashCache::readFile(const std::string& path, bool journal, const std::unordered_set<std::uint64_t>* fileSystems,
                         const std::unordered_set<std::uint64_t>* inodes, std::vector<HashCacheRec>& into) {
    // O_NONBLOCK keeps a FIFO of this name from hanging the open, and the S_ISREG test below then
    // refuses it. With O_NOFOLLOW a symbolic link fails to open and counts as nothing to read.
    FileHandle f = FileHandle::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!f.valid()) return true;  // gone meanwhile (folded by another run): nothing to read
    struct stat st {};
    if (sys::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    unsigned char h[kHashCacheHeader], want[kHashCacheHeader];
    header(want);
    if (st.st_size == 0 && journal) return true;  // made, then killed before its header
    // A journal cut off inside its 16 header bytes counts as empty; a main file that short is
    // damaged.
    if (!f.readAll(h, sizeof h)) return journal && errno == 0 && st.st_size < static_cast<off_t>(sizeof h);
    if (std::memcmp(h, want, sizeof h) != 0) return false;
    std::vector<HashCacheRec> block(4096);
    off_t at = kHashCacheHeader;
    while (at < st.st_size) {
        const std::size_t n = static_cast<std::size_t>(std::min<off_t>(st.st_size - at, block.size() * kRec));
        const std::size_t whole = n / kRec;
        // For example, a journal of 144 bytes holds the header, one record (up to 104) and 40
        // bytes of a second: the first is kept and the rest ignored.
        if (whole == 0) return journal;  // a journal's torn last record, else damage
        if (!f.preadAll(block.data(), whole * kRec, at)) return false;
        for (std::size_t i = 0; i < whole; ++i) {
            const HashCacheRec& r = block[i];
            if (r.check != checkOf(r)) {
                // A torn write can only spoil a journal's last record.
                const bool last = at + static_cast<off_t>((i + 1) * kRec) >= st.st_size;
                return journal && last;
            }
            // The two sets are tested separately, so more may pass than was asked for: wanting
            // inode 5 on A and 7 on B also lets in 7 on A. That costs only memory, since find()
            // compares the whole key.
            if (fileSystems && (fileSystems->count(r.fileSystem) == 0 || inodes->count(r.ino) == 0)) continue;
            into.push_back(r);
        }
        at += static_cast<off_t>(whole * kRec);
    }
    return true;
}

void HashCache::load(const std::unordered_set<std::uint64_t>& fileSystems,
                     const std::unordered_set<std::uint64_t>& inodes) {
    std::vector<HashCacheRec> recs;
    const std::string main = folder_ + kMainName;
    if (!readFile(main, false, &fileSystems, &inodes, recs)) {
        recs.clear();
        setAside(main);
    }
    for (const std::string& j : journals()) {
        const std::string path = folder_ + j;
        if (path == journalPath_) continue;
        const std::size_t before = recs.size();
        if (!readFile(path, true, &fileSystems, &inodes, recs)) {
            // Drops only the damaged journal's records; those read from earlier files stay.
            recs.resize(before);
            setAside(path);
        }
    }
    for (const HashCacheRec& r : recs) {
        Entry& e = entries_[{r.fileSystem, r.ino}];
        // The most recent word on a file wins.
        if (e.lastUsed > r.lastUsed) continue;
        e.key = {r.fileSystem, r.ino, r.size, r.mtimeNs, r.ctimeNs};
        e.hashes.head = {r.head[0], r.head[1]};
        e.hashes.full = {r.full[0], r.full[1]};
        e.hashes.hasFull = (r.flags & kHashFull) != 0;
        e.lastUsed = r.lastUsed;
    }
}

const CachedHashes* HashCache::find(const HashKey& key) {
    auto it = entries_.find({key.fileSystem, key.ino});
    // The map is keyed by file system and inode alone, so a changed file is still found there;
    // comparing the whole key rejects it when its size or times differ.
    if (it == entries_.end() || !(it->second.key == key)) return nullptr;
    hits_.fetch_add(1, std::memory_order_relaxed);
    // Used now: written again with this time, so it outlives entries not
    // used for longer; once a day is enough for that, and keeps repeated
    // runs from rewriting the cache.
    if (nowSeconds() - it->second.lastUsed >= refreshAfter_) {
        it->second.lastUsed = nowSeconds();
        put(key, it->second.hashes);
    }
    return &it->second.hashes;
}

// Only queues for the disk: entries_ is not changed, so find() does not see these hashes in this
// object until they are loaded.
void HashCache::put(const HashKey& key, const CachedHashes& hashes) {
    std::unique_lock lock(mutex_);
    if (journalFailed_) return;
    pending_.push_back(recordOf(key, hashes, nowSeconds()));
    if (pending_.size() < kFlushRecords && std::chrono::steady_clock::now() - lastFlush_ < kFlushEvery) return;
    // flush() takes the same mutex, which is not recursive; calling it with the lock held would
    // deadlock.
    lock.unlock();
    flush();
}

// Called by flush() with mutex_ held. The journal is made at the first write, so a run with
// nothing to store leaves no file.
bool HashCache::openJournal() {
    if (journal_.valid()) return true;
    // The cache folder and, when missing, the folders above it ($XDG_CACHE_HOME).
    for (std::size_t at = folder_.find('/', 1); at != std::string::npos; at = folder_.find('/', at + 1)) {
        const std::string upTo = folder_.substr(0, at);
        if (sys::mkdir(upTo.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // Only a real folder of this user's holds the cache.
    if (sys::lstat(withoutSlash(folder_).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    std::random_device rd;
    char name[96];
    std::snprintf(name, sizeof name, "%s%d-%08x%08x%s", kJournalPrefix, static_cast<int>(::getpid()), rd(), rd(),
                  kJournalSuffix);
    FileHandle f = FileHandle::open(folder_ + name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW, 0600);
    // The lock stays with journal_ until it closes, and marks the journal as in use for other
    // runs' folds.
    if (!lockExclusive(f)) return false;
    unsigned char h[kHashCacheHeader];
    header(h);
    if (!f.writeAll(h, sizeof h)) {
        sys::unlink((folder_ + name).c_str());
        return false;
    }
    journal_ = std::move(f);
    journalPath_ = folder_ + name;
    return true;
}

// One failed write ends all writing for this object: the queue is dropped and later calls return
// false at once.
bool HashCache::flush() {
    std::lock_guard lock(mutex_);
    lastFlush_ = std::chrono::steady_clock::now();
    if (pending_.empty() || journalFailed_) return !journalFailed_;
    if (!openJournal() || !journal_.writeAll(pending_.data(), pending_.size() * kRec)) {
        journalFailed_ = true;
        pending_.clear();
        return false;
    }
    written_ += static_cast<std::int64_t>(pending_.size());
    pending_.clear();
    return true;
}

bool HashCache::fold() {
    // Brings the queued records into this run's journal, so that they are folded too.
    flush();
    FileHandle lock = FileHandle::open(folder_ + kLockName, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    // Another run is folding: it takes these journals too, or the next one will.
    if (!lockExclusive(lock)) return false;
    std::vector<HashCacheRec> recs;
    const std::string main = folder_ + kMainName;
    if (!readFile(main, false, nullptr, nullptr, recs)) {
        recs.clear();
        setAside(main);
    }
    std::vector<std::pair<std::string, FileHandle>> folded;
    for (const std::string& j : journals()) {
        const std::string path = folder_ + j;
        FileHandle held;
        // This run's own journal is already locked through journal_; a second open of it could not
        // get the lock, and it would be skipped as if in use elsewhere.
        if (path != journalPath_) {
            held = FileHandle::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            if (!lockExclusive(held)) continue;  // its run still lives
        }
        const std::size_t before = recs.size();
        if (!readFile(path, true, nullptr, nullptr, recs)) {
            recs.resize(before);
            setAside(path);
            continue;
        }
        // Keeping the handle keeps the lock until the journal has been unlinked.
        folded.emplace_back(path, std::move(held));
    }
    // One entry per file, its latest; then the most recently used first, as
    // many as the limit holds.
    std::stable_sort(recs.begin(), recs.end(), [](const HashCacheRec& a, const HashCacheRec& b) {
        if (a.fileSystem != b.fileSystem) return a.fileSystem < b.fileSystem;
        if (a.ino != b.ino) return a.ino < b.ino;
        return a.lastUsed > b.lastUsed;
    });
    // unique keeps the first of equal neighbours, which the sort made the latest: of uses at 300
    // and 100 for one file, 300 stays.
    recs.erase(std::unique(recs.begin(), recs.end(),
                           [](const HashCacheRec& a, const HashCacheRec& b) {
                               return a.fileSystem == b.fileSystem && a.ino == b.ino;
                           }),
               recs.end());
    // The clamp to 0 comes before the division, which is unsigned. With 256 MiB, (268435456 - 16)
    // / 88 leaves room for 3050402 records.
    const std::size_t room = static_cast<std::size_t>(
        std::max<std::int64_t>(maxBytes_ - static_cast<std::int64_t>(kHashCacheHeader), 0) / kRec);
    if (recs.size() > room) {
        // Only splits the newest `room` records from the rest, without a full sort; the order of
        // records in the file has no meaning.
        std::nth_element(recs.begin(), recs.begin() + static_cast<std::ptrdiff_t>(room), recs.end(),
                         [](const HashCacheRec& a, const HashCacheRec& b) { return a.lastUsed > b.lastUsed; });
        recs.resize(room);
    }
    std::vector<unsigned char> bytes(kHashCacheHeader + recs.size() * kRec);
    unsigned char h[kHashCacheHeader];
    header(h);
    std::memcpy(bytes.data(), h, sizeof h);
    if (!recs.empty()) std::memcpy(bytes.data() + kHashCacheHeader, recs.data(), recs.size() * kRec);
    // Until this succeeds no journal is removed, so a failed write loses nothing. A run killed
    // between the two steps leaves duplicates, which the next fold merges.
    if (!writeFileAtomic(main, bytes.data(), bytes.size())) return false;
    // What is in dup-hashes.bin now leaves the journals.
    for (auto& [path, held] : folded) sys::unlink(path.c_str());
    // Its file is unlinked now, so further appends would be lost; with the handle closed, the next
    // flush() opens a new journal.
    if (!journalPath_.empty()) {
        std::lock_guard guard(mutex_);
        journal_.close();
        journalPath_.clear();
    }
    return true;
}

// Names are gathered first and removed once the folder is closed, so the listing is not changed
// while it is read. A folder that cannot be opened counts as already clear, as does a file that
// vanished meanwhile.
bool HashCache::clear(const std::string& folder) {
    const std::string f = withSlash(folder);
    bool ok = true;
    std::vector<std::string> names;
    {
        DirReader dir;
        if (!dir.open(f)) return true;
        DirEntry e;
        while (dir.next(e)) {
            const std::string_view n = e.name;
            if (n == kMainName || n == kLockName || n == kDamagedName || isJournalName(n)) names.emplace_back(n);
        }
    }
    for (const std::string& n : names)
        if (sys::unlink((f + n).c_str()) != 0 && errno != ENOENT) ok = false;
    return ok;
}

}  // namespace pgr
