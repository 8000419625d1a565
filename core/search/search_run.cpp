#include "core/search/search_run.h"

#include <cerrno>

#include "core/platform/process_limits.h"
#include "core/platform/text.h"
#include "core/search/thread_handler.h"

namespace pgr {

SearchRun::SearchRun(FuncKind kind, const FuncEnv& env, bool quick, const TExtPar& ext, const TEasyPar& easy)
    : kind_(kind), env_(env), quick_(quick) {
    if (quick_)
        quickTest_ = std::make_unique<TQuickEntryTest>(easy);
    else
        extTest_ = std::make_unique<TExtEntryTest>(ext);
}

SearchRun::~SearchRun() {
    stopRequested_.store(true, std::memory_order_relaxed);
    // The coordinator never waits for the main thread, so waiting for it here
    // cannot hang; a done it posted finds the run gone and is dropped.
    alive_.reset();
    coordinator_.reset();
    workers_.clear();
    single_.reset();
    stream_.reset();
}

bool SearchRun::passesExt(const TDirEntryRec& e) const {
    if (!extTest_) return false;
    EntryFacts f;
    f.name = e.getName();
    f.size = e.size;
    f.date = e.modified;
    f.attributes = e.attributes;
    return extTest_->passesRest(f);
}

// ---- progress

void SearchRun::letGoOfProgress() {
    if (coordinator_ && !threadsEnded_) {
        stop();
        coordinator_->join();
        threadsEnded_ = true;
    } else if (singleWalking_) {
        stop();
    }
    progress_ = nullptr;
}

void SearchRun::progressTick() {
    if (!single_ || !progress_ || !env_.options.optShowProgress) return;
    const WalkCounters c = single_->counters();
    const std::int64_t t = resultCount();
    const ProgressThinner::Shown s =
        tickThinner_.tick(c.found, c.folders, t, kind_ == FuncKind::Same || kind_ == FuncKind::Text);
    if (s.found) progress_->setFoundCount(c.found);
    if (s.folders) progress_->setFolderCount(c.folders);
    if (s.text) progress_->setFoundText(t);
    const std::uint64_t seq = single_->folderShownSeq();
    const bool newFolder = seq != folderSeqShown_;
    if (newFolder) {
        folderSeqShown_ = seq;
        progress_->setFolder(single_->folderShown());
    }
    if (s.any() || newFolder) env_.host.processEvents();
}

void SearchRun::reportFoundRow(std::string_view folder, const TDirEntryRec& e) {
    if (!progress_ || !env_.options.optShowFoundFiles) return;
    if (kind_ != FuncKind::Find && kind_ != FuncKind::Text) return;
    // The window shows the first rows only; later ones cost nothing.
    if (rowsHanded_.load(std::memory_order_relaxed) >= kShownFoundRows) return;
    if (rowsHanded_.fetch_add(1, std::memory_order_relaxed) >= kShownFoundRows) return;
    std::string_view inner;
    if (e.inArchive) inner = getShortString(e.archiveEntry, 255);
    progress_->addFoundRow(e.getName(), folder, inner, e.inArchive != 0, e.size);
}

// ---- counters and failures

TFuncCounters SearchRun::counters() const {
    std::lock_guard lock(countersLock_);
    return counters_;
}

void SearchRun::setFoundCounters(std::int64_t found, std::int64_t totalSize) {
    std::lock_guard lock(countersLock_);
    counters_.found = found;
    counters_.totalSize = totalSize;
}

void SearchRun::resetCounters() {
    std::lock_guard lock(countersLock_);
    counters_ = TFuncCounters{};
}

void SearchRun::addCounters(const WalkCounters& c, bool foreground) {
    std::lock_guard lock(countersLock_);
    if (foreground) {
        counters_.found = c.found;
        counters_.totalSize = c.totalSize;
        counters_.examined = c.examined;
        counters_.folders = c.folders;
        counters_.fifth = c.fifth;
    } else {
        counters_.found += c.found;
        counters_.totalSize += c.totalSize;
        counters_.examined += c.examined;
        counters_.folders += c.folders;
        counters_.fifth += c.fifth;
    }
}

void SearchRun::folderUnreadable(std::string_view path, int err) {
    std::lock_guard lock(unreadableLock_);
    ++unreadableCount_;
    if (isResourceError(err) && resourceFailure_.err == 0) resourceFailure_ = UnreadableFolder{std::string(path), err};
    if (unreadable_.size() < kKeptUnreadable) unreadable_.push_back(UnreadableFolder{std::string(path), err});
}

UnreadableFolder SearchRun::resourceFailure() const {
    std::lock_guard lock(unreadableLock_);
    return resourceFailure_;
}

std::int64_t SearchRun::unreadableFolderCount() const {
    std::lock_guard lock(unreadableLock_);
    return unreadableCount_;
}

std::vector<UnreadableFolder> SearchRun::unreadableFolders() const {
    std::lock_guard lock(unreadableLock_);
    return unreadable_;
}

void SearchRun::listWriteFailed(int err) {
    int none = 0;
    listError_.compare_exchange_strong(none, err != 0 ? err : EIO, std::memory_order_relaxed);
    stopRequested_.store(true, std::memory_order_relaxed);
}

void SearchRun::workerFailed(std::string_view what) {
    {
        std::lock_guard lock(errorLock_);
        if (workerError_.empty()) workerError_.assign(what.empty() ? std::string_view("unknown error") : what);
    }
    // The worker that failed ends the other workers itself (it knows its
    // coordinator); the run's outcome says why.
    stopRequested_.store(true, std::memory_order_relaxed);
}

std::string SearchRun::workerError() const {
    std::lock_guard lock(errorLock_);
    return workerError_;
}

std::int64_t SearchRun::stop() {
    stopRequested_.store(true, std::memory_order_relaxed);
    // What the lists hold after a stop stays there; the group being written
    // still hands on what its walk reports.
    if (stream_) stream_->stop();
    if (single_) {
        single_->stopSearch();
        return single_->counters().found;
    }
    if (threaded_) {
        if (coordinator_) {
            coordinator_->stopAll();
            return coordinator_->lastFoundShown();
        }
        for (auto& w : workers_) w->stopSearch();
        return 0;
    }
    return counters().found;
}

std::int64_t SearchRun::lastFoundShown() const {
    return coordinator_ ? coordinator_->lastFoundShown() : -1;
}

// ---- workers

void SearchRun::makeSingle(std::vector<TDirlistEntry> group, std::uint16_t recSize) {
    single_ = std::make_unique<TSearchThread>(*this, 0, true, std::move(group), recSize);
    stream_.reset();
    if (!recordSink_) return;
    stream_ = std::make_unique<RecordStream>(recordSink_, 1);
    stream_->setList(0, single_->list());
    single_->setStream(stream_.get());
}

std::unique_ptr<TVLM> SearchRun::walkSingle() {
    struct FreeWorker {
        SearchRun& run;
        ~FreeWorker() {
            run.singleWalking_ = false;
            run.single_.reset();
        }
    } freeWorker{*this};
    if (!single_) return nullptr;
    if (stopRequested()) single_->stopSearch();
    singleWalking_ = true;
    single_->execute();
    singleWalking_ = false;
    return single_->takeList();
}

int SearchRun::usePlan(WorkPlan plan) {
    groups_ = std::move(plan.groups);
    perDisk_ = plan.perDisk;
    return static_cast<int>(groups_.size());
}

void SearchRun::createThreads() {
    workers_.clear();
    for (std::size_t i = 0; i < groups_.size(); ++i)
        workers_.push_back(std::make_unique<TSearchThread>(*this, static_cast<int>(i), false, groups_[i], kFoundRecSize));
    stream_.reset();
    if (!recordSink_) return;
    stream_ = std::make_unique<RecordStream>(recordSink_, workers_.size());
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        stream_->setList(i, workers_[i]->list());
        workers_[i]->setStream(stream_.get());
    }
}

void SearchRun::startThreaded(int limit, DoneFn done) {
    done_ = std::move(done);
    if (stopRequested())
        for (auto& w : workers_) w->stopSearch();
    coordinator_ = std::make_unique<TMyThreadHandler>(*this, std::move(workers_), limit);
    workers_.clear();
}

void SearchRun::joinThreads() {
    if (coordinator_) coordinator_->join();
    threadsEnded_ = true;
}

void SearchRun::postThreadedDone(std::unique_ptr<TVLM> combined, int combineError) {
    auto box = std::make_shared<std::unique_ptr<TVLM>>(std::move(combined));
    std::weak_ptr<int> alive = aliveWeak_;
    env_.view.postToMainThread([this, alive, box, combineError] {
        if (!alive.lock()) return;
        if (done_) done_(std::move(*box), combineError);
    });
}

}  // namespace pgr
