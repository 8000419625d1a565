#pragma once
// One run of a search function: its workers (the single one of a run in the
// main thread, or the threaded ones under a coordinator), the counters they
// add up, the folders they could not read, the failures that end the run and
// the progress window they report to. The function owns its run; the run owns
// every thread and every sink its threads call into, and freeing the run stops
// and joins those threads before anything they use goes, so a function may be
// freed on the main thread at any time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/found_file_rec.h"
#include "core/search/criteria.h"
#include "core/search/func_env.h"
#include "core/search/progress_thinner.h"
#include "core/search/record_stream.h"
#include "core/search/search_thread.h"
#include "core/search/walker.h"
#include "core/search/work_groups.h"
#include "core/search/worker_context.h"
#include "core/store/vlm.h"

namespace pgr {

class TMyThreadHandler;

// The function's counters: found entries (folders too), total size of the
// found files, entries examined, folders entered, a fifth that stays 0, and
// the deleted files and size that the delete operation keeps.
struct TFuncCounters {
    std::int64_t found = 0, totalSize = 0, examined = 0, folders = 0, fifth = 0;
    std::int64_t delFiles = 0, delSize = 0;
};

// A folder the walk could not read.
struct UnreadableFolder {
    std::string path;  // with a final "/"
    int err = 0;
};

class SearchRun final : public TWorkerContext {
  public:
    // What the found records go to, in list order, instead of the lists
    // (see TFunc::setRecordSink).
    using RecordSink = std::function<bool(const TFoundFileRec&)>;
    // Main thread, once the threaded run's lists are combined (combined may
    // be null; combineError is an errno, 0 when every record was moved).
    using DoneFn = std::function<void(std::unique_ptr<TVLM> combined, int combineError)>;

    // env must outlive the run; ext and easy are read while the run is made.
    SearchRun(FuncKind kind, const FuncEnv& env, bool quick, const TExtPar& ext, const TEasyPar& easy);
    // Stops the run and waits for every thread; then frees the workers and
    // their sinks. A finish still queued for the main thread is dropped.
    ~SearchRun() override;
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    // ---- set up, main thread, before the workers are made
    void setWalkSettings(WalkSettings s) { walkSettings_ = std::move(s); }
    void setRecordSink(RecordSink sink) { recordSink_ = std::move(sink); }
    bool passesQuickName(std::string_view name) const override { return quickTest_ && quickTest_->passes(name); }
    bool passesExtName(std::string_view name) const override { return extTest_ && extTest_->passesName(name); }
    bool passesExt(const TDirEntryRec& e) const override;
    // Statistics the request's own tests need (needNone when quick).
    int requestStatNeeds() const { return extTest_ ? extTest_->statNeeds() : needNone; }

    // Calls fn for every worker made and not yet walking (the single worker
    // or each threaded one).
    template <class Fn>
    void forEachWorker(Fn fn) {
        if (single_) fn(*single_);
        for (auto& w : workers_) fn(*w);
    }

    // ---- the single run
    // Makes the worker of the single run (recSize-byte records). Throws when
    // its list cannot be made.
    void makeSingle(std::vector<TDirlistEntry> group, std::uint16_t recSize);
    // Walks the group on the calling thread; the list it made (null when
    // none). Errors reach the caller; the worker is freed either way.
    std::unique_ptr<TVLM> walkSingle();

    // ---- the threaded run
    // Takes the plan's groups; the number of groups.
    int usePlan(WorkPlan plan);
    // One worker per group (records of kFoundRecSize bytes). Throws when a
    // worker's list cannot be made.
    void createThreads();
    // Starts the coordinator over the workers made; done follows on the
    // main thread once every worker has ended.
    void startThreaded(int limit, DoneFn done);
    // Waits for the coordinator (main thread, after done was posted or the
    // run was stopped).
    void joinThreads();
    const std::vector<std::vector<TDirlistEntry>>& groups() const { return groups_; }
    bool perDisk() const { return perDisk_; }
    bool threaded() const { return threaded_; }
    void setThreaded(bool on) { threaded_ = on; }
    void dropWorkers() { workers_.clear(); }

    // Asks the search to stop (main thread); the found count known now
    // (threaded: the count the coordinator last showed, -1 when none yet, 0
    // without a coordinator).
    std::int64_t stop();

