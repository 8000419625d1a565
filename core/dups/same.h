#pragma once
// TSame: "Find Duplicate Files". The inherited walk collects the candidates
// (every file the request matches); finish then groups them by content, by
// name, or both (TSameFilesThread), and the duplicate list - every member of
// a group of two or more, with its group number - is what the found-files
// list shows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dups/dup_compare.h"
#include "core/dups/hash_cache.h"
#include "core/dups/same_files_thread.h"
#include "core/search/func.h"

namespace pgr {

// The three texts shown with a duplicate list beside the found-files counters.
struct DupLabels {
    std::string dupFiles, dupGroups, dupSize;
};
DupLabels dupLabels(const DupCounters& c, const NumberSeparators& seps);

// The options of the page in force: the quick page's or the extended page's
// "Duplicate Files" group; "Same Content" when both were cleared.
DupOptions dupOptionsOf(bool quick, const TExtPar* ext, const TEasyPar* easy);

// The duplicate list's size in memory and where it spills, from the settings.
std::unique_ptr<TVLM> makeDupList(const FuncEnv& env);
// The comparison's surroundings for a function's candidate list.
DupJob makeDupJob(TFunc& f, TVLM& candidates, TVLM& dupList, const CompareBuffers& buffers,
                  const DupOptions& options);

// What the duplicate functions share: the comparison buffer, the duplicate
// list, its counters and the way the outcome is shown.
class TDupFunc : public TFunc {
  public:
    TDupFunc(FuncKind kind, const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy,
             DupOptions options);
    ~TDupFunc() override;

    // Stops the walk and a comparison under way.
    std::int64_t stop() override;
    // Hands the duplicate list (not the candidates) to the found-files list.
    void showList() override;

    const DupOptions& options() const { return options_; }
    const DupCounters& dupCounters() const { return counters_; }
    // The duplicate list; null until a comparison ran.
    TVLM* dupList() const { return dupList_.get(); }
    const DupLabels& labels() const { return labels_; }
    bool compareStopped() const { return compareStop_.load(std::memory_order_relaxed); }
    // Groups were made from trusted cached fingerprints: before acting on
    // its files, compare their bytes.
    bool madeWithTrust() const { return madeWithTrust_; }
    // File systems the hash cache could not serve, and why.
    std::vector<std::string> uncachedFileSystems() const {
        return compareThread_ ? compareThread_->uncachedFileSystems() : std::vector<std::string>{};
    }
    // Candidate archive entries the last comparison could not read.
    std::int64_t unreadArchiveEntries() const override;

  protected:
    // allocCompareBuffers once; false after message 19.
    bool ensureBuffers();
    // Groups candidates into a new duplicate list; false when the sort failed
    // (message 48 or 49 shown, and the outcome too).
    bool compare(TVLM& candidates);
    // The duplicate list with its counters (found files and total size are
    // the walk's), or message 17 in the progress window.
    void showResult(std::int64_t foundFiles, std::int64_t totalSize);
    // Replaces the counters (and their label texts) after a regrouping.
    void setDupCounters(const DupCounters& c);

    DupOptions options_;
    CompareBuffers buffers_;
    std::unique_ptr<TVLM> dupList_;
    DupCounters counters_;
    // No comparison buffer could be had: the function ends without a walk.
    bool bufferFailed_ = false;

  private:
    std::unique_ptr<HashCache> cache_;
    // Folds the cache's journals into its main file when they have grown
    // enough, aside when the front end gives a way.
    static void foldWhenDue(const FuncEnv::HashCacheUse& use);
    bool madeWithTrust_ = false;
    std::unique_ptr<TSameFilesThread> compareThread_;
    std::atomic<bool> compareStop_{false};
    DupLabels labels_;
};

class TSame : public TDupFunc {
  public:
    TSame(const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy);

    // Allocates the comparison buffer (message 19 and 0 when it cannot),
    // opens the progress window and walks.
    std::int64_t Go() override;
    // After the walk: the comparison, then the duplicate list or "No
    // duplicate files found.". Main thread.
    void finish() override;
};

}  // namespace pgr
