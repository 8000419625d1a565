#include "core/search/parallel_walk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <exception>
#include <thread>
#include <utility>

#include "core/platform/dir_reader.h"
#include "core/platform/file.h"

namespace pgr {

namespace {

// One found entry as a folder keeps it until its turn, followed by its whole
// name, for an entry inside an archive by its whole record, and then by the
// entry's whole inner path when its block had to cut it. A plain
// entry's record is made again from the fields kept here (the walker's
// record holds nothing else), so an entry costs its name, not a record.
#pragma pack(push, 1)
struct HeldEntry {
    std::uint8_t kind;  // one of the kinds below
    std::uint8_t hasStat;
    std::uint16_t nameLen;  // bytes of the whole name that follow
    std::int64_t size;
    double modified;
    std::uint32_t attributes;
    std::uint32_t entryPathLen;  // bytes of the whole inner path, after the record; 0 when the block's is whole
    std::uint32_t unused = 0;    // keeps st on an 8-byte boundary
    struct stat st;  // the walk's stat of the file (of the archive, for an entry in one)
};
#pragma pack(pop)
static_assert(offsetof(HeldEntry, st) % alignof(struct stat) == 0);
constexpr std::uint8_t kPlainEntry = 0;
constexpr std::uint8_t kWholeRecord = 1;  // a TDirEntryRec follows the name
// Stands for the folder's next archive: its entries are reported in its place.
constexpr std::uint8_t kArchiveMark = 2;

// Each thread may hold a descriptor for every folder on its path and for the
// parents of the folders waiting in its deque: ask for as many as allowed.
void raiseDescriptorLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit rl{};
        if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
            rl.rlim_cur = rl.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
    });
}

}  // namespace

// One folder of the walk. Written by the thread that reads it until `done`;
// afterwards only the report reads it (and frees it once its subtree has
// been reported).
struct TParallelWalk::Node {
    Node* parent = nullptr;
    // Its place in the report: below its parent, after the jobs of its
    // parent with a lower index (the folder's archives first, then its
    // subfolders in the order listed); roots are numbered in their order.
    int depth = 0;
    std::size_t index = 0;
    std::string path;          // with a final "/"
    std::size_t nameAt = 0;    // where its own name starts in path
    std::uint64_t listedIno = 0;
    bool listedAsFolder = false;  // its parent's listing gave a real folder, not a link
    bool recurse = true;
    int queuedIn = -1;         // the worker whose deque it was put in
    std::atomic<bool> taken{false};
    // Its identity, read when a loop test needs it. Several threads may read
    // it at once; they store the same values.
    std::atomic<bool> known{false};
    std::atomic<std::uint64_t> dev{0}, ino{0};
    FileHandle dir;  // open while folders of its subtree are still to be read
    // 1 for itself plus one per subfolder whose subtree is not read yet.
    std::atomic<int> outstanding{1};
    std::atomic<bool> done{false};
    bool entered = false;
    std::vector<unsigned char> found;  // HeldEntry records
    struct Error {
        std::string path;
        const char* op;
        int err;
    };
    std::vector<Error> errors;
    std::vector<std::unique_ptr<Node>> children;
    // The archives met in the folder, listed as jobs of their own (their
    // folder's descriptor stays open until they are), in the order met.
    std::vector<std::unique_ptr<Node>> archives;
    // For an archive job: the archive's name and stat in its folder (path
    // is the folder's).
    bool isArchive = false;
    std::string archiveName;
    struct stat archiveStat {};
};

namespace {

// A folder's place in the report as the indexes from its root down to it:
// one place comes before another when its indexes do, a folder before
// those below it. Read while the folder's deque is locked, as the folder
// (and so everything above it) stays until it has been taken.
void placeOf(const TParallelWalk::Node* n, std::vector<std::size_t>& out) {
    out.clear();
    for (; n; n = n->parent) out.push_back(n->index);
    std::reverse(out.begin(), out.end());
}

}  // namespace

