#pragma once
// A queue of calls for the main thread, for front ends without an event loop
// of their own (the command line): worker threads post, the main thread runs
// them in the order they were posted.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace pgr {

class PostedCalls {
  public:
    // Callable from any thread.
    void post(std::function<void()> fn);
    // Runs every call queued so far on the calling thread; the number run.
    int runPending();
    // Waits up to `timeout` for a call, then runs what is queued; the number run.
    int waitAndRun(std::chrono::milliseconds timeout);
    bool empty() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
};

}  // namespace pgr
