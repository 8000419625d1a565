#pragma once
// Duplicates by set: copies of the files of the SOURCE folders found in the
// SEARCH folders. TDupSet runs one search per set (TDupSetSearch), the second
// only after the first has finished, then groups what both found.
//
// A group is a class of files that the page's options judge equal (content
// byte by byte, names with sameName) holding at least one SOURCE file and at
// least one SEARCH file: SOURCE files equal to each other share the group of
// their copies, SEARCH files that duplicate only each other are not listed,
// and a file found under both a SOURCE and a SEARCH folder counts once, as a
// SOURCE file. The counters count the SEARCH copies: dupFileCount and
// dupBytes are the copies and their sizes. Stop ends both searches and the
// comparison. Both searches walk as duplicate searches, so archives are
// entered as the options' Duplicate Files row says.
#include <memory>
#include <string>
#include <unordered_set>

#include "core/dups/dup_set_par.h"
#include "core/dups/same.h"

namespace pgr {

class TDupSet;

// The request of one set's search: the set's folders and flags; the source
// filters as the masks of the SOURCE set ("*" for SEARCH); the exclude files
// as excluded masks; no size, date or attribute criterion, no excluded folder.
void buildDupSetRequest(const TDupSetPar& par, bool sourceSet, TExtPar& ext);

namespace detail {
// Holds a search's request and work lists ahead of its TFunc base, which keeps
// references to them.
struct DupSetRequest {
    std::unique_ptr<TExtPar> ext = std::make_unique<TExtPar>();
    TSearchLists lists{};
};
FuncEnv envWithLists(const FuncEnv& env, const TSearchLists& lists);
}  // namespace detail

class TDupSetSearch : private detail::DupSetRequest, public TFunc {
  public:
    // sourceSet: the SOURCE folders ("source"), else the SEARCH folders ("search").
    TDupSetSearch(TDupSet& owner, bool sourceSet, const TDupSetPar& par, const FuncEnv& env);
    std::int64_t Go() override;
    // Hands the end of the walk to the owner.
    void finish() override;

    bool sourceSet() const { return sourceSet_; }
    const std::string& name() const { return name_; }
    const TSearchLists& lists() const { return DupSetRequest::lists; }

  private:
    TDupSet& owner_;
    bool sourceSet_;
    std::string name_;
};

class TDupSet : private detail::DupSetRequest, public TDupFunc {
  public:
    // par must have passed checkDupSetPar; it is copied.
    TDupSet(const FuncEnv& env, const TDupSetPar& par);
    ~TDupSet() override;

    // Allocates the comparison buffer (message 19) and starts the SOURCE
    // search; the SEARCH search follows when it has finished, then the
    // grouping. Each opens the progress window in turn.
    std::int64_t Go() override;
    // After both searches: the grouping and the outcome. Main thread.
    void finish() override;
    std::int64_t stop() override;

    const TDupSetPar& par() const { return *par_; }
    TDupSetSearch* sourceSearch() const { return source_.get(); }
    TDupSetSearch* searchSearch() const { return search_.get(); }
    // The SOURCE and SEARCH candidates together, SOURCE first; null before
    // the grouping.
    TVLM* candidateList() const { return candidates_.get(); }

  private:
    friend class TDupSetSearch;
    void subSearchDone(TDupSetSearch& which);
    // Ends the function on the main thread: a run without folders whose
    // finish is the grouping.
    void complete();
    bool collectCandidates();
    bool keepSetGroups();

    std::unique_ptr<TDupSetPar> par_;
    std::unique_ptr<TDupSetSearch> source_, search_;
    std::unique_ptr<TVLM> candidates_;
    std::unordered_set<std::string> sourceKeys_;
    bool completing_ = false;
    std::int64_t foundFiles_ = 0, totalSize_ = 0;
};

}  // namespace pgr
