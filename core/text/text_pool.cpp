#include "core/text/text_pool.h"

namespace pgr {

TTextPool::TTextPool(int threads, const TextScanSettings& settings, std::size_t bufferSize, ScanFn scan,
                     const std::atomic<bool>& stop)
    : settings_(settings), bufferSize_(bufferSize), scan_(std::move(scan)), stop_(stop) {
    try {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, i] { work(static_cast<std::size_t>(i)); });
    } catch (...) {
        {
            std::lock_guard lock(m_);
            ending_ = true;
        }
        jobReady_.notify_all();
        for (auto& t : threads_) t.join();
        throw;
    }
}

TTextPool::~TTextPool() {
    {
        std::lock_guard lock(m_);
        ending_ = true;
        todo_.clear();
    }
    jobReady_.notify_all();
    for (auto& t : threads_) t.join();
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
                job->done = true;
                held_ += job->heldBytes();
                wakeMain = mainWaiting_;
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
            wakeNext = !todo_.empty() && idle_ > 0;
        }
        if (wakeMain) jobDone_.notify_all();
        if (wakeNext) jobReady_.notify_one();
        try {
            if (!scanner)
                job->tooMany = true;
            else if (!stop_.load(std::memory_order_relaxed))
                scan_(*scanner, *job);
        } catch (...) {
            // A file whose records cannot be made (no memory) is searched
            // again on the main thread.
            job->clearLines();
            job->tooMany = true;
        }
    }
}

std::unique_ptr<TTextJob> TTextPool::newJob() {
    if (spare_.empty()) return std::make_unique<TTextJob>();
    std::unique_ptr<TTextJob> job = std::move(spare_.back());
    spare_.pop_back();
    job->reuse();
    return job;
}

void TTextPool::submit(std::unique_ptr<TTextJob> job) {
    bool wake;
    {
        std::lock_guard lock(m_);
        TTextJob* raw = job.get();
        const bool slow = raw->convertKind >= 0;
        order_.push_back(std::move(job));
        todo_.push_back(raw);
        // Busy threads take the next file when they are done; a waiting one
        // is woken for each kWakeEvery files (waking costs the walk more than
        // searching a small file) and for each document, whose conversion
        // takes long.
        wake = idle_ > 0 && (slow || todo_.size() % kWakeEvery == 0);
    }
    if (wake) jobReady_.notify_one();
}

void TTextPool::collect(bool all, const std::function<void(TTextJob&)>& fn) {
    for (;;) {
        std::unique_ptr<TTextJob> job;
        {
            std::unique_lock lock(m_);
            if (order_.empty()) return;
            // Too many files out: wait for the oldest, which also bounds the
            // records held in memory.
            const bool wait = all || order_.size() >= kMaxQueued || held_ >= kMaxHeldBytes;
            if (!order_.front()->done) {
                if (!wait) return;
                // Files still queued are handed over now.
                if (!todo_.empty()) jobReady_.notify_all();
                mainWaiting_ = true;
                jobDone_.wait(lock, [&] { return order_.front()->done; });
                mainWaiting_ = false;
            }
            job = std::move(order_.front());
            order_.pop_front();
            held_ -= job->heldBytes();
        }
        fn(*job);
        // A job's texts can be large; only ordinary ones are kept.
        if (spare_.size() < 64 && job->heldBytes() <= (std::size_t{1} << 16)) {
            job->dir.reset();
            spare_.push_back(std::move(job));
        }
    }
}

bool TTextPool::empty() const {
    std::lock_guard lock(m_);
    return order_.empty();
}

}  // namespace pgr
