#pragma once
// Scanning threads of the text search. The walk hands each file to the pool
// (from the main thread, or in walk order from the threads of a parallel
// walk); the records of each file come back in the order the files were
// handed over, so the result list is the same as a search on one thread
// would make, and its records are appended on the main thread only.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/found_file_rec.h"
#include "core/platform/file.h"
#include "core/search/walker.h"
#include "core/text/text_scan.h"

namespace pgr {

// A folder's descriptor shared by the files of it still out with the pool
// (the walk closes its own when it leaves the folder).
struct TFolderRef {
    FileHandle fd;
    std::atomic<int>* live = nullptr;  // counts the references alive
    TFolderRef(FileHandle f, std::atomic<int>* counter) : fd(std::move(f)), live(counter) {
        if (live) live->fetch_add(1, std::memory_order_relaxed);
    }
    ~TFolderRef() {
        if (live) live->fetch_sub(1, std::memory_order_relaxed);
    }
    TFolderRef(const TFolderRef&) = delete;
    TFolderRef& operator=(const TFolderRef&) = delete;
};

// One file handed to the pool.
struct TTextJob {
    std::string path;
    std::string folder;
    // The folder's descriptor and the file's name in it: the file is opened
    // relative to the folder, so a path of any length is searched. Without
    // one the file is opened by its path.
    std::shared_ptr<const TFolderRef> dir;
    std::string name;
    TDirEntryRec entry{};
    std::string wholeName;  // the file's name when the entry holds only its first bytes
    // The walk gave the entry without its stat: its size, date and
    // attributes are taken from the file when it is opened.
    bool statLate = false;
    int convertKind = -1;  // a document converted to text first (converterKindOf), -1: searched as it is
    // Filled by the scanning thread: whether the file is listed, and the
    // text of each of its line records in order (the records themselves are
    // made on the main thread: they are 955 bytes, the texts mostly short).
    struct Line {
        std::uint32_t end;  // where the line's text ends in lineText
        bool found;
        std::int64_t lineNo;
    };
    bool listed = false;
    std::string lineText;
    std::vector<Line> lines;
    std::int64_t hits = 0;
    bool tooMany = false;  // more line text than a job keeps: the main thread searches the file again
    // Searched on the main thread when its turn comes (never by the pool).
    bool onMain = false;
    // An archive entry: the archive's path (the entry's path and size are
    // in `entry`). The entries of one archive are one group, searched in
    // one pass by the thread that takes the group's first job.
    std::string archivePath;
    std::vector<TTextJob*> group;  // the group's other jobs, in order (first job only)
    bool unreadable = false;       // the entry could not be read
    bool regexLimit = false;       // a regular expression reached its match limit in it
    std::size_t heldBytes() const { return lineText.capacity() + lines.capacity() * sizeof(Line); }
    void clearLines() {
        listed = false;
        lineText = std::string();
        lines = std::vector<Line>();
    }
    // Ready for the next file, keeping the memory already held.
    void reuse() {
        path.clear();
        folder.clear();
        dir.reset();
        name.clear();
        listed = tooMany = done = slow = onMain = unreadable = regexLimit = false;
        archivePath.clear();
        group.clear();
        lineText.clear();
        lines.clear();
        hits = 0;
        convertKind = -1;
        wholeName.clear();
        statLate = false;
    }
    bool done = false;     // under the pool's lock
    bool slow = false;     // queued among the files that take long; under the pool's lock
};

class TTextPool {
  public:
    // Searches one file: scans path with `scanner` and keeps what it
    // reports in the job (at most kMaxJobBytes of line text).
    using ScanFn = std::function<void(TTextScanner& scanner, TTextJob& job)>;
    // Bounds on memory: line text kept per file (a file with more is
    // searched again on the main thread), files out at once and line text
    // held by searched files waiting for their turn. The files out at once
    // are many, so that one large file at the front of the order does not
    // hold up the walk while it is searched.
    static constexpr std::size_t kMaxJobBytes = std::size_t{32} << 20;
    static constexpr std::size_t kMaxQueued = 16384;
    static constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;
    // A waiting thread is woken once for each kWakeEvery files queued (and
    // for every document to convert): most files are small, and waking a
    // thread per file would cost the walk more than searching it. Threads
    // take files one at a time, so a slow one holds up no others; a thread
    // that leaves files behind wakes the next waiting one.
    static constexpr std::size_t kWakeEvery = 16;

