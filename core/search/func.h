#pragma once
// The search functions. A function is made for one search: Go starts it, the
// walk runs in the main thread (single run) or on worker threads under a
// coordinator (threaded run), and finish shows the outcome on the main thread.
//
// Driving a function without windows (the command line, tests):
//   TFind f(env, quick, &ext, &easy);
//   f.Go();
//   while (!f.isFinished()) calls.waitAndRun(50ms);   // the view's posted calls
//   f.resultList(), f.counters(), f.listHandler()
// A function may be freed at any time on the main thread: a running search is
// stopped and its threads are waited for; a finish still queued is dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/filelist/hdl_file_list.h"
#include "core/search/criteria.h"
#include "core/base/found_file_rec.h"
#include "core/search/func_env.h"
#include "core/search/progress_thinner.h"
#include "core/search/search_thread.h"
#include "core/search/walker.h"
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

// "N archive entries could not be read." (one entry: "1 archive entry ...").
std::string unreadEntriesText(std::int64_t n);
// "N files were not searched to their end: the regular expression reached its
// match limit." (one file: "1 file was ...").
std::string notSearchedText(std::int64_t n);
// The outcome notes of a run: the unread entries and the files not searched,
// each when there were any, joined by a space.
std::string outcomeNotes(std::int64_t unreadEntries, std::int64_t notSearched);

class TFunc {
  public:
    // Stores the arguments and makes the list handler; touches no file. ext and
    // easy are read, never written, and must outlive the function; the one not
    // in force may be null.
    TFunc(FuncKind kind, const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy);
    virtual ~TFunc();
    TFunc(const TFunc&) = delete;
    TFunc& operator=(const TFunc&) = delete;

    // ---- the eight operations, in slot order
    // Opens the progress window for this function and lets pending events run.
    virtual void showProgress();
    // Called once the workers exist and before any of them walks; a function
    // installs its own walker callbacks here (forEachWorker).
    virtual void attachCallbacks();
    // Starts the search: runThreaded with optMultiThread on, else runSingle.
    // The found count of a single run; 0 for a threaded run, which ends later
    // through finish. An error ends Go with 0 after telling the user.
    virtual std::int64_t Go();
    // Shows the outcome once the walk has ended; main thread only.
    virtual void finish();
    // Asks the search to stop; the found count known now (threaded: the count
    // the coordinator last showed, -1 when none yet, 0 without a coordinator).
    virtual std::int64_t stop();
    // Gives the result list to the list handler and the view.
    virtual void showList();
    // For a file entry (kind 1): stores folder (cut to 254 bytes) and name (cut
    // to 199) and writes the entry back; other kinds are left as they are.
    virtual void setItemName(std::int64_t index, std::string_view folder, std::string_view name);
    // The kind byte of the entry, 0 when there is no such entry.
    virtual std::uint8_t getItemKind(std::int64_t index);

    // Records of the first work group (all of them in a single run) go to
    // the sink as they are found, in list order, instead of into the result
    // list, so a front end can write them at once; the other groups' records
    // follow in the result list. Set before Go. Called on a worker thread (one
    // call at a time) or, in a single run, on the main thread; false stops the
    // search (the sink could not take the record).
    using RecordSink = std::function<bool(const TFoundFileRec&)>;
    void setRecordSink(RecordSink sink) { sink_ = std::move(sink); }

    // ---- runs
    std::int64_t runSingle();
    std::int64_t runThreaded();
    // Zeroes the counters, makes the work groups and their workers; false
    // (after showing why, when an error was raised) when there is none.
    bool InitFunc();
    // Work groups; each returns the number of groups made.
    int prepDirListsPhysical();
    int prepDirLists();
    int prepDirListsFolders();
    void createThreads();

