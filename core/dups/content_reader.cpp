#include "core/dups/content_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "core/archive/archive_pass.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"

namespace pgr {

std::uint64_t xxh3Hash(const void* data, std::size_t n) {
    return XXH3_64bits(data, n);
}

bool isRotationalDevice(dev_t dev) {
    char base[64];
    std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", major(dev), minor(dev));
    // A partition's queue is its disk's, one folder up.
    for (const char* sub : {"/queue/rotational", "/../queue/rotational"}) {
        std::string text;
        if (readWholeFile(std::string(base) + sub, text) && !text.empty()) return text[0] == '1';
    }
    return false;
}

bool readTakingTurns(FileHandle& file, unsigned char* buf, std::size_t n, off_t offset, std::mutex* diskLock) {
    const int fd = file.get();
    std::size_t got = 0;
    if (diskLock) {
        while (got < n) {
            const ssize_t r = sys::preadCached(fd, buf + got, n - got, offset + static_cast<off_t>(got));
            if (r == 0) {
                errno = 0;
                return false;
            }
            if (r < 0) break;  // the rest comes from the disk
            got += static_cast<std::size_t>(r);
        }
        if (got == n) return true;
    }
    if (!diskLock) return file.preadAll(buf, n, offset);
    std::lock_guard lock(*diskLock);
    return file.preadAll(buf + got, n - got, offset + static_cast<off_t>(got));
}

void EntryCopy::release() {
    data.reset();
    if (!file.empty()) {
        deleteFileForced(file);
        file.clear();
    }
    ok = false;
}

namespace {

constexpr std::int64_t kMinChunk = 65536;
constexpr std::int64_t kMaxChunk = std::int64_t{8} << 20;
constexpr std::int64_t kSequentialFrom = std::int64_t{1} << 20;
// Files kept open at once by one thread; members past it are opened for each
// chunk and checked to be the same file again.
constexpr int kMaxOpen = 128;

// Reading space of one thread: grown when a run needs more, never cleared
// (every byte used is read first), kept from run to run.
class Scratch {
  public:
    unsigned char* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    // Room for n bytes; what it held before is gone when it grows.
    void resize(std::size_t n) {
        if (n <= size_) return;
        data_.reset(new unsigned char[n]);
        size_ = n;
    }

  private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
};

struct Member {
    FileHandle fd;
    struct stat st {};
    bool opened = false;  // st holds the file as first examined
    bool everOpened = false;
    bool failed = false;
};

class RunClassifier {
  public:
    RunClassifier(ContentRun& run, const ContentReaderSettings& s, const std::atomic<bool>& stop,
                  const std::atomic<bool>& ending, Scratch& scratch, const DiskLocks& locks)
        : run_(run), s_(s), stop_(stop), ending_(ending), scratch_(scratch), locks_(locks),
          members_(run.files.size()) {}

    // False when stopped (the classes are then incomplete).
    bool classify();

  private:
    bool classifyMembers();
    using Part = std::vector<int>;
    bool stopped() const {
        return stop_.load(std::memory_order_relaxed) || ending_.load(std::memory_order_relaxed);
    }
    bool ensureOpen(int i);
    // Whether st (of member i's open file) is the file the walk found, as it was.
    bool isTheFile(int i, const struct stat& st) const;
    void closeMember(int i) {
        if (members_[i].fd.valid()) {
            members_[i].fd.close();
            --open_;
        }
    }
    bool readAt(int i, unsigned char* buf, std::int64_t n, std::int64_t at);
    bool unchanged(int i);
    // Partitions of two or more of the members of `part` whose keys are equal.
    static void byKey(const Part& part, const std::vector<std::uint64_t>& key, std::vector<Part>& out);
    // Splits part by the bytes at slot(i) (len bytes each): hash first, then
    // every member compared with the first member of its hash partition.
    template <class Slot>
    void byBytes(const Part& part, Slot slot, std::int64_t len, std::vector<Part>& out);
    // Reads the members of part in full, side by side; the classes found.
    bool readInFull(const Part& part, std::vector<Part>& out);
    void fail(int i) {
        members_[i].failed = true;
        closeMember(i);
    }
    void assign(const std::vector<Part>& classes);
    // The head's partition key: XXH3-128's low half when fingerprints are
    // kept (so cached and fresh ones agree), else the run's hash.
    std::uint64_t headKey(int i, const unsigned char* buf, std::int64_t n);
    // Splits part by the members' whole-file fingerprints (all known):
    // byBytes' partitions, for members that were not read.
    void byFull(const Part& part, std::vector<Part>& out) const;
    bool allFull(const Part& part) const {
        for (int i : part)
            if (!hasFull_[i]) return false;
        return true;
    }
    // What the cache holds for each plain file planned with its file
    // system's digest: the rest of its key is taken now, of the very file the
    // walk saw, as it saw it (its change time the walk did not keep).
    void lookUpCache();
    // Reads the first `head` bytes of the members not read yet (cached).
    void readMissingHeads(std::vector<Part>& parts, std::int64_t head);
    // Keeps the fingerprints learnt of each member for later runs.
    void keepFingerprints();

