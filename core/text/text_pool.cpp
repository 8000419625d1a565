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
    std::vector<TTextJob*> batch;
    for (;;) {
        batch.clear();
        {
            std::unique_lock lock(m_);
            ++idle_;
            jobReady_.wait(lock, [&] { return ending_ || !todo_.empty(); });
            --idle_;
            if (ending_) return;
            while (!todo_.empty() && batch.size() < kBatch) {
                batch.push_back(todo_.front());
                todo_.pop_front();
            }
        }
        for (TTextJob* job : batch) {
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
        bool wake;
        {
            std::lock_guard lock(m_);
            for (TTextJob* job : batch) {
                job->done = true;
                held_ += job->heldBytes();
            }
            wake = mainWaiting_;
        }
        if (wake) jobDone_.notify_all();
    }
}

void TTextPool::submit(std::unique_ptr<TTextJob> job) {
    bool wake;
    {
        std::lock_guard lock(m_);
        TTextJob* raw = job.get();
        order_.push_back(std::move(job));
        todo_.push_back(raw);
        // Busy threads take the next batch when they are done; a waiting
        // one is woken once for each full batch (waking costs the walk more
        // than searching a small file).
        wake = idle_ > 0 && todo_.size() % kBatch == 0;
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
                // A short batch still waiting is handed over now.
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
    }
}

bool TTextPool::empty() const {
    std::lock_guard lock(m_);
    return order_.empty();
}

}  // namespace pgr
