#pragma once
// The coordinator of a threaded run: starts the workers in order, at most
// `limit` of them under way at once, shows
// their summed progress every 50 ms, combines their result lists in worker
// order once all have ended and hands the outcome to the main thread. It never
// waits for the main thread, so the main thread may stop it and wait for it.
// Stop is the coordinator thread's stop request, which also cuts short its
// waits; "every worker has ended" is a latch the workers count down.
#include <atomic>
#include <condition_variable>
#include <latch>
#include <stop_token>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/search/progress_thinner.h"
#include "core/search/search_thread.h"

namespace pgr {

class SearchRun;

class TMyThreadHandler {
  public:
    // Takes the workers and starts the coordinator's thread at once.
    TMyThreadHandler(SearchRun& run, std::vector<std::unique_ptr<TSearchThread>> workers, int limit);
    // Stops the run and waits for every thread; never throws.
    ~TMyThreadHandler();
    TMyThreadHandler(const TMyThreadHandler&) = delete;
    TMyThreadHandler& operator=(const TMyThreadHandler&) = delete;

    // Asks every worker to stop; callable from any thread, also from a worker.
    void stopAll();
    // Shows the workers' summed found and folder counts, thinned.
    void refreshProgress();
    void join();
    // Called by a worker as the last thing it does: the coordinator wakes at
    // once instead of at its next 50 ms poll.
    void workerEnded();

    int limit() const { return limit_; }
    // How many workers of this process wait for a coordinator to start
    // them, as the limit is reached (what a test may watch, as it watches
    // TSlotSemaphore::waitingNow).
    static int workersHeldBack();
    bool finishedFlag() const { return finished_.load(std::memory_order_acquire); }
    bool stopped() const { return stop_.stop_requested(); }
    // The found count last shown, -1 before the first.
    std::int64_t lastFoundShown() const { return thinner_.lastFound(); }

  private:
    void execute(std::stop_token stop);
    void finishAll();
    // Appends the lists of workers 1 .. n-1 to worker 0's; false with errno when
    // a record could not be moved (worker 0's list then keeps what was appended).
    bool combineLists(std::unique_ptr<TVLM>& out, int& err);
    void postError(std::string text);
    // Waits up to ms milliseconds; less when stopped or once done holds.
    void pause(std::stop_token& stop, int ms, const std::function<bool()>& done);

    SearchRun& run_;
    int limit_;
    std::mutex workersMutex_;  // the workers vector against stopAll while it is freed
    std::vector<std::unique_ptr<TSearchThread>> workers_;
    std::atomic<bool> finished_{false};
    ProgressThinner thinner_;  // its last values are the coordinator thread's
    std::vector<std::uint64_t> folderSeqs_;  // each worker's folder last shown; coordinator thread
    // Counted down once per worker: by the worker as it ends, or by the
    // coordinator for a worker it never started.
    std::latch ended_;
    std::atomic<std::size_t> endedCount_{0};  // the same count, readable
    std::mutex waitMutex_;
    std::condition_variable_any waitCv_;
    // The coordinator's stop request, made before its thread, which watches it.
    std::stop_source stop_;
    std::jthread thread_;  // last: starts once everything above exists
};

}  // namespace pgr