    // ---- any thread
    bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
    ProgressSink* progress() const { return progress_; }
    TFuncCounters counters() const;
    // Replaces the found count and size (a kind that counts its own results).
    void setFoundCounters(std::int64_t found, std::int64_t totalSize);
    void resetCounters();
    std::int64_t unreadableFolderCount() const;
    std::vector<UnreadableFolder> unreadableFolders() const;
    // The first folder that could not be read because the process or the
    // system ran out of descriptors or memory (isResourceError); err 0: none.
    UnreadableFolder resourceFailure() const;
    static constexpr std::size_t kKeptUnreadable = 100000;
    std::int64_t unreadEntries() const { return unreadEntries_.load(std::memory_order_relaxed); }
    int listWriteError() const { return listError_.load(std::memory_order_relaxed); }
    std::int64_t resultCount() const { return resultCount_.load(std::memory_order_relaxed); }
    void setResultCount(std::int64_t n) { resultCount_.store(n, std::memory_order_relaxed); }
    // The first failure of a worker that ended the run ("" when none).
    std::string workerError() const;
    // The last found count the coordinator showed (-1 before the first).
    std::int64_t lastFoundShown() const;
    FuncKind funcKind() const { return kind_; }
    const FuncEnv& env() const { return env_; }

    // ---- the progress window, main thread
    void setProgress(ProgressSink* p) { progress_ = p; }
    // The view closes the progress window: the threads that may call the sink
    // stop and end first (a single walk further down the stack is told to
    // stop), then the run forgets the sink.
    void letGoOfProgress();

    // ---- TWorkerContext: what the workers see
    WalkSettings walkSettings() const override { return walkSettings_; }
    ArchiveHandoff* archives() const override { return env_.archives; }
    const ProgramSettings& settings() const override { return env_.settings; }
    const std::string& semaphoreFolder() const override { return env_.semaphoreFolder; }
    bool quick() const override { return quick_; }
    void addCounters(const WalkCounters& c, bool foreground) override;
    void listWriteFailed(int err) override;
    void folderUnreadable(std::string_view path, int err) override;
    void archiveEntryUnreadable() override { unreadEntries_.fetch_add(1, std::memory_order_relaxed); }
    // A found row for the progress window (only the first kShownFoundRows are handed on).
    void reportFoundRow(std::string_view folder, const TDirEntryRec& e) override;
    void progressTick() override;
    void processEvents() override { env_.host.processEvents(); }
    void workerFailed(std::string_view what) override;

    // The coordinator's thread: queues done for the main thread.
    void postThreadedDone(std::unique_ptr<TVLM> combined, int combineError);

  private:

    FuncKind kind_;
    const FuncEnv& env_;
    bool quick_;
    std::unique_ptr<TQuickEntryTest> quickTest_;
    std::unique_ptr<TExtEntryTest> extTest_;
    WalkSettings walkSettings_;
    RecordSink recordSink_;
    // The records handed to recordSink_ in list order; made with the workers.
    std::unique_ptr<RecordStream> stream_;
    DoneFn done_;

    bool perDisk_ = false;
    bool threaded_ = false;
    bool threadsEnded_ = false;   // the coordinator has been joined
    bool singleWalking_ = false;  // walkSingle's walk is under way
    std::atomic<bool> stopRequested_{false};
    std::atomic<int> listError_{0};
    ProgressSink* progress_ = nullptr;

    mutable std::mutex countersLock_;
    TFuncCounters counters_;  // under countersLock_ while workers run
    std::atomic<std::int64_t> resultCount_{0};
    std::atomic<int> rowsHanded_{0};
    std::atomic<std::int64_t> unreadEntries_{0};
    mutable std::mutex unreadableLock_;
    std::int64_t unreadableCount_ = 0;          // under unreadableLock_
    std::vector<UnreadableFolder> unreadable_;  // under unreadableLock_
    UnreadableFolder resourceFailure_;          // under unreadableLock_
    mutable std::mutex errorLock_;
    std::string workerError_;  // under errorLock_
    ProgressThinner tickThinner_;  // the single run's tick
    std::uint64_t folderSeqShown_ = 0;  // the single run's folder last shown

    std::vector<std::vector<TDirlistEntry>> groups_;
    // Declared after everything their threads use, so they go first.
    std::vector<std::unique_ptr<TSearchThread>> workers_;  // until the coordinator takes them
    std::unique_ptr<TSearchThread> single_;
    std::unique_ptr<TMyThreadHandler> coordinator_;
    // Lets a done posted by the coordinator know whether the run still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    const std::weak_ptr<int> aliveWeak_{alive_};  // read by the coordinator; never reassigned
};

}  // namespace pgr