// A walk thread's own walker reports here: the primary sink's tests are
// asked on this thread, what is found, failed or deferred is kept in the
// folder being read until its turn comes.
class TParallelWalk::ThreadSink final : public WalkSink {
  public:
    ThreadSink(const TmySearch& primary, Worker& w) : primary_(primary), w_(w) {}
    bool testsNames() const override { return primary_.sink().testsNames(); }
    bool testsEntries() const override { return primary_.sink().testsEntries(); }
    bool nameMatches(std::string_view name) const override { return primary_.sink().nameMatches(name); }
    bool accepts(const TDirEntryRec& e) const override { return primary_.sink().accepts(e); }
    void entryExamined(std::string_view folder, std::string_view name) override {
        primary_.sink().entryExamined(folder, name);
    }
    bool found(std::string_view, const TDirEntryRec& e, const ArchiveSource*, const FoundInfo& info) override;
    bool failed(std::string_view path, const char* op, int err) override;
    // Archives are listed off the folder's critical path, by whichever
    // thread takes them; their entries keep their place in the report.
    bool deferArchive(std::string_view name, const struct stat& st) override;

  private:
    const TmySearch& primary_;
    Worker& w_;
};

struct TParallelWalk::Worker {
    Worker(const TmySearch& primary)
        : walker(primary.settings(), false, primary.archives()), sink(primary, *this), opener(256) {}
    TmySearch walker;
    ThreadSink sink;
    DirReader opener;
    std::mutex dequeMutex;
    std::deque<Node*> deque;  // back: added last
    Node* node = nullptr;     // the folder being read
    std::string subdirs;
    std::string name;
    int index = 0;
};

bool TParallelWalk::ThreadSink::found(std::string_view, const TDirEntryRec& e, const ArchiveSource*,
                                      const FoundInfo& info) {
    HeldEntry h;
    h.kind = e.inArchive ? kWholeRecord : kPlainEntry;
    h.hasStat = info.st != nullptr;
    h.nameLen = static_cast<std::uint16_t>(info.name.size());
    h.entryPathLen = static_cast<std::uint32_t>(info.entryPath.size());
    h.size = e.size;
    h.modified = e.modified;
    h.attributes = e.attributes;
    if (info.st)
        h.st = *info.st;
    else
        std::memset(&h.st, 0, sizeof h.st);
    auto& out = w_.node->found;
    const auto* p = reinterpret_cast<const unsigned char*>(&h);
    out.insert(out.end(), p, p + sizeof h);
    out.insert(out.end(), info.name.begin(), info.name.end());
    if (h.kind == kWholeRecord) {
        const auto* r = reinterpret_cast<const unsigned char*>(&e);
        out.insert(out.end(), r, r + sizeof e);
    }
    out.insert(out.end(), info.entryPath.begin(), info.entryPath.end());
    return true;
}

bool TParallelWalk::ThreadSink::failed(std::string_view path, const char* op, int err) {
    w_.node->errors.push_back(Node::Error{std::string(path), op, err});
    return true;
}

bool TParallelWalk::ThreadSink::deferArchive(std::string_view name, const struct stat& st) {
    Node* folder = w_.node;
    auto job = std::make_unique<Node>();
    job->isArchive = true;
    job->parent = folder;
    job->depth = folder->depth + 1;
    job->index = folder->archives.size();
    job->path = folder->path;
    job->archiveName.assign(name);
    job->archiveStat = st;
    HeldEntry mark{};
    mark.kind = kArchiveMark;
    const auto* p = reinterpret_cast<const unsigned char*>(&mark);
    folder->found.insert(folder->found.end(), p, p + sizeof mark);
    folder->archives.push_back(std::move(job));
    return true;
}

TParallelWalk::TParallelWalk(TmySearch& primary, int threads, std::size_t windowBytes)
    : primary_(primary), windowBytes_(windowBytes) {
    const int n = std::clamp(threads, 1, 64);
    for (int i = 0; i < n; ++i) {
        workers_.push_back(std::make_unique<Worker>(primary));
        workers_.back()->index = i;
    }
}

TParallelWalk::~TParallelWalk() = default;

void TParallelWalk::stop() {
    stop_.store(true);
    for (auto& w : workers_) w->walker.stop();
    wakeIdle();
}

WalkCounters TParallelWalk::counters() const {
    WalkCounters sum;
    for (const auto& w : workers_) {
        const WalkCounters c = w->walker.counters();
        sum.found += c.found;
        sum.totalSize += c.totalSize;
        sum.examined += c.examined;
        sum.folders += c.folders;
        sum.fifth += c.fifth;
    }
    return sum;
}

