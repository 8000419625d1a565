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
#include <string>
#include <vector>

#include "core/base/found_file_rec.h"
#include "core/base/hdl_file_list.h"
#include "core/search/criteria.h"
#include "core/search/func_env.h"
#include "core/search/search_run.h"
#include "core/search/search_thread.h"
#include "core/search/walk_sink.h"
#include "core/search/walker.h"
#include "core/store/vlm.h"

namespace pgr {

// "N archive entries could not be read." (one entry: "1 archive entry ...").
std::string unreadEntriesText(std::int64_t n);
// "N files were not searched to their end: the regular expression reached its
// match limit." (one file: "1 file was ...").
std::string notSearchedText(std::int64_t n);
// The outcome notes of a run: the unread entries and the files not searched,
// each when there were any, joined by a space.
// "N documents could not be turned into text and were searched as raw bytes."
std::string rawDocumentsText(std::int64_t n);
std::string outcomeNotes(std::int64_t unreadEntries, std::int64_t notSearched, std::int64_t rawDocuments = 0);
// "N folders could not be read." (one folder: "1 folder ...").
std::string unreadableFoldersText(std::int64_t n);
// For each search folder that an exclusion of the options leaves out: "F
// lies in the excluded folder X of the Options, so it is not searched." ("F
// is the excluded folder ..."; "(its own files only)" after X when its
// subfolders are searched).
std::string excludedSearchFoldersText(const TDirList& searchFolders, const TOptionsRec& options);

class TFunc {
  public:
    // Stores the arguments and makes the list handler; touches no file. ext and
    // easy are copied, so the caller's records may change or go; the one not
    // in force may be null.
    TFunc(FuncKind kind, const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy);
    virtual ~TFunc();
    TFunc(const TFunc&) = delete;
    TFunc& operator=(const TFunc&) = delete;

    // ---- the eight operations, in slot order
    // Opens the progress window for this function and lets pending events run.
    virtual void showProgress();
    // Called once the workers exist and before any of them walks; a function
    // gives each worker the sink of its kind here (forEachWorker and
    // TSearchThread::setKindSink); without one a worker tests entries by the
    // request and lists what it finds. In a threaded run a sink is called on
    // worker threads until the run is freed, which may be after the derived
    // function's own members are gone: such a sink owns or shares whatever
    // it uses.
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

    // Found records go to the sink in list order as soon as every record
    // before them has gone, instead of into the result list, so a front end
    // can write them while the search runs: the records of the group being
    // written as they are found, a later group's from its worker's list, read
    // in large blocks, once its turn comes. After a stop or a failure the
    // result list holds, in order, what was not handed on. Set before Go.
    // Called on a worker thread (one call at a time) or, in a single run, on
    // the main thread; false stops the search (the sink could not take the
    // record).
    using RecordSink = SearchRun::RecordSink;
    void setRecordSink(RecordSink sink) { run_->setRecordSink(std::move(sink)); }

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

