#include "core/disks/folder_sizes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/platform/file.h"

namespace pgr {

namespace {

struct FileKey {
    std::uint64_t dev, ino;
    bool operator==(const FileKey&) const = default;
};
struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const {
        return std::hash<std::uint64_t>()(k.ino * 0x9E3779B97F4A7C15ull ^ k.dev);
    }
};

// Each queued folder keeps its parent's descriptor open until it is opened
// itself; a parent is closed once every subfolder of it has been opened.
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

void storeMax(std::atomic<std::int64_t>& a, std::int64_t v) {
    std::int64_t cur = a.load(std::memory_order_relaxed);
    while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

void addTo(FolderTotals& t, const FolderTotals& v) {
    t.apparent += v.apparent;
    t.allocated += v.allocated;
    t.files += v.files;
    t.folders += v.folders;
    t.newestNs = std::max(t.newestNs, v.newestNs);
}

// The folders from the root down to n.
void chainOf(const FolderNode* n, std::vector<const FolderNode*>& out) {
    out.clear();
    for (; n; n = n->parent()) out.push_back(n);
    std::reverse(out.begin(), out.end());
}

// true when a's path sorts before b's (byte order of the names, a folder
// before what lies below it).
bool pathLess(const FolderNode* a, const FolderNode* b) {
    thread_local std::vector<const FolderNode*> ca, cb;
    chainOf(a, ca);
    chainOf(b, cb);
    const std::size_t n = std::min(ca.size(), cb.size());
    for (std::size_t i = 0; i < n; ++i)
        if (ca[i] != cb[i]) return ca[i]->name() < cb[i]->name();
    return ca.size() < cb.size();
}

}  // namespace

std::string FolderNode::path() const {
    std::string p = parent_ ? parent_->path() : std::string();
    p += name_;
    if (p.empty() || p.back() != '/') p.push_back('/');
    return p;
}

int FolderNode::depth() const {
    int d = 0;
    for (const FolderNode* n = parent_; n; n = n->parent_) ++d;
    return d;
}

FolderTotals FolderNode::totals() const {
    FolderTotals t;
    t.apparent = apparent_.load(std::memory_order_relaxed);
    t.allocated = allocated_.load(std::memory_order_relaxed);
    t.files = fileCount_.load(std::memory_order_relaxed);
    t.folders = folders_.load(std::memory_order_relaxed);
    t.newestNs = newestNs_.load(std::memory_order_relaxed);
    return t;
}

void FolderNode::add(const FolderTotals& t) {
    apparent_.fetch_add(t.apparent, std::memory_order_relaxed);
    allocated_.fetch_add(t.allocated, std::memory_order_relaxed);
    fileCount_.fetch_add(t.files, std::memory_order_relaxed);
    folders_.fetch_add(t.folders, std::memory_order_relaxed);
    storeMax(newestNs_, t.newestNs);
}

struct TFolderSizes::Job {
    FolderNode* node = nullptr;
    std::shared_ptr<FileHandle> parentDir;  // null for the root
    FileHandle opened;                      // the root, opened by run()
    EntryStat seen;                         // the folder as its parent's listing (or run()) saw it
};

// The files with more than one name met so far, each with the folder it is
// counted in: the first of its folders in path order, so every walk of an
// unchanged tree puts it in the same place. Also, when mounts are crossed,
// the folders entered, so one shown by two mounts is walked once.
struct TFolderSizes::LinkTable {
    static constexpr std::size_t kShards = 64;
    struct Owner {
        FolderNode* folder;
        FolderTotals amounts;
    };
    struct Shard {
        std::mutex m;
        std::unordered_map<FileKey, Owner, FileKeyHash> files;
        std::unordered_set<FileKey, FileKeyHash> folders;
    };
    Shard shards[kShards];
    Shard& of(const FileKey& k) { return shards[FileKeyHash()(k) % kShards]; }
};

TFolderSizes::TFolderSizes(std::string root, FolderSizeOptions options)
    : rootPath_(std::move(root)), options_(options), links_(std::make_unique<LinkTable>()) {
    if (options_.threads <= 0)
        options_.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    options_.threads = std::clamp(options_.threads, 1, 64);
}

TFolderSizes::~TFolderSizes() = default;

std::vector<const FolderNode*> TFolderSizes::unreadableFolders() const {
    std::lock_guard lock(errorsMutex_);
    return errors_;
}

bool TFolderSizes::run() {
    raiseDescriptorLimit();
    DirReader reader;
    if (!reader.open(AT_FDCWD, rootPath_.c_str())) {
        rootError_ = reader.error();
        return false;
    }
    Job job;
    if (!statEntryAt(reader.fd(), "", job.seen)) {
        rootError_ = errno;
        return false;
    }
    rootDev_ = job.seen.dev;
    mountIds_ = job.seen.hasMountId;
    rootMount_ = job.seen.mountId;
    (void)firstVisit(job.seen);
    std::string name = rootPath_;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    rootNode_ = std::make_unique<FolderNode>(nullptr, std::move(name));
    job.node = rootNode_.get();
    job.opened = reader.releaseHandle();
    rootPtr_.store(rootNode_.get(), std::memory_order_release);
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(job));
    }
    {
        std::vector<std::jthread> threads;
        for (int i = 1; i < options_.threads; ++i) threads.emplace_back([this] { work(); });
        work();
    }
    // After a stop the folders never opened stay as they are: not listed.
    queue_.clear();
    return !stopped();
}