void TParallelWalk::wakeIdle() {
    if (idle_.load() == 0) return;
    {
        // Taken so that a thread checking its wait condition either sees
        // the change or is already waiting when the notification comes.
        std::lock_guard lock(idleMutex_);
    }
    idleCv_.notify_all();
}

bool TParallelWalk::walk(const std::vector<TDirlistEntry>& roots) {
    if (stopped()) return false;
    raiseDescriptorLimit();
    // The primary's sink as it is now: which tests it has is asked here.
    for (auto& w : workers_) w->walker.setSink(&w->sink);
    roots_.clear();
    cursor_.clear();
    nextRoot_ = 0;
    for (const TDirlistEntry& r : roots) {
        auto n = std::make_unique<Node>();
        n->path = r.path;
        if (n->path.empty() || n->path.back() != '/') n->path.push_back('/');
        n->recurse = r.subfolders;
        n->index = roots_.size();
        roots_.push_back(std::move(n));
    }
    pending_.store(static_cast<std::int64_t>(roots_.size()));
    {
        Worker& w0 = *workers_[0];
        std::lock_guard lock(w0.dequeMutex);
        for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) {
            (*it)->queuedIn = 0;
            w0.deque.push_back(it->get());
        }
        queued_.store(static_cast<std::int64_t>(roots_.size()));
    }

    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < workers_.size(); ++i)
            threads.emplace_back([this, i] { run(*workers_[i]); });
        run(*workers_[0]);
    }  // joined

    // Folders never read (after a stop) report nothing; everything read is
    // reported in its place.
    for (auto& w : workers_) w->deque.clear();
    {
        std::lock_guard lock(reportMutex_);
        advance(true);
    }
    roots_.clear();
    cursor_.clear();
    for (auto& w : workers_) w->walker.forgetKeptStats();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return !stopped();
}

void TParallelWalk::run(Worker& w) {
    for (;;) {
        if (stopped()) return;
        if (Node* n = take(w)) {
            try {
                process(w, n);
            } catch (...) {
                // Out of memory, or a sink that failed: the walk ends, reports
                // what it has, and then fails the same way.
                w.node = nullptr;
                {
                    std::lock_guard lock(failureMutex_);
                    if (!failure_) failure_ = std::current_exception();
                }
                stop();
            }
            continue;
        }
        std::unique_lock lock(idleMutex_);
        idle_.fetch_add(1);
        idleCv_.wait(lock, [&] {
            if (stopped() || pending_.load() == 0) return true;
            if (overHardLimit()) return awaitedWaiting();
            return queued_.load() > 0;
        });
        idle_.fetch_sub(1);
        if (stopped() || pending_.load() == 0) return;
    }
}

void TParallelWalk::setAwaited(Node* n) {
    std::lock_guard lock(awaitMutex_);
    awaited_ = n;
}

bool TParallelWalk::awaitedWaiting() {
    std::lock_guard lock(awaitMutex_);
    return awaited_ != nullptr && !awaited_->taken.load();
}

TParallelWalk::Node* TParallelWalk::takeAwaited() {
    std::lock_guard lock(awaitMutex_);
    Node* n = awaited_;
    if (n == nullptr || n->taken.load() || n->queuedIn < 0) return nullptr;
    Worker& owner = *workers_[static_cast<std::size_t>(n->queuedIn)];
    std::lock_guard dequeLock(owner.dequeMutex);
    auto it = std::find(owner.deque.begin(), owner.deque.end(), n);
    if (it == owner.deque.end()) return nullptr;
    owner.deque.erase(it);
    n->taken.store(true);
    queued_.fetch_sub(1);
    return n;
}