    // ---- state, main thread unless said otherwise
    FuncKind funcKind() const { return kind_; }
    bool quick() const { return quick_; }
    bool threaded() const { return threaded_; }
    // The groups were made per drive (limit maxThreads), not per folder.
    bool perDisk() const { return perDisk_; }
    int threadLimit() const;
    const std::vector<std::vector<TDirlistEntry>>& groups() const { return groups_; }
    // Any thread.
    bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
    // True once finish has run (or the run ended early without one).
    bool isFinished() const { return finished_.load(std::memory_order_acquire); }
    // The result list (null until a run produced one); owned by the function.
    TVLM* resultList() const { return list_.get(); }
    ThdlFileList& listHandler() { return hdl_; }
    TFuncCounters counters() const;
    // Folders the walk could not read (they could not be opened or read, or
    // vanished meanwhile): each was counted as searched and skipped. Any thread.
    struct UnreadableFolder {
        std::string path;  // with a final "/"
        int err = 0;
    };
    std::int64_t unreadableFolderCount() const;
    // Archive entries the function could not read to search or compare them
    // (damaged, too large to extract, stored twice under one path); the
    // outcome and the command line tell their count.
    virtual std::int64_t unreadArchiveEntries() const { return unreadEntries_.load(std::memory_order_relaxed); }
    // Files a text search could not search to their end (a regular
    // expression reached its match limit); told like the unread entries.
    virtual std::int64_t notSearchedFiles() const { return 0; }
    // The first kKeptUnreadable of them, in the order each worker met them.
    std::vector<UnreadableFolder> unreadableFolders() const;
    static constexpr std::size_t kKeptUnreadable = 100000;
    // Found records whose name or folder filled its field, so their path may be cut.
    std::int64_t cutRecordCount() const { return cutRecords_.load(std::memory_order_relaxed); }
    // The list could not take every hit: errno of the first failure, else 0.
    int listWriteError() const { return listError_.load(std::memory_order_relaxed); }
    const FuncEnv& env() const { return env_; }
    // The progress window's sink, null when none is open. Any thread.
    ProgressSink* progress() const { return progress_; }
    // The number of results a kind 2 or 3 search counts (duplicates, lines).
    std::int64_t resultCount() const { return resultCount_.load(std::memory_order_relaxed); }

    // ---- used by the workers and the coordinator (their threads)
    // Adds (background) or copies (foreground) a worker's five counters.
    void addCounters(const WalkCounters& c, bool foreground);
    // The walk could not read a folder (any thread).
    void folderUnreadable(std::string_view path, int err);
    // An archive entry met by a walk whose data could not be read. Any thread.
    void archiveEntryUnreadable() { unreadEntries_.fetch_add(1, std::memory_order_relaxed); }
    void recordCut() { cutRecords_.fetch_add(1, std::memory_order_relaxed); }
    // A result list refused a record: stops the whole search; finish tells the user.
    void listWriteFailed(int err);
    // Thinned progress of a single run; lets pending events run when it showed something.
    void progressTick();
    // A found row for the progress window (only the first 1,000 are handed on).
    void reportFoundRow(std::string_view folder, const TDirEntryRec& e);
    // Entry tests of the request, shared read-only by the workers.
    bool passesQuick(const TDirEntryRec& e) const;
    bool passesExt(const TDirEntryRec& e) const;
    // The extended request's masks alone, tried before anything is stat'ed.
    bool passesExtName(std::string_view name) const { return extTest_ && extTest_->passesName(name); }
    // Walker settings of this search.
    WalkSettings walkSettings() const;
    // What the workers see of the function (TWorkerContext).
    TWorkerContext& workerContext() { return workerSide_; }
    std::uint16_t recSize() const { return threaded_ ? kFoundRecSize : singleRecSize_; }

  protected:
    // Calls fn for every worker of the run being prepared (the single worker or
    // each threaded one); used by attachCallbacks.
    template <class Fn>
    void forEachWorker(Fn fn) {
        if (single_) fn(*single_);
        for (auto& w : workers_) fn(*w);
    }
    void setStatus(std::string_view text);
    void closeProgress();
    // The view closes the progress window: the threads that may call the sink
    // stop and end first (a single walk further down the stack is told to
    // stop), then the function forgets the sink. Main thread.
    void letGoOfProgress();
    // The run has ended: isFinished holds and the view is told.
    void markFinished();
    // finish's "nothing found" outcome with message n.
    void showNothingFound(Msg messageNo);
    // Shows the list with the function's counters on the found-files page.
    void showFoundFilesPage(std::int64_t foundText);
    // After a failed list write: the message, and counters recounted from what
    // the list kept.
    void reportListWriteError();