    // ---- state, main thread unless said otherwise
    FuncKind funcKind() const { return kind_; }
    bool quick() const { return quick_; }
    bool threaded() const { return run_->threaded(); }
    // The groups were made per drive (limit maxThreads), not per folder.
    bool perDisk() const { return run_->perDisk(); }
    int threadLimit() const;
    const std::vector<std::vector<TDirlistEntry>>& groups() const { return run_->groups(); }
    // Any thread.
    bool stopRequested() const { return run_->stopRequested(); }
    // True once finish has run (or the run ended early without one).
    bool isFinished() const { return finished_.load(std::memory_order_acquire); }
    // The result list (null until a run produced one); owned by the function.
    TVLM* resultList() const { return list_.get(); }
    ThdlFileList& listHandler() { return hdl_; }
    TFuncCounters counters() const { return run_->counters(); }
    // Folders the walk could not read (they could not be opened or read, or
    // vanished meanwhile): each was counted as searched and skipped. Any thread.
    using UnreadableFolder = pgr::UnreadableFolder;
    std::int64_t unreadableFolderCount() const { return run_->unreadableFolderCount(); }
    // The first folder that could not be read because the process or the
    // system ran out of descriptors or memory: the run's list is then
    // incomplete, which is an error of the run. err 0: none.
    UnreadableFolder resourceFailure() const { return run_->resourceFailure(); }
    // Archive entries the function could not read to search or compare them
    // (damaged, too large to extract, stored twice under one path); the
    // outcome and the command line tell their count.
    virtual std::int64_t unreadArchiveEntries() const { return run_->unreadEntries(); }
    // Files a text search could not search to their end (a regular
    // expression reached its match limit); told like the unread entries.
    virtual std::int64_t notSearchedFiles() const { return 0; }
    // Documents whose filter failed (damaged, a limit passed), searched as
    // raw bytes instead; told like the unread entries.
    virtual std::int64_t rawDocuments() const { return 0; }
    // The first kKeptUnreadable of them, in the order each worker met them.
    std::vector<UnreadableFolder> unreadableFolders() const { return run_->unreadableFolders(); }
    static constexpr std::size_t kKeptUnreadable = SearchRun::kKeptUnreadable;
    // The list could not take every hit: errno of the first failure, else 0.
    int listWriteError() const { return run_->listWriteError(); }
    // A worker failed and so ended the run: what failed ("" when none).
    std::string workerError() const { return run_->workerError(); }
    const FuncEnv& env() const { return env_; }
    // The progress window's sink, null when none is open. Any thread.
    ProgressSink* progress() const { return run_->progress(); }
    // The number of results a kind 2 or 3 search counts (duplicates, lines).
    std::int64_t resultCount() const { return run_->resultCount(); }
    // Entry tests of the request, shared read-only by the workers.
    bool passesQuickName(std::string_view name) const { return run_->passesQuickName(name); }
    bool passesExtName(std::string_view name) const { return run_->passesExtName(name); }
    bool passesExt(const TDirEntryRec& e) const { return run_->passesExt(e); }
    // Walker settings of this search.
    WalkSettings walkSettings() const;
    std::uint16_t recSize() const { return threaded() ? kFoundRecSize : singleRecSize_; }

  protected:
    // Calls fn for every worker of the run being prepared (the single worker or
    // each threaded one); used by attachCallbacks.
    template <class Fn>
    void forEachWorker(Fn fn) {
        run_->forEachWorker(fn);
    }
    // The run: its counters, failures, progress and workers.
    SearchRun& run() { return *run_; }
    const SearchRun& run() const { return *run_; }
    void setStatus(std::string_view text);
    void closeProgress();
    // The run has ended: isFinished holds and the view is told.
    void markFinished();
    // finish's "nothing found" outcome with message n.
    void showNothingFound(Msg messageNo);
    // Shows the list with the function's counters on the found-files page.
    void showFoundFilesPage(std::int64_t foundText);
    // After a failed list write: the message, and counters recounted from what
    // the list kept.
    void reportListWriteError();

    std::uint16_t singleRecSize_ = kFoundRecSize;
    bool filterNeedsStat_ = false;  // a derived filter reads size or date
    bool sizeFilterMonotone_ = false;  // and takes only entries above a size (see WalkSettings)
    bool entrySizeLate_ = false;       // archive entries may come without their size (see WalkSettings)
    bool fileStatLate_ = false;        // found files may come without their stat (see WalkSettings)
    std::vector<std::string> documentExts_;  // never opened as archives (see WalkSettings)
    std::unique_ptr<TVLM> list_;

  private:
    void threadedDone(std::unique_ptr<TVLM> combined, int combineError);
    int usePlan(WorkPlan plan) { return run_->usePlan(std::move(plan)); }
    std::vector<TDirlistEntry> searchEntries() const;

    FuncKind kind_;
    FuncEnv env_;
    bool quick_;
    std::unique_ptr<const TExtPar> ext_;    // null when none was given
    std::unique_ptr<const TEasyPar> easy_;  // null when none was given
    ThdlFileList hdl_;
    std::atomic<bool> finished_{false};
    // Last, so that it goes first: its threads end before anything else of
    // the function does.
    std::unique_ptr<SearchRun> run_;
};

// Search Files (kind 1).
class TFind : public TFunc {
  public:
    TFind(const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy)
        : TFunc(FuncKind::Find, env, quick, ext, easy) {}
    std::int64_t Go() override;
};

}  // namespace pgr
