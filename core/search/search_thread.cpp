#include "core/search/search_thread.h"

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <optional>

#include "core/platform/slots.h"
#include "core/search/found_rec.h"
#include "core/search/thread_handler.h"

namespace pgr {

namespace {
constexpr std::size_t kListWriteBehind = std::size_t{1} << 20;
}  // namespace

TSearchThread::TSearchThread(TWorkerContext& func, int index, bool foreground, std::vector<TDirlistEntry> group,
                             std::uint16_t recSize)
    : func_(func),
      index_(index),
      foreground_(foreground),
      group_(std::move(group)),
      walker_(func.walkSettings(), foreground, func.archives()),
      list_(std::make_unique<TVLM>(func.settings().ItemsInMem, recSize, func.settings().tempPath)) {
    // Beside each hit, the identity of its file (device, inode, size, time).
    if (!list_->enableSide(kFileIdSize))
        throw SysError(list_->lastErrno(), "create spill file", func.settings().tempPath);
    // Hits past the block are written a buffer at a time, not one by one.
    list_->setWriteBehind(kListWriteBehind);
    walker_.setSink(this);
    const int walkThreads = func.settings().walkThreads > 0 ? func.settings().walkThreads : defaultWalkThreads();
    if (!foreground_ && walkThreads > 1) parallel_ = std::make_unique<TParallelWalk>(walker_, walkThreads);
}

TSearchThread::~TSearchThread() {
    if (thread_.joinable()) {
        stopSearch();
        thread_.join();
    }
}

void TSearchThread::walkOnThreads(int threads, PumpFn pump, std::function<void()> wake) {
    if (!foreground_ || threads < 2 || !pump) return;
    parallel_ = std::make_unique<TParallelWalk>(walker_, threads);
    pump_ = std::move(pump);
    wake_ = std::move(wake);
}

void TSearchThread::start(TMyThreadHandler* coordinator, int limit) {
    coordinator_ = coordinator;
    limit_ = limit;
    thread_ = std::jthread([this] { execute(); });
}

void TSearchThread::join() {
    if (thread_.joinable()) thread_.join();
}

void TSearchThread::walkGroup() {
    if (stopped()) return;
    running_.store(true, std::memory_order_release);
    finished_.store(false, std::memory_order_release);
    walker_.resetCounters();
    if (parallel_ && pump_) {
        std::atomic<bool> ended{false};
        std::exception_ptr failure;
        {
            std::jthread walk([this, &ended, &failure] {
                try {
                    parallel_->walk(group_);
                } catch (...) {
                    failure = std::current_exception();
                    parallel_->stop();
                }
                ended.store(true, std::memory_order_release);
                if (wake_) wake_();
            });
            while (!ended.load(std::memory_order_acquire)) pump_(false);
        }
        pump_(true);
        // The walk's failure is this thread's, as it would be without the pump.
        if (failure) std::rethrow_exception(failure);
        return;
    }
    if (parallel_) {
        parallel_->walk(group_);
        return;
    }
    for (const TDirlistEntry& e : group_) {
        if (stopped()) break;
        walker_.walk(e);
    }
    walker_.forgetKeptStats();
}

void TSearchThread::execute() {
    if (foreground_) {
        // Errors reach runSingle, which ends Go; the counters are still added
        // so that what was walked is not misstated.
        struct End {
            TSearchThread& t;
            ~End() {
                t.addCounters();
                t.finished_.store(true, std::memory_order_release);
                t.running_.store(false, std::memory_order_release);
            }
        } end{*this};
        walkGroup();
        endList();
        return;
    }
    try {
        TSlotSemaphore sem(kSearchSemaphoreName, limit_, func_.semaphoreFolder());
        TSlotGuard slot(sem, stop_);
        if (slot.held()) walkGroup();
    } catch (const std::exception& e) {
        // The run ends with the error; the worker still counts what it walked.
        reportFailure(e);
    } catch (...) {
        reportFailure(std::runtime_error("unknown error"));
    }
    endList();
    try {
        addCounters();
    } catch (const std::exception& e) {
        reportFailure(e);
    }
    finished_.store(true, std::memory_order_release);
    running_.store(false, std::memory_order_release);
    if (coordinator_) coordinator_->workerEnded();
}

void TSearchThread::finishList() {
    if (!list_ || list_->flushWrites()) return;
    const int err = list_->lastErrno() != 0 ? list_->lastErrno() : EIO;
    // The hits that never reached the file are gone with the full disk: the
    // list keeps what it could store, and finish says why the rest is missing.
    list_->discardUnwritten();
    func_.listWriteFailed(err);
}

void TSearchThread::endList() {
    if (!stream_) {
        finishList();
        return;
    }
    if (stream_->groupEnded(static_cast<std::size_t>(index_), [this] { finishList(); })) return;
    // The front end could not take what the groups after this one found:
    // the search ends, as when it refuses a record found.
    func_.listWriteFailed(EIO);
    if (coordinator_)
        coordinator_->stopAll();
    else
        stopSearch();
}

void TSearchThread::stopSearch() {
    stop_.store(true, std::memory_order_relaxed);
    running_.store(false, std::memory_order_release);
    walker_.stop();
    if (parallel_) parallel_->stop();
}

void TSearchThread::addCounters() {
    if (countersAdded_) return;
    countersAdded_ = true;
    func_.addCounters(counters(), foreground_);
}

bool TSearchThread::addRecord(const void* rec, const TFileId* id) {
    if (!list_) return false;
    if (list_->addItem(rec, id)) return true;
    const int err = list_->lastErrno() != 0 ? list_->lastErrno() : EIO;
    func_.listWriteFailed(err);
    // Every further hit would be lost as well: end the whole search now and
    // show what was kept.
    if (coordinator_)
        coordinator_->stopAll();
    else
        stopSearch();
    return false;
}

bool TSearchThread::addFound(std::string_view folder, const TDirEntryRec& entry, std::string_view wholeName,
                             const struct stat* st, std::string_view wholeEntryPath) {
    const TFoundFileRec rec = makeFoundRec(folder, entry, wholeName, wholeEntryPath);
    const auto store = [&] {
        if (!st) return addRecord(&rec);
        const TFileId id = fileIdOf(*st);
        return addRecord(&rec, &id);
    };
    if (!stream_) return store();
    if (stream_->put(static_cast<std::size_t>(index_), rec, store)) return true;
    if (coordinator_)
        coordinator_->stopAll();
    else
        stopSearch();
    return false;
}

bool TSearchThread::folderEntered(std::string_view folder) {
    if (stopped()) return true;
    currentFolder_.assign(folder);
    if (const std::int64_t now = walker_.now(); now >= nextShownNs_) {
        nextShownNs_ = now + TmySearch::kProgressIntervalNs;
        std::lock_guard lock(shownLock_);
        shownFolder_.assign(folder);
        shownSeq_.fetch_add(1, std::memory_order_release);
    }
    // On the walk's threads the pump shows the progress.
    if (foreground_ && !pump_) func_.progressTick();
    return true;
}

std::string TSearchThread::folderShown() const {
    std::lock_guard lock(shownLock_);
    return shownFolder_;
}

void TSearchThread::setKindSink(std::shared_ptr<WalkSink> sink) {
    kind_ = std::move(sink);
    // The walker asks which tests there are when it is given its sink.
    walker_.setSink(this);
}

bool TSearchThread::testsNames() const {
    if (kind_ && kind_->testsEntries()) return !func_.quick() || kind_->testsNames();
    return true;
}

bool TSearchThread::nameMatches(std::string_view name) const {
    if (kind_ && kind_->testsEntries()) {
        if (!func_.quick() && !func_.passesExtName(name)) return false;
        return !kind_->testsNames() || kind_->nameMatches(name);
    }
    return func_.quick() ? func_.passesQuickName(name) : func_.passesExtName(name);
}

bool TSearchThread::accepts(const TDirEntryRec& e) const {
    if (stopped()) return false;
    if (kind_ && kind_->testsEntries()) return kind_->accepts(e);
    // The request's masks have judged the name already.
    return func_.quick() || func_.passesExt(e);
}

bool TSearchThread::found(std::string_view folder, const TDirEntryRec& e, const ArchiveSource* archive,
                          const FoundInfo& info) {
    if (kind_) return kind_->found(folder, e, archive, info);
    // The walker has counted the entry (and its size, unless it is a folder)
    // before calling here. An entry that passed the filter is stored even when
    // a stop arrives meanwhile, so the counters and the list agree.
    addFound(folder, e, info.wholeName(), info.st, info.entryPath);
    func_.reportFoundRow(folder, e);
    if (foreground_ && !pump_) func_.progressTick();
    return true;
}

bool TSearchThread::failed(std::string_view path, const char* op, int err) {
    // A folder that cannot be opened or read is counted and skipped; an entry
    // that vanished and a link back up are no unreadable folders.
    const std::string_view what(op);
    if (what == "entry") func_.archiveEntryUnreadable();
    if (what != "loop" && !path.empty() && path.back() == '/') func_.folderUnreadable(path, err);
    return true;
}

bool TSearchThread::progress(const TmySearch&) {
    // About every 0.1 s: enough for Stop to be seen even while nothing is found.
    func_.processEvents();
    return true;
}

void TSearchThread::reportFailure(const std::exception& e) {
    func_.workerFailed(std::string("worker ") + std::to_string(index_ + 1) + ": " + e.what());
    // The list would miss what the failed walk had still to find: the whole
    // search ends.
    if (coordinator_)
        coordinator_->stopAll();
    else
        stopSearch();
}

}  // namespace pgr
