#include "core/text/text_pool.h"

#include <algorithm>
#include <chrono>

namespace pgr {

TTextPool::TTextPool(int threads, const TextScanSettings& settings, std::size_t bufferSize, ScanFn scan,
                     const std::atomic<bool>& stop)
    : settings_(settings), bufferSize_(bufferSize), scan_(std::move(scan)), stop_(stop),
      maxThreads_(threads < 1 ? 1 : threads) {}

TTextPool::~TTextPool() {
    {
        std::lock_guard lock(m_);
        ending_ = true;
        todo_.clear();
        slowQueued_ = 0;
    }
    jobReady_.notify_all();
    room_.notify_all();
    std::lock_guard hold(startMutex_);
    for (auto& t : threads_) t.join();
}

bool TTextPool::wantThread() {
    if (ending_ || noThreads_ || started_ >= maxThreads_) return false;
    const auto free = static_cast<std::size_t>(started_ - busy_);
    if (todo_.size() <= free * kWakeEvery && slowQueued_ <= free) return false;
    ++started_;
    return true;
}

void TTextPool::startThread() {
    {
        std::lock_guard hold(startMutex_);
        try {
            const std::size_t index = threads_.size();
            threads_.emplace_back([this, index] { work(index); });
            return;
        } catch (...) {
            // No thread more: the ones running go on with the files.
        }
    }
    std::lock_guard lock(m_);
    --started_;
    if (started_ == 0) {
        noThreads_ = true;
        giveBackQueued();
    }
}

void TTextPool::giveBackQueued() {
    for (TTextJob* job : todo_) {
        job->tooMany = true;
        for (TTextJob* other : job->group) other->tooMany = true;
        finishJob(job);
    }
    todo_.clear();
    slowQueued_ = 0;
    if (mainWaiting_) jobDone_.notify_all();
}

bool TTextPool::isSlow(const std::vector<std::unique_ptr<TTextJob>>& jobs) {
    // A large file, a document to convert or an archive (its own size is
    // the entry's record's) takes long.
    for (const auto& j : jobs)
        if (j->convertKind >= 0 || j->entry.size >= kSlowFrom) return true;
    return false;
}

void TTextPool::queue(TTextJob* job, bool slow) {
    // What takes long is started first, so that it does not end the search
    // long after everything else; the order of the results is kept apart.
    job->slow = slow;
    if (slow) {
        todo_.push_front(job);
        ++slowQueued_;
    } else {
        todo_.push_back(job);
    }
}

void TTextPool::finishJob(TTextJob* job) {
    job->done = true;
    held_ += job->heldBytes();
    for (TTextJob* other : job->group) {
        other->done = true;
        held_ += other->heldBytes();
    }
}

void TTextPool::work(std::size_t) {
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<TTextScanner> scanner;
    try {
        buffer.reset(new char[bufferSize_]);
        scanner = std::make_unique<TTextScanner>(settings_, buffer.get(), bufferSize_);
    } catch (...) {
        // Without its buffer this thread hands its jobs back to the main
        // thread, which searches them with its own.
    }
    TTextJob* job = nullptr;
    for (;;) {
        bool wakeMain = false, wakeNext = false;
        {
            std::unique_lock lock(m_);
            if (job) {
                --busy_;
                finishJob(job);
                // The main thread waits for the front of the order only.
                wakeMain = mainWaiting_ && !order_.empty() && order_.front()->done;
                job = nullptr;
            }
            if (todo_.empty() && !ending_) {
                ++idle_;
                if (wakeMain) {
                    lock.unlock();
                    jobDone_.notify_all();
                    wakeMain = false;
                    lock.lock();
                }
                jobReady_.wait(lock, [&] { return ending_ || !todo_.empty(); });
                --idle_;
            }
            if (ending_) {
                lock.unlock();
                if (wakeMain) jobDone_.notify_all();
                return;
            }
            job = todo_.front();
            todo_.pop_front();
            if (job->slow) --slowQueued_;
            ++busy_;
            wakeNext = !todo_.empty() && idle_ > 0;
        }
        if (wakeMain) jobDone_.notify_all();
        if (wakeNext) jobReady_.notify_one();
        try {
            if (!scanner) {
                job->tooMany = true;
                for (TTextJob* other : job->group) other->tooMany = true;
            } else if (!stop_.load(std::memory_order_relaxed))
                scan_(*scanner, *job);
        } catch (...) {
            // A file whose records cannot be made (no memory) is searched
            // again on the main thread.
            job->clearLines();
            job->tooMany = true;
            for (TTextJob* other : job->group) {
                other->clearLines();
                other->tooMany = true;
            }
        }
    }
}

std::unique_ptr<TTextJob> TTextPool::newJob() {
    if (fresh_.empty() && spareCount_.load(std::memory_order_relaxed) > 0) {
        // Spares are taken a few at a time: one lock for many files.
        std::lock_guard lock(m_);
        const std::size_t n = std::min(spare_.size(), kSparesTaken);
        for (std::size_t i = 0; i < n; ++i) {
            fresh_.push_back(std::move(spare_.back()));
            spare_.pop_back();
        }
        spareCount_.store(spare_.size(), std::memory_order_relaxed);
    }
    if (fresh_.empty()) return std::make_unique<TTextJob>();
    std::unique_ptr<TTextJob> job = std::move(fresh_.back());
    fresh_.pop_back();
    job->reuse();
    return job;
}

void TTextPool::feed(std::vector<std::unique_ptr<TTextJob>>& jobs) {
    if (jobs.empty()) return;
    bool wake = false, wakeMain = false, grow = false;
    {
        std::unique_lock lock(m_);
        // The stop flag is not guarded by the lock: it is looked at often.
        while (!ending_ && !stop_.load(std::memory_order_relaxed) &&
               (order_.size() >= kMaxQueued || held_ >= kMaxHeldBytes)) {
            feederWaiting_ = true;
            room_.wait_for(lock, std::chrono::milliseconds(20));
            feederWaiting_ = false;
        }
        TTextJob* first = jobs.front().get();
        first->group.clear();
        for (std::size_t i = 1; i < jobs.size(); ++i) first->group.push_back(jobs[i].get());
        if (first->onMain) {
            // Nothing for the pool to do: the main thread searches it.
            finishJob(first);
            wakeMain = mainWaiting_ && order_.empty();
        } else {
            const bool slow = isSlow(jobs);
            queue(first, slow);
            wake = idle_ > 0 && (slow || jobs.size() > 1 || todo_.size() % kWakeEvery == 0);
        }
        for (auto& job : jobs) order_.push_back(std::move(job));
        if (noThreads_) giveBackQueued();
        grow = wantThread();
    }
    jobs.clear();
    if (wake) jobReady_.notify_one();
    if (wakeMain) jobDone_.notify_all();
    if (grow) startThread();
}

void TTextPool::submit(std::unique_ptr<TTextJob> job) {
    bool wake, grow;
    {
        std::lock_guard lock(m_);
        TTextJob* raw = job.get();
        const bool slow = raw->convertKind >= 0 || raw->entry.size >= kSlowFrom;
        order_.push_back(std::move(job));
        queue(raw, slow);
        // Busy threads take the next file when they are done; a waiting one
        // is woken for each kWakeEvery files (waking costs the walk more than
        // searching a small file) and for each document, whose conversion
        // takes long.
        wake = idle_ > 0 && (slow || todo_.size() % kWakeEvery == 0);
        if (noThreads_) giveBackQueued();
        grow = wantThread();
    }
    if (wake) jobReady_.notify_one();
    if (grow) startThread();
}

std::unique_ptr<TTextJob> TTextPool::takeOldest() {
    std::unique_ptr<TTextJob> job = std::move(order_.front());
    order_.pop_front();
    held_ -= job->heldBytes();
    return job;
}

void TTextPool::takeReady(std::vector<std::unique_ptr<TTextJob>>& batch) {
    while (!order_.empty() && order_.front()->done && batch.size() < kBatch) batch.push_back(takeOldest());
}

void TTextPool::handOver(std::vector<std::unique_ptr<TTextJob>>& batch, const std::function<void(TTextJob&)>& fn) {
    // Its files taken back, a feeder waiting for room goes on.
    if (feederWaiting_) room_.notify_one();
    for (auto& job : batch) fn(*job);
    keep(batch);
}

template <class Wait>
void TTextPool::waitAsMain(std::unique_lock<std::mutex>& lock, Wait wait) {
    // Files still queued are handed over now.
    if (!todo_.empty()) jobReady_.notify_all();
    mainWaiting_ = true;
    wait(lock);
    mainWaiting_ = false;
}

void TTextPool::collect(bool all, const std::function<void(TTextJob&)>& fn) {
    std::vector<std::unique_ptr<TTextJob>> batch;
    for (;;) {
        {
            std::unique_lock lock(m_);
            if (order_.empty()) return;
            // Too many files out: wait for the oldest, which also bounds the
            // records held in memory.
            const bool wait = all || order_.size() >= kMaxQueued || held_ >= kMaxHeldBytes;
            if (!order_.front()->done) {
                if (!wait) return;
                waitAsMain(lock, [&](auto& l) { jobDone_.wait(l, [&] { return order_.front()->done; }); });
            }
            takeReady(batch);
        }
        handOver(batch, fn);
    }
}

void TTextPool::keep(std::vector<std::unique_ptr<TTextJob>>& batch) {
    // A job's texts can be large; only ordinary ones are kept.
    for (auto& job : batch) {
        if (job->heldBytes() > (std::size_t{1} << 16)) {
            job.reset();
            continue;
        }
        job->dir.reset();
        job->group.clear();
    }
    {
        std::lock_guard lock(m_);
        for (auto& job : batch)
            if (job && spare_.size() < kMaxSpares) spare_.push_back(std::move(job));
        spareCount_.store(spare_.size(), std::memory_order_relaxed);
    }
    batch.clear();  // those not kept are freed outside the lock
}

void TTextPool::collectFor(int ms, const std::function<void(TTextJob&)>& fn) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool waited = false;
    std::vector<std::unique_ptr<TTextJob>> batch;
    for (;;) {
        {
            std::unique_lock lock(m_);
            auto ready = [&] { return !order_.empty() && order_.front()->done; };
            if (!ready()) {
                if (waited) return;
                waited = true;
                waitAsMain(lock, [&](auto& l) { jobDone_.wait_until(l, until, [&] { return poked_ || ready(); }); });
                poked_ = false;
                if (!ready()) return;
            }
            // Once something came, what is ready is taken without waiting again.
            waited = true;
            takeReady(batch);
        }
        handOver(batch, fn);
    }
}

void TTextPool::poke() {
    {
        std::lock_guard lock(m_);
        poked_ = true;
    }
    jobDone_.notify_all();
}

bool TTextPool::empty() const {
    std::lock_guard lock(m_);
    return order_.empty();
}

}  // namespace pgr
