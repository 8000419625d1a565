#include "core/search/thread_handler.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>

#include "core/search/search_run.h"

namespace pgr {

namespace {
constexpr std::size_t kCombineWriteBehind = std::size_t{1} << 20;
}  // namespace

TMyThreadHandler::TMyThreadHandler(SearchRun& run, std::vector<std::unique_ptr<TSearchThread>> workers,
                                   int limit)
    : run_(run),
      limit_(limit < 1 ? 1 : limit),
      workers_(std::move(workers)),
      ended_(static_cast<std::ptrdiff_t>(workers_.size())),
      thread_([this] { execute(stop_.get_token()); }) {}

TMyThreadHandler::~TMyThreadHandler() {
    try {
        stopAll();
    } catch (...) {
    }
    join();
}

void TMyThreadHandler::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TMyThreadHandler::postError(std::string text) {
    // Message boxes belong to the main thread; the host outlives the function.
    Host* host = &run_.env().host;
    run_.env().view.postToMainThread([host, text = std::move(text)] { host->errorBox(text); });
}

namespace {
std::atomic<int> gHeldBack{0};
}  // namespace

int TMyThreadHandler::workersHeldBack() {
    return gHeldBack.load(std::memory_order_acquire);
}

void TMyThreadHandler::pause(std::stop_token& stop, int ms, const std::function<bool()>& done) {
    std::unique_lock lock(waitMutex_);
    waitCv_.wait_for(lock, stop, std::chrono::milliseconds(ms), done);
}

void TMyThreadHandler::workerEnded() {
    {
        // Taken so that the coordinator either sees the count or is waiting.
        std::lock_guard lock(waitMutex_);
        endedCount_.fetch_add(1, std::memory_order_relaxed);
        ended_.count_down();
    }
    waitCv_.notify_all();
}

void TMyThreadHandler::stopAll() {
    // Wakes the coordinator from any wait.
    stop_.request_stop();
    std::lock_guard lock(workersMutex_);
    // A stop that comes after the vector is cleared finds no worker here.
    for (auto& w : workers_) w->stopSearch();
}

void TMyThreadHandler::refreshProgress() {
    ProgressSink* p = run_.progress();
    if (!p || !run_.env().options.optShowProgress || stopped()) return;
    std::int64_t found = 0, folders = 0;
    for (auto& w : workers_) {
        const WalkCounters c = w->counters();
        found += c.found;
        folders += c.folders;
    }
    const ProgressThinner::Shown s = thinner_.refresh(found, folders, p->lastFoundCountShown() == 0);
    if (s.found) p->setFoundCount(found);
    if (s.folders) p->setFolderCount(folders);
    // The folder of the first worker that entered a new one since the last refresh.
    folderSeqs_.resize(workers_.size(), 0);
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        const std::uint64_t seq = workers_[i]->folderShownSeq();
        if (seq == folderSeqs_[i]) continue;
        folderSeqs_[i] = seq;
        p->setFolder(workers_[i]->folderShown());
        break;
    }
}

void TMyThreadHandler::execute(std::stop_token stop) {
    std::size_t started = 0;
    try {
        if (ProgressSink* p = run_.progress(); p && run_.env().options.optShowProgress) {
            p->setFoundCount(0);
            p->setFolderCount(0);
            p->setProgress(0);
        }
        // The workers start in group order, each as soon as fewer than the
        // limit are under way, so the groups are walked (and their lists
        // become final) in the order of the list, and no started worker
        // waits for long on a slot this run holds itself.
        for (; started < workers_.size() && !stop.stop_requested(); ++started) {
            const auto room = [this, started] {
                return started - endedCount_.load(std::memory_order_relaxed) < static_cast<std::size_t>(limit_);
            };
            if (!room()) {
                gHeldBack.fetch_add(1, std::memory_order_acq_rel);
                while (!room() && !stop.stop_requested()) {
                    refreshProgress();
                    pause(stop, 50, room);
                }
                gHeldBack.fetch_sub(1, std::memory_order_acq_rel);
                if (stop.stop_requested()) break;
            }
            workers_[started]->setRunning();
            workers_[started]->start(this, limit_);
        }
        // A worker never started ends here.
        for (std::size_t i = started; i < workers_.size(); ++i) workerEnded();
        while (!ended_.try_wait() && !stop.stop_requested()) {
            refreshProgress();
            pause(stop, 50, [this] { return ended_.try_wait(); });
        }
        // A stopped worker ends at its walk's next check.
        for (auto& w : workers_) w->join();
        refreshProgress();
    } catch (const std::exception& e) {
        postError(std::string("ThreadHandler.Execute: ") + e.what());
        for (auto& w : workers_) w->join();
    }
    finishAll();
}

bool TMyThreadHandler::combineLists(std::unique_ptr<TVLM>& out, int& err) {
    err = 0;
    if (workers_.empty()) return false;
    out = workers_[0]->takeList();
    if (!out || workers_.size() == 1) return out != nullptr;
    std::vector<TVLM*> sources;
    for (std::size_t i = 1; i < workers_.size(); ++i) sources.push_back(workers_[i]->list());
    // Appended records are buffered and written a buffer at a time; the last
    // ones are written here so a full disk is still reported.
    out->setWriteBehind(kCombineWriteBehind);
    if (appendLists(*out, sources, run_.progress()) && out->flushWrites()) return true;
    out->discardUnwritten();
    err = out->lastErrno();
    if (err == 0)
        for (TVLM* s : sources)
            if (s && s->lastErrno() != 0) err = s->lastErrno();
    if (err == 0) err = EIO;
    return false;
}

void TMyThreadHandler::finishAll() {
    std::unique_ptr<TVLM> combined;
    int err = 0;
    try {
        if (stopped() && run_.funcKind() == FuncKind::Same) {
            // A stopped duplicate search keeps only worker 0's candidates.
            if (!workers_.empty()) combined = workers_[0]->takeList();
        } else {
            if (ProgressSink* p = run_.progress()) p->setStatus("Combining found files...");
            combineLists(combined, err);
        }
    } catch (const std::exception& e) {
        postError(std::string("ThreadHandler.Execute: ") + e.what());
    }
    {
        std::lock_guard lock(workersMutex_);
        workers_.clear();
    }
    finished_.store(true, std::memory_order_release);
    // The last thing this thread does with the function.
    run_.postThreadedDone(std::move(combined), err);
}

}  // namespace pgr