void TFolderSizes::work() {
    DirReader reader;
    Job job;
    while (take(job)) {
        try {
            process(job, reader);
        } catch (...) {
            // Out of memory: the walk ends as stopped with what it has.
            stop();
        }
        job = Job();
        finished();
    }
}

bool TFolderSizes::take(Job& job) {
    std::unique_lock lock(queueMutex_);
    queueCv_.wait(lock, [&] { return stopped() || !queue_.empty() || busy_ == 0; });
    if (stopped() || queue_.empty()) {
        queueCv_.notify_all();
        return false;
    }
    job = std::move(queue_.back());
    queue_.pop_back();
    ++busy_;
    return true;
}

void TFolderSizes::finished() {
    std::lock_guard lock(queueMutex_);
    --busy_;
    if (busy_ == 0 && queue_.empty()) queueCv_.notify_all();
    // A stop is seen by the waiting threads at their next wake-up.
    if (stopped()) queueCv_.notify_all();
}

void TFolderSizes::push(std::vector<Job>& jobs) {
    if (jobs.empty()) return;
    {
        std::lock_guard lock(queueMutex_);
        // The first subfolder is taken first.
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) queue_.push_back(std::move(*it));
    }
    if (jobs.size() == 1)
        queueCv_.notify_one();
    else
        queueCv_.notify_all();
}

bool TFolderSizes::sameMount(const EntryStat& st) const {
    if (mountIds_ && st.hasMountId) return st.mountId == rootMount_;
    return st.dev == rootDev_;
}

bool TFolderSizes::firstVisit(const EntryStat& st) {
    if (!options_.crossMounts) return true;  // no folder can be reached twice
    const FileKey k{st.dev, st.ino};
    auto& shard = links_->of(k);
    std::lock_guard lock(shard.m);
    return shard.folders.insert(k).second;
}

void TFolderSizes::unreadable(FolderNode* n, int err) {
    n->error_ = err != 0 ? err : EIO;
    unreadable_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(errorsMutex_);
    errors_.push_back(n);
}

// Opens the job's folder into reader; false (the folder marked unreadable)
// when it cannot be, or it is no longer the folder on the root's mount that
// the listing saw.
bool TFolderSizes::openFolder(Job& job, DirReader& reader) {
    if (job.opened.valid()) {
        reader.adopt(std::move(job.opened));
        return true;
    }
    const int parentFd = job.parentDir->get();
    const char* name = job.node->name().c_str();
    bool ok;
    if (options_.crossMounts) {
        ok = reader.open(parentFd, name, true);
    } else {
        ok = reader.openPlainChild(parentFd, name);
        if (!ok && reader.error() == ENOSYS) {
            // No openat2: opened without following a link, then checked to
            // be on the root's mount still.
            ok = reader.open(parentFd, name, true);
            EntryStat now;
            if (ok && (!statEntryAt(reader.fd(), "", now) || !sameMount(now))) {
                reader.close();
                unreadable(job.node, EXDEV);
                return false;
            }
        }
    }
    job.parentDir.reset();
    if (!ok) unreadable(job.node, reader.error());
    return ok;
}