// A deque keeps its folders in report order, the first at the back: a thread
// adds the subfolders of the folder it took from its back, and those come
// before everything else in it; a stolen folder's subfolders go into an
// empty deque. So the first folder to be reported of all the queued ones is
// the first of the deques' backs. Each deque is looked at under its own lock
// only; the one chosen is taken if it is still at its deque's back.
TParallelWalk::Node* TParallelWalk::takeFirstInReport() {
    thread_local std::vector<std::size_t> place, best;
    Worker* from = nullptr;
    Node* chosen = nullptr;
    for (auto& w : workers_) {
        std::lock_guard lock(w->dequeMutex);
        if (w->deque.empty()) continue;
        placeOf(w->deque.back(), place);
        if (from && !std::lexicographical_compare(place.begin(), place.end(), best.begin(), best.end())) continue;
        best.swap(place);
        from = w.get();
        chosen = w->deque.back();
    }
    if (!from) return nullptr;
    std::lock_guard lock(from->dequeMutex);
    if (from->deque.empty() || from->deque.back() != chosen) return nullptr;
    from->deque.pop_back();
    chosen->taken.store(true);
    queued_.fetch_sub(1);
    return chosen;
}

TParallelWalk::Node* TParallelWalk::take(Worker& w) {
    if (overWindow()) {
        // The report lags behind: the threads read the folders it comes to
        // next, so what they find is soon let go of; far past the window,
        // only the folder it waits for.
        return overHardLimit() ? takeAwaited() : takeFirstInReport();
    }
    {
        std::lock_guard lock(w.dequeMutex);
        if (!w.deque.empty()) {
            Node* n = w.deque.back();
            w.deque.pop_back();
            n->taken.store(true);
            queued_.fetch_sub(1);
            return n;
        }
    }
    if (queued_.load() == 0) return nullptr;
    const std::size_t count = workers_.size();
    for (std::size_t k = 1; k < count; ++k) {
        Worker& other = *workers_[(static_cast<std::size_t>(w.index) + k) % count];
        std::lock_guard lock(other.dequeMutex);
        if (other.deque.empty()) continue;
        Node* n = other.deque.front();
        other.deque.pop_front();
        n->taken.store(true);
        queued_.fetch_sub(1);
        return n;
    }
    return nullptr;
}

void TParallelWalk::push(Worker& w, std::vector<std::unique_ptr<Node>>& children) {
    if (children.empty()) return;
    {
        std::lock_guard lock(w.dequeMutex);
        // The first subfolder goes last, so this thread reads it next: each
        // thread goes depth first, as the report does.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            (*it)->queuedIn = w.index;
            w.deque.push_back(it->get());
        }
    }
    queued_.fetch_add(static_cast<std::int64_t>(children.size()));
    wakeIdle();
}

bool TParallelWalk::listedOnPath(const Node* from, std::uint64_t listedIno) const {
    for (const Node* a = from; a; a = a->parent)
        if (a->listedIno == listedIno || (a->known.load(std::memory_order_acquire) && a->ino.load() == listedIno))
            return true;
    return false;
}

bool TParallelWalk::onPath(const Node* from, std::uint64_t dev, std::uint64_t ino) const {
    for (const Node* c = from; c; c = c->parent) {
        Node* a = const_cast<Node*>(c);
        if (!a->known.load(std::memory_order_acquire)) {
            // Every folder above one being read is still open.
            struct stat st {};
            if (!a->dir.valid() || sys::fstat(a->dir.get(), &st) != 0) continue;
            a->dev.store(static_cast<std::uint64_t>(st.st_dev));
            a->ino.store(static_cast<std::uint64_t>(st.st_ino));
            a->known.store(true, std::memory_order_release);
        }
        if (a->dev.load() == dev && a->ino.load() == ino) return true;
    }
    return false;
}

