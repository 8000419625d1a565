/*
 * Chains two folder walks and one comparison through callbacks, with no loop waiting on them. Go
 * starts the SOURCE walk; the finish of each walk calls subSearchDone, which either starts the
 * SEARCH walk or calls complete. That runs this function over a request without folders, so its
 * own finish is reached and does the grouping. There collectCandidates merges both result lists,
 * compare fills dupList_, and keepSetGroups cuts that down to groups with both sides. sourceKeys_,
 * built while merging, is what later tells a SOURCE member from a copy.
 */
#include "core/dups/dup_set.h"

#include <cstring>
#include <exception>
#include <vector>

#include "core/host/messages.h"
#include "core/platform/overlay_layers.h"
#include "core/platform/paths.h"
#include "core/search/request.h"
#include "core/store/vlm.h"

namespace pgr {

void buildDupSetRequest(const TDupSetPar& par, bool sourceSet, TExtPar& ext) {
    std::memset(&ext, 0, sizeof ext);
    // The lists are copied as whole blocks, so a size that differs between the two structs must
    // stop the build.
    static_assert(sizeof ext.inclMasks == sizeof par.sourceFilters);
    static_assert(sizeof ext.exclMasks == sizeof par.exclFiles);
    static_assert(sizeof ext.searchFolders == sizeof par.sourceFolders);
    if (sourceSet)
        std::memcpy(ext.inclMasks, par.sourceFilters, sizeof ext.inclMasks);
    else
        setEntryText(ext.inclMasks, 0, "*");
    // Covers a SOURCE list whose first filter is empty: the walk then takes every name.
    if (ext.inclMasks[0][0] == '\0') setEntryText(ext.inclMasks, 0, "*");
    std::memcpy(ext.exclMasks, par.exclFiles, sizeof ext.exclMasks);
    std::memcpy(ext.searchFolders, sourceSet ? par.sourceFolders : par.searchFolders,
                sizeof ext.searchFolders);
    std::memcpy(ext.searchFlags, sourceSet ? par.sourceSearchFlags : par.searchSearchFlags, kListEntries);
    std::memcpy(ext.searchSubdirFlags, sourceSet ? par.sourceSubdirFlags : par.searchSubdirFlags,
                kListEntries);
    ext.sameContent = par.sameContent;
    ext.sameFilename = par.sameFilename;
    ext.ignoreExt = par.ignoreExt;
}

namespace detail {

FuncEnv envWithLists(const FuncEnv& env, const TSearchLists& lists) {
    // The values are positional: they must stay in the order FuncEnv expects, with only the lists
    // exchanged.
    return FuncEnv{env.host,   env.view,     env.options,    env.settings, lists,
                   env.drives, env.archives, env.separators, env.deviceOf, env.semaphoreFolder};
}

namespace {
// The request of one set, or an empty one (no folders) when par is null.
DupSetRequest makeRequest(const TDupSetPar* par, bool sourceSet, bool optimize) {
    DupSetRequest r;
    // TDupSet passes null for its own request: zeroed, it names no folder, so running it walks
    // nothing and goes on to finish.
    if (!par) {
        std::memset(r.ext.get(), 0, sizeof(TExtPar));
        return r;
    }
    buildDupSetRequest(*par, sourceSet, *r.ext);
    TEasyPar easy;
    std::memset(&easy, 0, sizeof easy);
    buildSearchRequest(false, easy, *r.ext, optimize, r.lists);
    return r;
}
}  // namespace

}  // namespace detail

// ---- TDupSetSearch

TDupSetSearch::TDupSetSearch(TDupSet& owner, bool sourceSet, const TDupSetPar& par, const FuncEnv& env)
    : detail::DupSetRequest(detail::makeRequest(&par, sourceSet, env.settings.optimizeSearchList)),
      TFunc(FuncKind::Same, detail::envWithLists(env, DupSetRequest::lists), false, DupSetRequest::ext.get(),
            nullptr),
      owner_(owner),
      sourceSet_(sourceSet),
      name_(sourceSet ? "source" : "search") {}

std::int64_t TDupSetSearch::Go() {
    showProgress();
    setStatus("Searching duplicate files...");
    return TFunc::Go();
}

void TDupSetSearch::finish() {
    // A write error is reported but does not break the chain: the owner must hear of the end of
    // each walk, or the run would never reach its grouping.
    if (listWriteError() != 0) reportListWriteError();
    owner_.subSearchDone(*this);
}

// ---- TDupSet

namespace {

DupOptions dupSetOptions(const TDupSetPar& par) {
    DupOptions o;
    o.byContent = par.sameContent != 0;
    o.byName = par.sameFilename != 0;
    // Ignoring extensions has a meaning only for names, so with sameFilename 0 and ignoreExt 1 the
    // option stays off. With neither criterion set, content is compared.
    o.ignoreExt = o.byName && par.ignoreExt != 0;
    if (!o.byContent && !o.byName) o.byContent = true;
    return o;
}

// One key per file: its device and inode as the walk saw them (its path when
// they are unknown), and the entry path for an archive entry. A file reached
// through several paths has one key, also one seen through an overlay mount
// and in the layer it comes from.
std::string recordKey(const TFoundFileRec& r, const TFileId& id) {
    std::string key;
    if (id.known) {
        std::uint64_t dev = id.dev, ino = id.ino;
        // The path is built only for devices that may show layers; for the others the numbers seen
        // by the walk are the key as they stand.
        if (mayShowLayers(dev)) toLayerIdentity(recordPath(r), dev, ino);
        key.assign(reinterpret_cast<const char*>(&dev), sizeof dev);
        key.append(reinterpret_cast<const char*>(&ino), sizeof ino);
    } else {
        key = "/" + recordPath(r);
    }
    if (isArchiveEntry(r)) {
        // A path cannot contain a NUL, so it marks off the entry path, and an entry never shares
        // the key of its archive.
        key += '\0';
        key += entryPathOf(r);
    }
    return key;
}

bool readRec(TVLM& list, std::int64_t i, TFoundFileRec& out) {
    const unsigned char* p = list.getItem(i);
    if (!p) return false;
    // Copies the record out, so callers can change fields such as groupNo without touching the
    // list.
    std::memcpy(&out, p, sizeof out);
    return true;
}

}  // namespace

TDupSet::TDupSet(const FuncEnv& env, const TDupSetPar& par)
    : detail::DupSetRequest(detail::makeRequest(nullptr, true, false)),
      TDupFunc(FuncKind::DupSet, detail::envWithLists(env, DupSetRequest::lists), false,
               DupSetRequest::ext.get(), nullptr, dupSetOptions(par)),
      par_(std::make_unique<TDupSetPar>(par)) {}

TDupSet::~TDupSet() {
    // The searches go first: they refer to this function.
    search_.reset();
    source_.reset();
}

std::int64_t TDupSet::stop() {
    // Either search may not exist yet; a stop during the SOURCE walk also keeps subSearchDone from
    // creating the second.
    if (source_) source_->stop();
    if (search_) search_->stop();
    return TDupFunc::stop();
}

std::int64_t TDupSet::Go() {
    if (!ensureBuffers()) {
        bufferFailed_ = true;
        // Even without buffers the run ends through complete, so that finish shows the outcome.
        complete();
        return 0;
    }
    // Each search opens the progress window for its walk; a window opened
    // again hands out a new sink, so this function opens it last, for the
    // comparison (complete).
    source_ = std::make_unique<TDupSetSearch>(*this, true, *par_, env());
    return source_->Go();
}

void TDupSet::subSearchDone(TDupSetSearch& which) {
    if (&which == source_.get() && !compareStopped() && !stopRequested()) {
        // The second search starts only now that the first has finished.
        search_ = std::make_unique<TDupSetSearch>(*this, false, *par_, env());
        search_->Go();
        return;
    }
    complete();
}

void TDupSet::complete() {
    // The flag stays set, so the grouping is started at most once for each object.
    if (completing_) return;
    completing_ = true;
    if (!bufferFailed_) showProgress();
    runSingle();  // no folders: its finish is the grouping
}

void TDupSet::finish() {
    if (bufferFailed_) {
        env().view.showOutcome(messageText(Msg::NoCompareBuffers));
        return;
    }
    // A missing search means that the chain ended before both walks had run, so there are no two
    // sets to compare.
    if (compareStopped() || stopRequested() || !source_ || !search_) {
        showNothingFound(Msg::NoDuplicatesFound);
        env().host.processEvents();
        return;
    }
    if (!collectCandidates()) {
        env().host.errorMessage(Msg::DiskFull);
        showNothingFound(Msg::NoDuplicatesFound);
        return;
    }
    if (ProgressSink* p = progress()) {
        p->setInfo("");
        p->setProgress(0);
    }
    if (compare(*candidates_) && keepSetGroups()) showResult(foundFiles_, totalSize_);
    env().host.processEvents();
}

bool TDupSet::collectCandidates() {
    candidates_ = makeDupList(env());
    sourceKeys_.clear();
    foundFiles_ = totalSize_ = 0;
    TFoundFileRec r;
    // SOURCE must come first: the SEARCH pass skips files by looking them up in sourceKeys_, which
    // has to be complete by then. If both walks list one file, the SOURCE pass adds it and the
    // SEARCH pass drops it, and foundFiles_ grows by 1.
    for (TDupSetSearch* s : {source_.get(), search_.get()}) {
        TVLM* list = s->resultList();
        if (!list) continue;
        for (std::int64_t i = 0; i < list->getCount(); ++i) {
            if (!readRec(*list, i, r)) return false;
            const TFileId id = fileIdAt(*list, i);
            std::string key = recordKey(r, id);
            if (s->sourceSet()) {
                // A file listed twice by the SOURCE walk is still one candidate.
                if (!sourceKeys_.insert(std::move(key)).second) continue;
            } else if (sourceKeys_.count(key) != 0) {
                continue;  // under a SOURCE folder too: it counts once, as a SOURCE file
            }
            r.groupNo = -1;
            // The id is stored beside the record because keepSetGroups builds the key again from
            // both; without it the key could differ and a SOURCE file would count as a copy.
            if (!candidates_->addItem(&r, &id)) return false;
            ++foundFiles_;
            if (r.entryKind != kEntryFolder) totalSize_ += r.size;
        }
    }
    return true;
}

// Reads dupList_ as runs of equal groupNo, so the members of a group must lie next to each other.
// With the groups {S1, C1, C2}, {C3, C4} and {S2, C5}, the second has no SOURCE file and is
// dropped; the others get the numbers 1 and 2, and dupFileCount becomes 3.
bool TDupSet::keepSetGroups() {
    auto kept = makeDupList(env());
    DupCounters c;
    struct Member {
        TFoundFileRec rec;
        TFileId id;
    };
    std::vector<Member> group;
    auto flush = [&]() -> bool {
        std::vector<const Member*> sources, copies;
        for (const auto& m : group)
            (sourceKeys_.count(recordKey(m.rec, m.id)) ? sources : copies).push_back(&m);
        group.clear();
        if (sources.empty() || copies.empty()) return true;
        // Counted only after the check for both sides, so dropped groups leave no gap in the
        // numbers.
        const std::int32_t number = static_cast<std::int32_t>(++c.dupGroupCount);
        for (auto* list : {&sources, &copies}) {
            for (const Member* m : *list) {
                TFoundFileRec out = m->rec;
                out.groupNo = number;
                TFileId id = m->id;
                id.sourceSet = list == &sources ? 1 : 0;
                if (!kept->addItem(&out, &id)) return false;
            }
        }
        c.dupFileCount += static_cast<std::int64_t>(copies.size());
        for (const Member* m : copies) c.dupBytes += m->rec.size;
        return true;
    };
    TFoundFileRec r;
    for (std::int64_t i = 0; i < dupList_->getCount(); ++i) {
        if (!readRec(*dupList_, i, r)) return false;
        if (!group.empty() && group.front().rec.groupNo != r.groupNo && !flush()) return false;
        group.push_back({r, fileIdAt(*dupList_, i)});
    }
    // No later record follows the last group to trigger its flush. For an empty list this does
    // nothing and succeeds.
    if (!flush()) {
        env().host.errorMessage(Msg::DiskFull);
        return false;
    }
    // The list and counters are replaced together and only at the end, so an earlier return leaves
    // both as the comparison made them.
    dupList_ = std::move(kept);
    setDupCounters(c);
    return true;
}

}  // namespace pgr