    // At most `threads` scanning threads, each with a read buffer of
    // bufferSize bytes. A thread is started when a file is queued and every
    // thread already started is busy, so a search that finds few files
    // starts few (none for an empty folder). When not even one can be
    // started, the queued files go back to the main thread, as when a
    // thread has no buffer.
    TTextPool(int threads, const TextScanSettings& settings, std::size_t bufferSize, ScanFn scan,
              const std::atomic<bool>& stop);
    // Ends the threads; jobs not yet scanned are dropped.
    ~TTextPool();
    TTextPool(const TTextPool&) = delete;
    TTextPool& operator=(const TTextPool&) = delete;

    // A job to fill: one taken back earlier (its memory kept) or a new one.
    // Called by the thread that queues files (one at a time).
    std::unique_ptr<TTextJob> newJob();
    // Queues a file (main thread; collect bounds the files out).
    void submit(std::unique_ptr<TTextJob> job);
    // Queues files from a thread other than the one that collects: waits
    // first while kMaxQueued files or kMaxHeldBytes are not yet taken back
    // (or until stop). Several jobs are one group, handed to one thread
    // (its scan function gets the first job, the others in job.group); a
    // job marked onMain is not scanned by the pool.
    void feed(std::vector<std::unique_ptr<TTextJob>>& jobs);
    // Takes back the scanned files at the front of the order (all of them,
    // waiting for each, when `all`), calling fn for each in order.
    void collect(bool all, const std::function<void(TTextJob&)>& fn);
    // Takes back the scanned files at the front of the order, waiting up to
    // `ms` milliseconds for the first of them (or until poke).
    void collectFor(int ms, const std::function<void(TTextJob&)>& fn);
    // Ends a wait of collectFor early; any thread.
    void poke();
    bool empty() const;

  private:
    void work(std::size_t index);

    TextScanSettings settings_;
    std::size_t bufferSize_;
    ScanFn scan_;
    const std::atomic<bool>& stop_;
    mutable std::mutex m_;
    std::condition_variable jobReady_, jobDone_, room_;
    std::deque<TTextJob*> todo_;                   // not yet taken by a thread
    std::deque<std::unique_ptr<TTextJob>> order_;  // every job not yet collected, in order
    // Collected jobs kept for reuse (a few thousand bytes each), and those
    // the queueing thread took from them, its own (no lock per file).
    static constexpr std::size_t kMaxSpares = 1024;
    static constexpr std::size_t kSparesTaken = 64;
    std::vector<std::unique_ptr<TTextJob>> spare_;
    std::atomic<std::size_t> spareCount_{0};
    std::vector<std::unique_ptr<TTextJob>> fresh_;
    std::size_t held_ = 0;  // bytes held by searched files not yet collected
    int idle_ = 0;          // threads waiting for files
    bool ending_ = false;
    bool mainWaiting_ = false;
    std::atomic<bool> feederWaiting_{false};
    bool poked_ = false;
    void finishJob(TTextJob* job);  // under m_
    // Files from this size on, documents and the archives holding them are
    // handed out before the others (under m_).
    static constexpr std::int64_t kSlowFrom = std::int64_t{1} << 20;
    static bool isSlow(const std::vector<std::unique_ptr<TTextJob>>& jobs);
    void queue(TTextJob* job, bool slow);
    void keep(std::vector<std::unique_ptr<TTextJob>>& batch);
    // The two ways of taking files back share these steps: the oldest job
    // out of the order (under m_); the job to fn and kept for reuse (without
    // m_); the main thread's wait (under lock), with the queued files handed
    // to the threads first.
    std::unique_ptr<TTextJob> takeOldest();
    // The searched files at the front of the order, at most kBatch (under
    // m_); each to fn, then kept for reuse, with one lock for them all.
    static constexpr std::size_t kBatch = 256;
    void takeReady(std::vector<std::unique_ptr<TTextJob>>& batch);
    void handOver(std::vector<std::unique_ptr<TTextJob>>& batch, const std::function<void(TTextJob&)>& fn);
    template <class Wait>
    void waitAsMain(std::unique_lock<std::mutex>& lock, Wait wait);
    // Whether a thread is to be started: more files wait than the threads
    // not busy take at a wake, or a file that takes long waits and no
    // thread is free for it (under m_; counts it as started).
    bool wantThread();
    void startThread();  // without m_
    // Every file queued and still to be queued goes back to the main thread
    // (under m_).
    void giveBackQueued();
    const int maxThreads_;
    int started_ = 0;         // under m_
    int busy_ = 0;            // threads searching a file; under m_
    std::size_t slowQueued_ = 0;  // files that take long among todo_; under m_
    bool noThreads_ = false;  // not one thread could be started; under m_
    std::mutex startMutex_;   // around threads_
    std::vector<std::thread> threads_;
};

}  // namespace pgr