    ContentRun& run_;
    const ContentReaderSettings& s_;
    const std::atomic<bool>& stop_;
    const std::atomic<bool>& ending_;
    Scratch& scratch_;
    const DiskLocks& locks_;
    std::vector<Member> members_;
    int open_ = 0;
    int nextClass_ = 0;
    // Fingerprints of each member (cached, or computed as it was read).
    std::vector<Hash128> head_, full_;
    std::vector<bool> hasHead_, hasFull_, headRead_, learnt_;
};

std::uint64_t RunClassifier::headKey(int i, const unsigned char* buf, std::int64_t n) {
    if (!s_.cache) return s_.hash(buf, static_cast<std::size_t>(n));
    head_[i] = xxh3Hash128(buf, static_cast<std::size_t>(n));
    hasHead_[i] = true;
    learnt_[i] = true;
    // A file no larger than its head was read whole.
    if (n == run_.size && !hasFull_[i]) {
        full_[i] = head_[i];
        hasFull_[i] = true;
    }
    return head_[i].lo;
}

void RunClassifier::byFull(const Part& part, std::vector<Part>& out) const {
    std::map<std::pair<std::uint64_t, std::uint64_t>, Part> by;
    for (int i : part) by[{full_[i].lo, full_[i].hi}].push_back(i);
    for (auto& [k, p] : by)
        if (p.size() >= 2) out.push_back(std::move(p));
}

void RunClassifier::readMissingHeads(std::vector<Part>& parts, std::int64_t head) {
    for (Part& p : parts) {
        Part live;
        for (int i : p) {
            if (!headRead_[i] && !readAt(i, scratch_.data() + i * head, head, 0)) continue;
            if (!headRead_[i] && !unchanged(i)) {
                fail(i);
                continue;
            }
            headRead_[i] = true;
            live.push_back(i);
            if (open_ > kMaxOpen) closeMember(i);
        }
        p = std::move(live);
    }
    std::erase_if(parts, [](const Part& p) { return p.size() < 2; });
}

void RunClassifier::lookUpCache() {
    for (std::size_t i = 0; i < run_.files.size(); ++i) {
        RunFile& f = run_.files[i];
        if (f.entry || f.key.fileSystem == 0) continue;
        struct stat st {};
        if (sys::stat(f.path.c_str(), &st) != 0 || !isTheFile(static_cast<int>(i), st)) continue;
        f.key.ino = static_cast<std::uint64_t>(st.st_ino);
        f.key.size = st.st_size;
        f.key.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        f.key.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        f.cacheable = true;
        if (const CachedHashes* c = s_.cache->find(f.key)) {
            f.cached = *c;
            f.hasCached = true;
        }
    }
}

void RunClassifier::keepFingerprints() {
    if (!s_.cache) return;
    for (std::size_t i = 0; i < run_.files.size(); ++i) {
        const RunFile& f = run_.files[i];
        if (!f.cacheable || !learnt_[i] || members_[i].failed || !hasHead_[i]) continue;
        CachedHashes h;
        h.head = head_[i];
        h.hasFull = hasFull_[i];
        if (h.hasFull) h.full = full_[i];
        s_.cache->put(f.key, h);
    }
}

bool RunClassifier::isTheFile(int i, const struct stat& st) const {
    const RunFile& f = run_.files[i];
    const Member& m = members_[i];
    if (!S_ISREG(st.st_mode) || st.st_size != run_.size) return false;
    // Only the very file the walk found is compared (an entry's copy is a
    // file of the comparison's own).
    if (!f.entry && (f.dev != 0 || f.ino != 0) &&
        (static_cast<std::uint64_t>(st.st_dev) != f.dev || static_cast<std::uint64_t>(st.st_ino) != f.ino))
        return false;
    // Unchanged since the walk saw it, or else since it was first opened.
    if (!f.entry && f.mtimeKnown) return st.st_mtim.tv_sec == f.mtimeSec && st.st_mtim.tv_nsec == f.mtimeNsec;
    if (m.opened)
        return st.st_dev == m.st.st_dev && st.st_ino == m.st.st_ino && st.st_mtim.tv_sec == m.st.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == m.st.st_mtim.tv_nsec;
    return true;
}

bool RunClassifier::ensureOpen(int i) {
    Member& m = members_[i];
    if (m.failed) return false;
    if (m.fd.valid()) return true;
    const RunFile& f = run_.files[i];
    if (f.entry) {
        if (!f.entry->ok) {
            m.failed = true;
            return false;
        }
        if (f.entry->inMemory) {
            m.opened = true;
            return true;
        }
    }
    const std::string& path = f.entry ? f.entry->file : f.path;
    // O_NONBLOCK so that a FIFO met under a file's name cannot hang the reading.
    m.fd = FileHandle::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (!m.fd.valid()) {
        m.failed = true;
        return false;
    }
    ++open_;
    // A file whose time the walk saw is checked once, after it was read
    // (unchanged() then proves it is the walk's file as it was): a file that
    // turns out to be equal to no other is never examined. Any other file,
    // and one opened again, is checked now.
    const bool later = !f.entry && f.mtimeKnown && !m.everOpened;
    m.everOpened = true;
    if (!later) {
        struct stat st {};
        if (sys::fstat(m.fd.get(), &st) != 0 || !isTheFile(i, st)) {
            fail(i);
            return false;
        }
        if (!m.opened) {
            m.st = st;
            m.opened = true;
        }
    }
    // O_NONBLOCK does not change how a regular file is read: it stays.
    if (run_.size >= kSequentialFrom) ::posix_fadvise(m.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

bool RunClassifier::readAt(int i, unsigned char* buf, std::int64_t n, std::int64_t at) {
    if (!ensureOpen(i)) return false;
    if (const EntryCopy* e = run_.files[i].entry; e && e->inMemory) {
        std::memcpy(buf, e->data.get() + at, static_cast<std::size_t>(n));
        return true;
    }
    // An entry's copy lives in the comparison's own folder: no disk to take turns at.
    const RunFile& f = run_.files[i];
    std::mutex* lock = nullptr;
    if (!f.entry) {
        auto it = locks_.find(f.dev);
        if (it != locks_.end()) lock = it->second.get();
    }
    if (readTakingTurns(members_[i].fd, buf, static_cast<std::size_t>(n), static_cast<off_t>(at), lock))
        return true;
    fail(i);
    return false;
}

bool RunClassifier::unchanged(int i) {
    if (!ensureOpen(i)) return false;
    if (const EntryCopy* e = run_.files[i].entry; e && e->inMemory) return true;
    struct stat now {};
    Member& m = members_[i];
    if (sys::fstat(m.fd.get(), &now) != 0 || !isTheFile(i, now)) return false;
    if (!m.opened) {
        m.st = now;
        m.opened = true;
    }
    return true;
}

void RunClassifier::byKey(const Part& part, const std::vector<std::uint64_t>& key, std::vector<Part>& out) {
    std::unordered_map<std::uint64_t, std::size_t> at;
    std::vector<Part> parts;
    for (int i : part) {
        auto [it, fresh] = at.try_emplace(key[i], parts.size());
        if (fresh) parts.emplace_back();
        parts[it->second].push_back(i);
    }
    for (auto& p : parts)
        if (p.size() >= 2) out.push_back(std::move(p));
}

template <class Slot>
void RunClassifier::byBytes(const Part& part, Slot slot, std::int64_t len, std::vector<Part>& out) {
    const std::size_t n = static_cast<std::size_t>(len);
    std::vector<Part> classes;
    if (part.size() == 2) {
        if (std::memcmp(slot(part[0]), slot(part[1]), n) == 0) out.push_back(part);
        return;
    }
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> byHash;
    for (int i : part) {
        std::vector<std::size_t>& same = byHash[s_.hash(slot(i), n)];
        bool placed = false;
        for (std::size_t c : same) {
            if (std::memcmp(slot(classes[c].front()), slot(i), n) == 0) {
                classes[c].push_back(i);
                placed = true;
                break;
            }
        }
        if (!placed) {
            same.push_back(classes.size());
            classes.push_back({i});
        }
    }
    for (auto& c : classes)
        if (c.size() >= 2) out.push_back(std::move(c));
}

bool RunClassifier::readInFull(const Part& part, std::vector<Part>& out) {
    const std::int64_t size = run_.size;
    const std::int64_t k = static_cast<std::int64_t>(part.size());
    std::int64_t chunk = std::clamp(s_.memoryBudget / k, kMinChunk, kMaxChunk);
    chunk = chunk >= size ? size : chunk / 4096 * 4096;
    const std::size_t need = static_cast<std::size_t>(k * chunk);
    if (scratch_.size() < need) scratch_.resize(need);
    std::unordered_map<int, std::int64_t> slotOf;
    for (std::int64_t p = 0; p < k; ++p) slotOf[part[static_cast<std::size_t>(p)]] = p;
    auto slot = [&](int i) { return scratch_.data() + slotOf[i] * chunk; };
    std::vector<Part> classes{part};
    const bool keepOpen = k <= kMaxOpen;
    // With fingerprints kept, each member's whole-file one is learnt as it
    // is read, for the members read to the end.
    using State = std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)>;
    std::unordered_map<int, State> states;
    if (s_.cache)
        for (int i : part) {
            if (hasFull_[i]) continue;  // known already: nothing to learn
            State st(XXH3_createState(), XXH3_freeState);
            if (st && XXH3_128bits_reset(st.get()) == XXH_OK) states.emplace(i, std::move(st));
        }
    for (std::int64_t off = 0; off < size && !classes.empty(); off += chunk) {
        if (stopped()) return false;
        const std::int64_t len = std::min(chunk, size - off);
        std::vector<Part> next;
        for (const Part& c : classes) {
            Part live;
            for (int i : c) {
                if (readAt(i, slot(i), len, off)) {
                    live.push_back(i);
                    if (auto st = states.find(i); st != states.end()) {
                        XXH3_128bits_update(st->second.get(), slot(i), static_cast<std::size_t>(len));
                        if (off + len == size && unchanged(i)) {
                            const XXH128_hash_t h = XXH3_128bits_digest(st->second.get());
                            full_[i] = {h.low64, h.high64};
                            hasFull_[i] = true;
                            learnt_[i] = true;
                        }
                    }
                }
                if (!keepOpen) closeMember(i);
            }
            if (live.size() >= 2) byBytes(live, slot, len, next);
        }
        classes = std::move(next);
        if (size > kMinChunk)
            run_.percent.store(static_cast<int>((off + len) * 100 / size), std::memory_order_relaxed);
    }
    for (Part& c : classes) {
        Part kept;
        for (int i : c)
            if (unchanged(i)) kept.push_back(i);
        if (kept.size() >= 2) out.push_back(std::move(kept));
    }
    for (int i : part) closeMember(i);
    return true;
}

void RunClassifier::assign(const std::vector<Part>& classes) {
    for (const Part& c : classes) {
        for (int i : c) run_.classOf[static_cast<std::size_t>(i)] = nextClass_;
        ++nextClass_;
    }
}

bool RunClassifier::classify() {
    const int n = static_cast<int>(run_.files.size());
    run_.classOf.assign(static_cast<std::size_t>(n), -1);
    head_.assign(static_cast<std::size_t>(n), Hash128{});
    full_ = head_;
    hasHead_.assign(static_cast<std::size_t>(n), false);
    hasFull_ = hasHead_;
    headRead_ = hasHead_;
    learnt_ = hasHead_;
    if (s_.cache) lookUpCache();
    for (int i = 0; i < n; ++i) {
        const RunFile& f = run_.files[i];
        if (!s_.cache || !f.hasCached) continue;
        head_[i] = f.cached.head;
        hasHead_[i] = true;
        full_[i] = f.cached.full;
        hasFull_[i] = f.cached.hasFull;
    }
    const bool ok = classifyMembers();
    if (ok) keepFingerprints();
    return ok;
}

bool RunClassifier::classifyMembers() {
    const int n = static_cast<int>(run_.files.size());
    const std::int64_t size = run_.size;
    const std::int64_t head = std::min(size, kHeadBytes);
    const bool whole = size <= kHeadBytes;
    // Small files: the first read holds all of each, so nothing is read twice.
    const bool keepHeads = whole && head * n <= s_.memoryBudget;
    if (keepHeads && scratch_.size() < static_cast<std::size_t>(head * n))
        scratch_.resize(static_cast<std::size_t>(head * n));
    std::vector<unsigned char> one(static_cast<std::size_t>(kHeadBytes));
    std::vector<std::uint64_t> key(static_cast<std::size_t>(n), 0);
    Part all;
    for (int i = 0; i < n; ++i) {
        if (stopped()) return false;
        // A cached first block places the file without reading it.
        if (hasHead_[i]) {
            key[i] = head_[i].lo;
            all.push_back(i);
            continue;
        }
        unsigned char* buf = keepHeads ? scratch_.data() + i * head : one.data();
        if (!readAt(i, buf, head, 0)) continue;
        headRead_[i] = true;
        key[i] = headKey(i, buf, head);
        if (keepHeads && !unchanged(i)) {
            fail(i);
            continue;
        }
        all.push_back(i);
        if (keepHeads || open_ > kMaxOpen) closeMember(i);
    }
    std::vector<Part> parts;
    byKey(all, key, parts);
    // Singletons are settled: their files need no more reading.
    {
        std::vector<bool> inPart(static_cast<std::size_t>(n), false);
        for (const Part& p : parts)
            for (int i : p) inPart[i] = true;
        for (int i = 0; i < n; ++i)
            if (!inPart[i]) closeMember(i);
    }
    // Trusted, equal cached whole-file fingerprints make a class unread.
    if (s_.trustCache) {
        std::vector<Part> rest, classes;
        for (Part& p : parts) {
            if (allFull(p))
                byFull(p, classes);
            else
                rest.push_back(std::move(p));
        }
        assign(classes);
        parts = std::move(rest);
    }
    if (keepHeads) {
        readMissingHeads(parts, head);
        std::vector<Part> classes;
        for (const Part& p : parts)
            byBytes(
                p, [&](int i) { return scratch_.data() + i * head; }, head, classes);
        assign(classes);
        return true;
    }
    // Members whose whole-file fingerprints differ need no more reading.
    {
        std::vector<Part> split;
        for (Part& p : parts) {
            if (allFull(p))
                byFull(p, split);
            else
                split.push_back(std::move(p));
        }
        parts = std::move(split);
    }
    if (size > kTailFrom) {
        std::vector<Part> tails;
        for (const Part& p : parts) {
            if (allFull(p)) {
                // Settled by their fingerprints up to the bytes: no tail to read.
                tails.push_back(p);
                continue;
            }
            Part live;
            for (int i : p) {
                if (stopped()) return false;
                if (!readAt(i, one.data(), kHeadBytes, size - kHeadBytes)) continue;
                key[i] = s_.hash(one.data(), static_cast<std::size_t>(kHeadBytes));
                live.push_back(i);
                if (open_ > kMaxOpen) closeMember(i);
            }
            std::vector<Part> split;
            byKey(live, key, split);
            for (int i : p) {
                bool kept = false;
                for (const Part& q : split) kept = kept || std::find(q.begin(), q.end(), i) != q.end();
                if (!kept) closeMember(i);
            }
            for (auto& q : split) tails.push_back(std::move(q));
        }
        parts = std::move(tails);
    }
    std::vector<Part> classes;
    for (const Part& p : parts) {
        if (!readInFull(p, classes)) return false;
    }
    assign(classes);
    return true;
}

}  // namespace

ContentReader::ContentReader(std::vector<std::unique_ptr<ContentRun>>& runs, ContentReaderSettings settings,
                             const std::atomic<bool>& stop, std::vector<std::unique_ptr<ArchiveJob>>* archives)
    : runs_(runs), archives_(archives), settings_(std::move(settings)), stop_(stop) {
    if (!settings_.hash) settings_.hash = xxh3Hash;
    std::map<std::uint64_t, Pool*> byDevice;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const std::uint64_t dev = runs_[r]->files.empty() ? 0 : runs_[r]->files.front().dev;
        Pool*& p = byDevice[dev];
        if (!p) {
            pools_.push_back(std::make_unique<Pool>());
            p = pools_.back().get();
        }
        p->runs.push_back(r);
    }
    // Every spinning disk a file or archive lives on gets its lock.
    auto addLock = [this](std::uint64_t dev) {
        if (dev == 0 || diskLocks_.count(dev) != 0) return;
        diskLocks_[dev] = isRotationalDevice(static_cast<dev_t>(dev)) ? std::make_unique<std::mutex>() : nullptr;
    };
    for (const auto& run : runs_)
        for (const RunFile& f : run->files)
            if (!f.entry) addLock(f.dev);
    if (archives_)
        for (const auto& a : *archives_) addLock(a->dev);
    for (auto it = diskLocks_.begin(); it != diskLocks_.end();)
        it = it->second ? std::next(it) : diskLocks_.erase(it);
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    for (auto& [dev, pool] : byDevice) {
        int threads = settings_.threadsPerDevice;
        if (threads <= 0) threads = static_cast<int>(std::min(hw, 8u));
        threads = std::min<int>(threads, static_cast<int>(pool->runs.size()));
        for (int t = 0; t < threads; ++t) threads_.emplace_back([this, p = pool] { work(*p); });
    }
}

ContentReader::~ContentReader() {
    ending_.store(true, std::memory_order_relaxed);
    for (auto& t : threads_) t.join();
}

void ContentReader::work(Pool& pool) {
    Scratch scratch;
    for (;;) {
        if (ending_.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed)) return;
        const std::size_t i = pool.next.fetch_add(1);
        if (i >= pool.runs.size()) return;
        ContentRun& run = *runs_[pool.runs[i]];
        try {
            bool ready = true;
            for (std::size_t a : run.archives) ready = ready && awaitArchive(a);
            RunClassifier c(run, settings_, stop_, ending_, scratch, diskLocks_);
            if (!ready || !c.classify()) run.classOf.assign(run.files.size(), -1);
        } catch (...) {
            // Out of memory or the like: this run's files are equal to none.
            run.classOf.assign(run.files.size(), -1);
        }
        // Entry copies serve their run only.
        for (RunFile& f : run.files)
            if (f.entry) f.entry->release();
        {
            std::lock_guard lock(mutex_);
            run.done.store(true, std::memory_order_release);
        }
        doneCv_.notify_all();
    }
}