    mutable std::mutex funcLock_;  // the function lock: worker counters, candidate lists
    TFuncCounters counters_;       // under funcLock_ while workers run
    std::atomic<std::int64_t> resultCount_{0};
    std::uint16_t singleRecSize_ = kFoundRecSize;
    bool filterNeedsStat_ = false;  // a derived filter reads size or date
    bool sizeFilterMonotone_ = false;  // and takes only entries above a size (see WalkSettings)
    bool entrySizeLate_ = false;       // archive entries may come without their size (see WalkSettings)
    std::unique_ptr<TVLM> list_;

  private:
    friend class TMyThreadHandler;
    // The function as its workers see it. A member of its own, so that it
    // stays whole while a derived function is being destroyed and its
    // threads are still being stopped.
    class WorkerSide final : public TWorkerContext {
      public:
        explicit WorkerSide(TFunc& f) : f_(f) {}
        WalkSettings walkSettings() const override { return f_.walkSettings(); }
        ArchiveHandoff* archives() const override { return f_.env_.archives; }
        const ProgramSettings& settings() const override { return f_.env_.settings; }
        const std::string& semaphoreFolder() const override { return f_.env_.semaphoreFolder; }
        bool quick() const override { return f_.quick_; }
        bool passesQuick(const TDirEntryRec& e) const override { return f_.passesQuick(e); }
        bool passesExt(const TDirEntryRec& e) const override { return f_.passesExt(e); }
        bool passesExtName(std::string_view name) const override { return f_.passesExtName(name); }
        void addCounters(const WalkCounters& c, bool foreground) override { f_.addCounters(c, foreground); }
        void listWriteFailed(int err) override { f_.listWriteFailed(err); }
        void folderUnreadable(std::string_view path, int err) override { f_.folderUnreadable(path, err); }
        void archiveEntryUnreadable() override { f_.archiveEntryUnreadable(); }
        void recordCut() override { f_.recordCut(); }
        void reportFoundRow(std::string_view folder, const TDirEntryRec& e) override { f_.reportFoundRow(folder, e); }
        void progressTick() override { f_.progressTick(); }
        void processEvents() override { f_.env_.host.processEvents(); }

      private:
        TFunc& f_;
    };
    // Coordinator thread: queues threadedDone for the main thread.
    void postThreadedDone(std::unique_ptr<TVLM> combined, int combineError);
    void threadedDone(std::unique_ptr<TVLM> combined, int combineError);
    int usePlan(WorkPlan plan);
    std::vector<TDirlistEntry> searchEntries() const;

    FuncKind kind_;
    FuncEnv env_;
    bool quick_;
    const TExtPar* ext_;
    const TEasyPar* easy_;
    std::unique_ptr<TQuickEntryTest> quickTest_;
    std::unique_ptr<TExtEntryTest> extTest_;
    ThdlFileList hdl_;
    bool perDisk_ = false;
    bool threaded_ = false;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> listError_{0};
    ProgressSink* progress_ = nullptr;
    bool threadsEnded_ = false;  // the coordinator has been joined
    bool singleWalking_ = false;  // runSingle's walk is under way
    std::atomic<int> rowsHanded_{0};
    std::atomic<std::int64_t> cutRecords_{0};
    std::atomic<std::int64_t> unreadEntries_{0};
    mutable std::mutex unreadableLock_;
    std::int64_t unreadableCount_ = 0;               // under unreadableLock_
    std::vector<UnreadableFolder> unreadable_;       // under unreadableLock_
    ProgressThinner tickThinner_;  // the single run's tick
    std::vector<std::vector<TDirlistEntry>> groups_;
    std::vector<std::unique_ptr<TSearchThread>> workers_;  // until the coordinator takes them
    std::unique_ptr<TSearchThread> single_;
    RecordSink sink_;
    WorkerSide workerSide_{*this};
    std::unique_ptr<TMyThreadHandler> coordinator_;
    // Lets a finish posted by the coordinator know whether the function still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    const std::weak_ptr<int> aliveWeak_{alive_};  // read by the coordinator; never reassigned
};

// Search Files (kind 1).
class TFind : public TFunc {
  public:
    TFind(const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy)
        : TFunc(FuncKind::Find, env, quick, ext, easy) {}
    std::int64_t Go() override;
};

}  // namespace pgr
