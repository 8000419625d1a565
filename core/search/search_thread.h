#pragma once
// A search worker: one walker, one result list and the folders of one work
// group. In a single run it runs in the main thread ("foreground"); in a
// threaded run on a thread of its own, started by the coordinator and walking
// only while it holds a slot of the search semaphore.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/found_file_rec.h"
#include "core/search/parallel_walk.h"
#include "core/search/record_stream.h"
#include "core/search/walker.h"
#include "core/store/file_id.h"
#include "core/search/worker_context.h"
#include "core/store/vlm.h"

namespace pgr {

class TMyThreadHandler;

// The worker is its walker's sink: it tests entries against the request (or
// the kind's sink), stores what is found in its list (or hands it to the
// kind's sink), and reports unreadable folders and progress to its function.
class TSearchThread : private WalkSink {
  public:
    // Creates the walker and the result list (itemsInMem records of recSize
    // bytes in memory, the rest spilled to the temporary folder). Throws
    // SysError when the list cannot be made. The thread is not started.
    TSearchThread(TWorkerContext& ctx, int index, bool foreground, std::vector<TDirlistEntry> group,
                  std::uint16_t recSize);
    // Stops and waits for the thread when it was started.
    ~TSearchThread() override;
    TSearchThread(const TSearchThread&) = delete;
    TSearchThread& operator=(const TSearchThread&) = delete;

    // A foreground worker walks its group on `threads` threads of their own
    // (a TParallelWalk) while the calling thread runs pump(false) over and
    // over until the walk has ended, then pump(true) once. The folder, found
    // and error reports then come on the walk's threads, one at a time, in
    // the one-thread order; pump should wait a little for work of its own,
    // and `wake` (called on a walk thread when the walk has ended) ends such
    // a wait early. Call before the walk starts; threads < 2 keeps the
    // one-thread walk.
    using PumpFn = std::function<void(bool ended)>;
    void walkOnThreads(int threads, PumpFn pump, std::function<void()> wake);

    // What a search kind does with the walk instead of the worker: its found
    // replaces storing the entry in the list, and when it tests entries its
    // accepts replaces the request's test (the request's masks are still
    // tried first for an extended request) and its name test is tried too.
    // Shared so that it lives as long as the worker, whose threads may call
    // it until they are joined; set before the walk starts.
    void setKindSink(std::shared_ptr<WalkSink> sink);

    // The thread body: walks the group, then adds the counters into the
    // function. A foreground worker is run by calling this directly; errors
    // then reach the caller. A background worker tells its function of an
    // error (workerFailed, which ends the run); its counters are still added
    // and it still ends as finished.
    void execute();
    // Background: starts the thread, which first waits for a slot of the
    // semaphore with `limit` slots.
    void start(TMyThreadHandler* coordinator, int limit);
    void join();

    // Asks the walk to end at its next check; callable from any thread.
    void stopSearch();
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    bool running() const { return running_.load(std::memory_order_acquire); }
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    void setRunning() { running_.store(true, std::memory_order_release); }

    int index() const { return index_; }
    bool foreground() const { return foreground_; }
    const std::vector<TDirlistEntry>& group() const { return group_; }
    // The walk's counters (a moment old when read from another thread).
    WalkCounters counters() const { return parallel_ ? parallel_->counters() : walker_.counters(); }
    // The threads that walk the group together (1: the walker alone).
    int walkThreads() const { return parallel_ ? parallel_->threads() : 1; }
    TmySearch& walker() { return walker_; }
    const TmySearch& walker() const { return walker_; }
    // The last folder entered; read it only once the worker has ended.
    const std::string& currentFolder() const { return currentFolder_; }
    // The folder being read for the progress window: taken as the walk
    // enters a folder, at most every TmySearch::kProgressIntervalNs by the
    // walker's clock. Any thread; folderShownSeq grows with each one taken.
    std::string folderShown() const;
    std::uint64_t folderShownSeq() const { return shownSeq_.load(std::memory_order_acquire); }

    // Appends one record to the worker's list. When the list cannot take it
    // (full disk) the whole search is stopped and told why; false then.
    // id (null: unknown) goes into the list's side list beside it.
    bool addRecord(const void* rec, const TFileId* id = nullptr);
    // Found records are handed on through the stream (not owned; it must
    // outlive the worker's walk), as group `index` (see TFunc::setRecordSink).
    void setStream(RecordStream* stream) { stream_ = stream; }
    // makeFoundRec of the entry (wholeName and wholeEntryPath as there),
    // appended with addRecord with the identity of the stat st (the file's,
    // or its archive's) when one is given, or handed on through the stream.
    bool addFound(std::string_view folder, const TDirEntryRec& entry, std::string_view wholeName = {},
                  const struct stat* st = nullptr, std::string_view wholeEntryPath = {});
    TVLM* list() { return list_.get(); }
    std::unique_ptr<TVLM> takeList() { return std::move(list_); }

  private:
    // ---- WalkSink: what the walker reports
    // Masks judge a name whole, as on disk, before anything is stat'ed.
    bool testsNames() const override;
    bool testsEntries() const override { return true; }
    bool nameMatches(std::string_view name) const override;
    bool accepts(const TDirEntryRec& e) const override;
    bool folderEntered(std::string_view folder) override;
    bool found(std::string_view folder, const TDirEntryRec& e, const ArchiveSource* archive,
               const FoundInfo& info) override;
    bool failed(std::string_view path, const char* op, int err) override;
    bool progress(const TmySearch& walker) override;

    // A background walk ended by an exception: the run is told.
    void reportFailure(const std::exception& e);
    void walkGroup();
    // Writes the hits the list still buffers; when they cannot be stored
    // they are dropped and the search is told (full disk).
    void finishList();
    // finishList, and with a stream, hands on what the groups after this one
    // have found once its turn has passed; a failure there ends the search.
    void endList();
    void addCounters();

    TWorkerContext& func_;
    int index_;
    bool foreground_;
    std::vector<TDirlistEntry> group_;
    TmySearch walker_;
    // A background worker with more than one walking thread walks its group
    // through this; the walker then only holds the callbacks and settings.
    std::unique_ptr<TParallelWalk> parallel_;
    std::shared_ptr<WalkSink> kind_;
    PumpFn pump_;
    std::function<void()> wake_;
    std::unique_ptr<TVLM> list_;
    RecordStream* stream_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
    bool countersAdded_ = false;
    std::string currentFolder_;
    mutable std::mutex shownLock_;
    std::string shownFolder_;  // under shownLock_
    std::atomic<std::uint64_t> shownSeq_{0};
    std::int64_t nextShownNs_ = 0;  // the walk's reports only (one at a time)
    TMyThreadHandler* coordinator_ = nullptr;
    int limit_ = 1;
    std::jthread thread_;
};

}  // namespace pgr