// Opens the folder and decides whether it is entered: false when it is not
// (it could not be opened, or it leads back to a folder above it).
bool TParallelWalk::openNode(Worker& w, Node* n, FileHandle& dir) {
    TmySearch& walker = w.walker;
    auto failed = [&](const char* op, int err) {
        walker.countFolder();
        n->entered = true;
        n->errors.push_back(Node::Error{n->path, op, err});
        return false;
    };
    DirReader& r = w.opener;
    if (n->parent == nullptr) {
        if (!r.open(AT_FDCWD, n->path.c_str())) return failed("open", r.error());
        struct stat st {};
        if (sys::fstat(r.fd(), &st) != 0) {
            const int err = errno;
            r.close();
            return failed("stat", err);
        }
        n->dev.store(static_cast<std::uint64_t>(st.st_dev));
        n->ino.store(static_cast<std::uint64_t>(st.st_ino));
        n->known.store(true, std::memory_order_release);
        n->listedIno = static_cast<std::uint64_t>(st.st_ino);
    } else {
        const int parentFd = n->parent->dir.get();
        w.name.assign(n->path, n->nameAt, n->path.size() - n->nameAt - 1);
        const bool plain = r.openPlainChild(parentFd, w.name.c_str());
        if (!plain && !openListedChild(r, parentFd, w.name.c_str(), n->listedAsFolder))
            return failed("open", r.error());
        if (!plain || listedOnPath(n->parent, n->listedIno)) {
            struct stat st {};
            if (sys::fstat(r.fd(), &st) != 0) {
                const int err = errno;
                r.close();
                return failed("stat", err);
            }
            if (onPath(n->parent, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino))) {
                // A link (or a bind mount) back to a folder being walked.
                r.close();
                n->errors.push_back(Node::Error{n->path, "loop", ELOOP});
                return false;
            }
            n->dev.store(static_cast<std::uint64_t>(st.st_dev));
            n->ino.store(static_cast<std::uint64_t>(st.st_ino));
            n->known.store(true, std::memory_order_release);
        }
    }
    walker.countFolder();
    n->entered = true;
    dir = r.releaseHandle();
    return true;
}

void TParallelWalk::process(Worker& w, Node* n) {
    w.node = n;
    if (n->isArchive) {
        if (!stopped()) w.walker.listArchive(n->parent->dir.get(), n->path, n->archiveName, n->archiveStat);
        w.node = nullptr;
        held_.fetch_add(n->found.size());
        release(n);
        n->done.store(true, std::memory_order_release);
        tryReport();
        if (pending_.fetch_sub(1) == 1) wakeIdle();
        return;
    }
    FileHandle dir;
    if (!stopped() && openNode(w, n, dir)) {
        w.subdirs.clear();
        const bool ok = w.walker.scanFolder(dir, n->path, n->recurse ? &w.subdirs : nullptr);
        if (ok && n->recurse) {
            const std::string& names = w.subdirs;
            for (std::size_t off = 0; off < names.size();) {
                std::uint64_t listedIno;
                std::memcpy(&listedIno, names.data() + off, sizeof listedIno);
                const bool listedAsFolder = names[off + sizeof listedIno] == kListedFolder;
                const char* name = names.c_str() + off + sizeof listedIno + 1;
                const std::size_t len = std::strlen(name);
                off += sizeof listedIno + 1 + len + 1;
                auto child = std::make_unique<Node>();
                child->path.reserve(n->path.size() + len + 1);
                child->path.append(n->path).append(name, len).push_back('/');
                if (w.walker.excludesSubtree(child->path)) continue;
                child->parent = n;
                child->depth = n->depth + 1;
                child->index = n->archives.size() + n->children.size();
                child->nameAt = n->path.size();
                child->listedIno = listedIno;
                child->listedAsFolder = listedAsFolder;
                child->recurse = true;
                n->children.push_back(std::move(child));
            }
        }
    }
    w.node = nullptr;
    held_.fetch_add(n->found.size());
    const std::size_t jobs = n->children.size() + n->archives.size();
    if (jobs > 0) {
        n->dir = std::move(dir);
        n->outstanding.store(1 + static_cast<int>(jobs));
        pending_.fetch_add(static_cast<std::int64_t>(jobs));
        // The archives last: this thread lists the first of them next, as it
        // comes before the subfolders in the report.
        push(w, n->children);
        push(w, n->archives);
    }
    dir = FileHandle();
    // Its own share of its subtree is read; the descriptors of folders whose
    // subtree is read now are closed on the way up.
    release(n);
    n->done.store(true, std::memory_order_release);
    tryReport();
    if (pending_.fetch_sub(1) == 1) wakeIdle();
}

void TParallelWalk::release(Node* n) {
    while (n != nullptr && n->outstanding.fetch_sub(1) == 1) {
        n->dir = FileHandle();
        n = n->parent;
    }
}

void TParallelWalk::tryReport() {
    reportWanted_.store(true);
    while (reportWanted_.load()) {
        std::unique_lock lock(reportMutex_, std::try_to_lock);
        // The thread holding the report sees the request when it lets go.
        if (!lock.owns_lock()) return;
        reportWanted_.store(false);
        if (advance(false)) wakeIdle();
    }
}

