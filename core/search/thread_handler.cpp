#include "core/search/thread_handler.h"

#include <cerrno>
#include <chrono>

#include "core/search/func.h"

namespace pgr {

namespace {
constexpr std::size_t kCombineWriteBehind = std::size_t{1} << 20;
}  // namespace

TMyThreadHandler::TMyThreadHandler(TFunc& func, std::vector<std::unique_ptr<TSearchThread>> workers,
                                   int limit)
    : func_(func), limit_(limit < 1 ? 1 : limit), workers_(std::move(workers)) {
    thread_ = std::thread([this] { execute(); });
}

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
    Host* host = &func_.env().host;
    func_.env().view.postToMainThread([host, text = std::move(text)] { host->errorBox(text); });
}

void TMyThreadHandler::pause(int ms) {
    std::unique_lock lock(sleepMutex_);
    sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void TMyThreadHandler::pauseUntilWorkerEnds(int ms) {
    std::unique_lock lock(sleepMutex_);
    sleepCv_.wait_for(lock, std::chrono::milliseconds(ms),
                      [this] { return stop_.load() || endedWorkers_ != endedSeen_; });
    endedSeen_ = endedWorkers_;
}

void TMyThreadHandler::workerEnded() {
    {
        std::lock_guard lock(sleepMutex_);
        ++endedWorkers_;
    }
    sleepCv_.notify_all();
}

void TMyThreadHandler::stopAll() {
    stopping_.store(true);
    stop_.store(true);
    {
        std::lock_guard lock(workersMutex_);
        for (auto& w : workers_) w->stopSearch();
    }
    {
        // Taking the lock orders the flag before a sleeper's check of it.
        std::lock_guard lock(sleepMutex_);
    }
    sleepCv_.notify_all();
    stopping_.store(false);
}

void TMyThreadHandler::refreshProgress() {
    ProgressSink* p = func_.progress();
    if (!p || !func_.env().options.optShowProgress || stopped()) return;
    std::int64_t found = 0, folders = 0;
    for (auto& w : workers_) {
        const WalkCounters c = w->counters();
        found += c.found;
        folders += c.folders;
    }
    if (found != lastFound_.load(std::memory_order_relaxed) &&
        (refreshShows(found) || p->lastFoundCountShown() == 0)) {
        lastFound_.store(found, std::memory_order_relaxed);
        p->setFoundCount(found);
    }
    if (folders != lastFolders_.load(std::memory_order_relaxed) && refreshShows(folders)) {
        lastFolders_.store(folders, std::memory_order_relaxed);
        p->setFolderCount(folders);
    }
}

void TMyThreadHandler::execute() {
    try {
        if (ProgressSink* p = func_.progress(); p && func_.env().options.optShowProgress) {
            p->setFoundCount(0);
            p->setFolderCount(0);
            p->setProgress(0);
        }
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            workers_[i]->setRunning();
            workers_[i]->start(this, limit_);
            if (i + 1 < workers_.size()) pause(100);
        }
        auto anyRunning = [this] {
            for (auto& w : workers_)
                if (w->running()) return true;
            return false;
        };
        while (anyRunning() && !stopped()) {
            refreshProgress();
            pauseUntilWorkerEnds(50);
        }
        while (stopping_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    if (appendLists(*out, sources, func_.progress()) && out->flushWrites()) return true;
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
        if (stopped() && func_.funcKind() == FuncKind::Same) {
            // A stopped duplicate search keeps only worker 0's candidates.
            if (!workers_.empty()) combined = workers_[0]->takeList();
        } else {
            if (ProgressSink* p = func_.progress()) p->setStatus("Combining found files...");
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
    func_.postThreadedDone(std::move(combined), err);
}

}  // namespace pgr