void TFolderSizes::process(Job& job, DirReader& reader) {
    FolderNode* n = job.node;
    n->dev_ = job.seen.dev;
    n->ino_ = job.seen.ino;
    FolderTotals local;
    if (options_.folderEntries) {
        local.apparent = job.seen.size;
        local.allocated = job.seen.blocks * 512;
    }
    local.newestNs = job.seen.mtimeNs;
    std::vector<Job> jobs;
    if (openFolder(job, reader)) {
        foldersRead_.fetch_add(1, std::memory_order_relaxed);
        const std::size_t kept = static_cast<std::size_t>(std::max(options_.keptFiles, 0));
        DirEntry de;
        EntryStat st;
        while (reader.next(de)) {
            if (stopped()) break;
            // The kernel gives the name NUL-terminated in the reader's buffer.
            if (!statEntryAt(reader.fd(), de.name.data(), st)) continue;  // gone meanwhile
            if (S_ISDIR(st.mode)) {
                if (!options_.subfolders || (options_.skipHiddenFolders && de.name.front() == '.')) continue;
                if (!options_.crossMounts && !sameMount(st)) {
                    mountsSkipped_.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                if (!firstVisit(st)) continue;
                n->children_.push_back(std::make_unique<FolderNode>(n, std::string(de.name)));
                Job child;
                child.node = n->children_.back().get();
                child.seen = st;
                jobs.push_back(std::move(child));
                continue;
            }
            const FolderTotals f{st.size, st.blocks * 512, 1, 0, st.mtimeNs};
            if (st.nlink > 1)
                countLink(n, st, f, local);
            else
                addTo(local, f);
            if (kept > 0 && (n->files_.size() < kept || f.apparent > n->files_.back().apparent)) {
                if (n->files_.size() == kept) n->files_.pop_back();
                FolderFile file{std::string(de.name), f.apparent, f.allocated};
                auto at = std::upper_bound(n->files_.begin(), n->files_.end(), file.apparent,
                                           [](std::int64_t v, const FolderFile& x) { return v > x.apparent; });
                n->files_.insert(at, std::move(file));
            }
        }
        if (reader.error() != 0) unreadable(n, reader.error());
    }
    local.folders = static_cast<std::int64_t>(n->children_.size());
    for (FolderNode* a = n; a; a = a->parent_) a->add(local);
    n->listed_.store(true, std::memory_order_release);
    if (jobs.empty()) {
        reader.close();
        return;
    }
    auto dir = std::make_shared<FileHandle>(reader.releaseHandle());
    for (Job& j : jobs) j.parentDir = dir;
    push(jobs);
}

void TFolderSizes::countLink(FolderNode* folder, const EntryStat& st, const FolderTotals& amounts,
                             FolderTotals& local) {
    local.newestNs = std::max(local.newestNs, amounts.newestNs);
    const FileKey k{st.dev, st.ino};
    auto& shard = links_->of(k);
    FolderNode* before = nullptr;
    {
        std::lock_guard lock(shard.m);
        auto [it, inserted] = shard.files.try_emplace(k, LinkTable::Owner{folder, amounts});
        if (!inserted) {
            if (it->second.folder == folder || !pathLess(folder, it->second.folder)) return;
            before = it->second.folder;
            it->second.folder = folder;
        }
    }
    addTo(local, FolderTotals{amounts.apparent, amounts.allocated, amounts.files, 0, 0});
    if (before == nullptr) return;
    // It moves to a folder earlier in path order: taken out of where it was.
    const FolderTotals minus{-amounts.apparent, -amounts.allocated, -amounts.files, 0, 0};
    for (FolderNode* a = before; a; a = a->parent_) a->add(minus);
}

std::int64_t folderSize(const std::string& folder, bool recursive, const std::atomic<bool>* stop) {
    FolderSizeOptions o;
    o.subfolders = recursive;
    o.skipHiddenFolders = true;
    o.folderEntries = false;
    o.stop = stop;
    TFolderSizes walk(folder, o);
    walk.run();
    const FolderNode* root = walk.root();
    return root ? root->totals().apparent : -1;
}

}  // namespace pgr
