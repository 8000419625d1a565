/*
 * Passes calls from worker threads to the thread that drains the queue; one mutex guards the
 * queue, and a condition variable wakes a waiting drainer.
 */
#include "core/host/posted_calls.h"

namespace pgr {

void PostedCalls::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(fn));
    }
    cv_.notify_all();
}

int PostedCalls::runPending() {
    int n = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty()) return n;
            fn = std::move(calls_.front());
            calls_.pop_front();
        }
        // Run outside the lock: a call may post further calls.
        if (fn) fn();
        ++n;
    }
}

int PostedCalls::waitAndRun(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        // The predicate returns at once for calls queued earlier and ignores spurious wakeups.
        cv_.wait_for(lock, timeout, [this] { return !calls_.empty(); });
    }
    // The lock must be released by now, since runPending takes it again.
    return runPending();
}

bool PostedCalls::empty() const {
    std::lock_guard lock(mutex_);
    return calls_.empty();
}

}  // namespace pgr