bool ContentReader::awaitArchive(std::size_t a) {
    if (!archives_ || a >= archives_->size()) return false;
    ArchiveJob& job = *(*archives_)[a];
    int expected = 0;
    if (job.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        try {
            readArchive(job);
        } catch (...) {
            // Out of memory or the like: what was not read stays unread.
        }
        for (auto& e : job.entries)
            if (!e->ok && !e->failed && !stop_.load(std::memory_order_relaxed)) e->failed = true;
        {
            std::lock_guard lock(mutex_);
            job.state.store(2, std::memory_order_release);
        }
        doneCv_.notify_all();
        return !stop_.load(std::memory_order_relaxed);
    }
    std::unique_lock lock(mutex_);
    while (job.state.load(std::memory_order_acquire) != 2) {
        if (stop_.load(std::memory_order_relaxed) || ending_.load(std::memory_order_relaxed)) return false;
        doneCv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

void ContentReader::readArchive(ArchiveJob& job) {
    std::unordered_map<std::string_view, EntryCopy*> byPath;
    for (auto& e : job.entries)
        if (!e->failed) byPath.emplace(e->entryPath, e.get());
    if (byPath.empty()) return;
    std::unordered_map<const EntryCopy*, bool> met;
    // From a spinning disk the archive is first read into the page cache
    // in turn with the other threads; the pass then finds it there.
    if (auto it = diskLocks_.find(job.dev); it != diskLocks_.end()) {
        FileHandle f = FileHandle::open(job.archivePath, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (f.valid() && sys::fstat(f.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            std::vector<unsigned char> piece(static_cast<std::size_t>(std::min<off_t>(st.st_size, 1 << 20)));
            for (off_t at = 0; at < st.st_size && !stop_.load(std::memory_order_relaxed);) {
                const std::size_t n = static_cast<std::size_t>(std::min<off_t>(st.st_size - at, 1 << 20));
                if (!readTakingTurns(f, piece.data(), n, at, it->second.get())) break;
                at += static_cast<off_t>(n);
            }
        }
    }
    TArchivePass pass(job.archivePath);
    auto failCopy = [](EntryCopy& e) {
        e.release();
        e.failed = true;
    };
    constexpr std::size_t kReadPiece = std::size_t{1} << 20;
    while (pass.ok() && !stop_.load(std::memory_order_relaxed) && !ending_.load(std::memory_order_relaxed) &&
           pass.next(&stop_)) {
        auto hit = byPath.find(pass.entryPath());
        if (hit == byPath.end()) continue;
        EntryCopy& e = *hit->second;
        if (!met.emplace(&e, true).second) {
            // Two entries of one path: which one the record means is unknown.
            failCopy(e);
            continue;
        }
        if (e.failed) continue;
        if (pass.headerSize() >= 0 && pass.headerSize() != e.size) {
            failCopy(e);
            continue;
        }
        if (e.inMemory) {
            e.data.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(std::max<std::int64_t>(e.size, 1))]);
            bool ok = e.data != nullptr;
            for (std::int64_t got = 0; ok && got < e.size;) {
                if (stop_.load(std::memory_order_relaxed)) return;
                const std::int64_t n = pass.read(
                    e.data.get() + got, std::min(kReadPiece, static_cast<std::size_t>(e.size - got)));
                if (n <= 0) ok = false;
                got += n;
            }
            unsigned char extra;
            if (ok && pass.read(&extra, 1) != 0) ok = false;  // longer than the walk saw
            if (!ok) {
                failCopy(e);
                continue;
            }
            e.ok = true;
        } else {
            std::string path;
            ExtractLimit limit;
            limit.maxBytes = std::min(settings_.maxCopyBytes, e.size);
            const ExtractOutcome out = pass.extractTo(
                settings_.copyFolder, "p" + std::to_string(copyCounter_.fetch_add(1) + 1), limit, path, &stop_);
            struct stat st {};
            if (out != ExtractOutcome::Written || sys::stat(path.c_str(), &st) != 0 || st.st_size != e.size) {
                if (!path.empty()) deleteFileForced(path);
                if (stop_.load(std::memory_order_relaxed)) return;
                failCopy(e);
                continue;
            }
            e.file = path;
            e.ok = true;
        }
    }
    job.passes = pass.passes();
    // Entries the pass never met are failed by the caller (unless stopped).
}

bool ContentReader::waitFor(std::size_t r, int ms) {
    if (r >= runs_.size()) return false;
    ContentRun& run = *runs_[r];
    if (run.done.load(std::memory_order_acquire)) return true;
    std::unique_lock lock(mutex_);
    return doneCv_.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return run.done.load(std::memory_order_acquire); });
}

}  // namespace pgr