void TParallelWalk::reportFound(const Node& n, const unsigned char*& p) {
    HeldEntry h;
    std::memcpy(&h, p, sizeof h);
    p += sizeof h;
    FoundInfo info;
    info.st = h.hasStat ? &h.st : nullptr;
    info.name = std::string_view(reinterpret_cast<const char*>(p), h.nameLen);
    p += h.nameLen;
    TDirEntryRec* rec = &reportRec_;
    TDirEntryRec whole;
    if (h.kind == kWholeRecord) {
        std::memcpy(&whole, p, sizeof whole);
        p += sizeof whole;
        rec = &whole;
        info.nameCut = info.name.size() >= sizeof whole.name;
    } else {
        // Only the bytes the last name left beyond this one are cleared, as
        // the walker does with its record.
        const std::size_t len = std::min(info.name.size(), sizeof rec->name - 1);
        if (info.name.size() < sizeof rec->name) {
            rec->name[0] = static_cast<unsigned char>(len);
            std::memcpy(rec->name + 1, info.name.data(), len);
            if (reportNameLen_ > len) std::memset(rec->name + 1 + len, 0, reportNameLen_ - len);
        } else {
            info.nameCut = !rec->setName(info.name);
        }
        reportNameLen_ = len;
        rec->size = h.size;
        rec->modified = h.modified;
        rec->attributes = h.attributes;
    }
    info.entryPath = std::string_view(reinterpret_cast<const char*>(p), h.entryPathLen);
    p += h.entryPathLen;
    if (!primary_.sink().found(n.path, *rec, nullptr, info)) stop();
}

bool TParallelWalk::report(Cursor& c, bool force) {
    Node& n = *c.node;
    if (!c.started) {
        c.started = true;
        WalkSink& sink = primary_.sink();
        if (n.entered && !sink.folderEntered(n.path)) stop();
        for (const auto& e : n.errors)
            if (!sink.failed(e.path, e.op, e.err)) stop();
    }
    const unsigned char* base = n.found.data();
    while (c.pos < n.found.size()) {
        const unsigned char* p = base + c.pos;
        HeldEntry h;
        std::memcpy(&h, p, sizeof h);
        if (h.kind != kArchiveMark) {
            reportFound(n, p);
            c.pos = static_cast<std::size_t>(p - base);
            continue;
        }
        std::unique_ptr<Node>& job = n.archives[c.nextArchive];
        if (!force && !job->done.load(std::memory_order_acquire)) {
            setAwaited(job.get());
            return false;
        }
        // An archive's entries that could not be read are told in its place.
        for (const auto& e : job->errors)
            if (!primary_.sink().failed(e.path, e.op, e.err)) stop();
        const unsigned char* q = job->found.data();
        const unsigned char* end = q + job->found.size();
        while (q < end) reportFound(*job, q);
        held_.fetch_sub(job->found.size());
        job.reset();
        ++c.nextArchive;
        c.pos += sizeof h;
    }
    held_.fetch_sub(n.found.size());
    std::vector<unsigned char>().swap(n.found);
    std::vector<Node::Error>().swap(n.errors);
    return true;
}

// Reports every folder whose turn has come; with force (the threads have
// ended), every folder read at all. true when anything was reported.
bool TParallelWalk::advance(bool force) {
    bool any = false;
    // Nobody may look at the awaited folder while folders are freed below.
    setAwaited(nullptr);
    for (;;) {
        if (cursor_.empty()) {
            if (nextRoot_ == roots_.size()) return any;
            cursor_.push_back(Cursor{roots_[nextRoot_++].get()});
        }
        Cursor& c = cursor_.back();
        if (!c.reported) {
            if (!force && !c.node->done.load(std::memory_order_acquire)) {
                setAwaited(c.node);
                return any;
            }
            any = true;
            if (!report(c, force)) return any;
            c.reported = true;
        }
        if (c.nextChild < c.node->children.size()) {
            Node* child = c.node->children[c.nextChild++].get();
            cursor_.push_back(Cursor{child});
            continue;
        }
        // Its whole subtree is reported (and so read): it goes.
        cursor_.pop_back();
        if (cursor_.empty())
            roots_[nextRoot_ - 1].reset();
        else
            cursor_.back().node->children[cursor_.back().nextChild - 1].reset();
    }
}

}  // namespace pgr
