/*
 * Runs the search for duplicate files, from the start of the walk to the result shown. TSame::Go()
 * gets the compare buffers and starts the base class's walk; finish() then takes the files found
 * as candidates, has compare() sort them into groups, and shows the list or a message. TDupFunc
 * holds what the comparison shares: the buffers, the result list, the counters, the hash cache and
 * the stop flag. The buffers must exist before the walk starts, and the cache has to be closed
 * before its journals are folded.
 */
#include "core/dups/same.h"

#include <exception>

#include "core/host/messages.h"
#include "core/platform/memory.h"
#include "core/platform/paths.h"
#include "core/base/size_text.h"
#include "core/store/vlm.h"

namespace pgr {

DupLabels dupLabels(const DupCounters& c, const NumberSeparators& seps) {
    return {countToText(c.dupFileCount, seps), countToText(c.dupGroupCount, seps),
            sizeToText(false, c.dupBytes, seps)};
}

// The easy record is used only for a quick run that has one; otherwise ext is read if given. With
// sameContent 0, sameFilename 0 and ignoreExt 1, the result is byContent true and ignoreExt false.
DupOptions dupOptionsOf(bool quick, const TExtPar* ext, const TEasyPar* easy) {
    DupOptions o;
    if (quick && easy) {
        o.byContent = easy->sameContent != 0;
        o.byName = easy->sameFilename != 0;
        o.ignoreExt = easy->ignoreExt != 0;
    } else if (ext) {
        o.byContent = ext->sameContent != 0;
        o.byName = ext->sameFilename != 0;
        o.ignoreExt = ext->ignoreExt != 0;
    }
    // The pages never let both be cleared; a record that has both clear means content.
    if (!o.byContent && !o.byName) o.byContent = true;
    // Ignoring the extension only matters when names are compared.
    if (!o.byName) o.ignoreExt = false;
    return o;
}

std::unique_ptr<TVLM> makeDupList(const FuncEnv& env) {
    auto list =
        std::make_unique<TVLM>(env.settings.ItemsInMem, kFoundRecSize, withSlash(env.settings.tempPath));
    // Each listed file's identity goes beside it, for the operations on the list.
    if (!list->enableSide(kFileIdSize))
        throw SysError(list->lastErrno(), "create spill file", env.settings.tempPath);
    return list;
}

// The job stores plain pointers to the candidates, the result list, the buffers and the host, so
// all of them must outlive the comparison.
DupJob makeDupJob(TFunc& f, TVLM& candidates, TVLM& dupList, const CompareBuffers& buffers,
                  const DupOptions& options) {
    const FuncEnv& env = f.env();
    // Changes a copy of the list's present options, so that those not named here keep their
    // values.
    SortOptions sort = candidates.sortOptions();
    sort.dataPath = env.settings.dataPath;
    sort.host = &env.host;
    candidates.setSortOptions(sort);
    DupJob job;
    job.candidates = &candidates;
    job.resultList = &dupList;
    job.buffers = &buffers;
    job.options = options;
    job.settings = GroupCompareSettings::from(env.settings);
    job.tempPath = withSlash(env.settings.tempPath);
    job.progress = f.progress();
    job.host = &env.host;
    job.seps = env.separators;
    return job;
}

// ---- TDupFunc

TDupFunc::TDupFunc(FuncKind kind, const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy,
                   DupOptions options)
    : TFunc(kind, env, quick, ext, easy), options_(options) {}

TDupFunc::~TDupFunc() = default;

std::int64_t TDupFunc::stop() {
    // Set before compareThread_ is looked at: if there is no comparison yet, compare() finds the
    // flag once it has made one.
    compareStop_.store(true, std::memory_order_relaxed);
    if (compareThread_) compareThread_->stop();
    return TFunc::stop();
}

void TDupFunc::showList() {
    listHandler().setList(dupList_.get());
    listHandler().setGroupsByNameOnly(options_.byName && !options_.byContent);
    env().view.showList(listHandler());
}

std::int64_t TDupFunc::unreadArchiveEntries() const {
    return TFunc::unreadArchiveEntries() + (compareThread_ ? compareThread_->unreadableEntries() : 0);
}

// Buffers already allocated are kept, so repeated calls cost nothing.
bool TDupFunc::ensureBuffers() {
    if (buffers_.allocated()) return true;
    return allocCompareBuffers(buffers_, &env().host, availablePhysicalMemory());
}

// Returns false only when sorting failed, after showing the reason itself; the caller then must
// not call showResult(). With any other outcome the groups counted so far are shown.
bool TDupFunc::compare(TVLM& candidates) {
    dupList_ = makeDupList(env());
    counters_ = {};
    DupJob job = makeDupJob(*this, candidates, *dupList_, buffers_, options_);
    const FuncEnv::HashCacheUse& use = env().hashCache;
    // The cache holds content hashes, so a comparison by name alone goes without it.
    if (!use.folder.empty() && options_.byContent) {
        cache_ = std::make_unique<HashCache>(use.folder, use.maxBytes);
        job.cache = cache_.get();
        job.trustCache = use.trust;
        madeWithTrust_ = use.trust;
    }
    compareThread_ = std::make_unique<TSameFilesThread>(job);
    // A Stop that came before the comparison existed still counts.
    if (compareStopped()) compareThread_->stop();
    const TSameFilesThread::Outcome outcome = compareThread_->Execute();
    // What this run learnt is written now, not when the list is closed.
    if (cache_) {
        // Destroying the cache writes its queue and closes its journal, which releases the lock.
        // Done after foldWhenDue(), this run's journal would still look in use and be left out of
        // the fold.
        cache_.reset();
        foldWhenDue(use);
    }
    setDupCounters(compareThread_->counters());
    if (outcome == TSameFilesThread::Outcome::SortFailed) {
        // The window offers its way back to the main window with the reason.
        env().view.showOutcome(
            messageText(options_.byContent ? Msg::SortFailedBySize : Msg::SortFailedByName));
        return false;
    }
    return true;
}

void TDupFunc::foldWhenDue(const FuncEnv::HashCacheUse& use) {
    // Shared with the lambda, because foldAside may run it after this function has returned.
    auto folding = std::make_shared<HashCache>(use.folder, use.maxBytes);
    if (!folding->foldDue()) return;
    // The result is not needed: a fold that fails leaves its journals for a later one.
    auto fold = [folding] { folding->fold(); };
    if (use.foldAside)
        use.foldAside(fold);
    else
        fold();
}

void TDupFunc::setDupCounters(const DupCounters& c) {
    counters_ = c;
    run().setResultCount(c.dupFileCount);
    labels_ = dupLabels(c, env().separators);
}

// foundFiles and totalSize describe the walk, not the duplicates; whether there is a list to show
// is decided by counters_, so setDupCounters() has to come first.
void TDupFunc::showResult(std::int64_t foundFiles, std::int64_t totalSize) {
    if (counters_.dupFileCount != 0) {
        closeProgress();
        showList();
        TListCounters lc;
        lc.foundFiles = foundFiles;
        lc.totalSize = totalSize;
        lc.unreadEntries = unreadArchiveEntries();
        lc.trustedGroups = madeWithTrust_;
        listHandler().setCounters(lc, env().separators);
        env().view.showFoundFiles(listHandler());
        return;
    }
    showNothingFound(Msg::NoDuplicatesFound);
    if (ProgressSink* p = progress()) {
        p->setProgress(0);
        p->setFoundCount(0);
    }
}

// ---- TSame

TSame::TSame(const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy)
    : TDupFunc(FuncKind::Same, env, quick, ext, easy, dupOptionsOf(quick, ext, easy)) {}

std::int64_t TSame::Go() {
    if (!ensureBuffers()) {
        // Ends as a run without folders, so that the function is finished.
        bufferFailed_ = true;
        TFunc::stop();
        runSingle();
        return 0;
    }
    showProgress();
    setStatus("Searching duplicate files...");
    return TFunc::Go();
}

void TSame::finish() {
    if (bufferFailed_) {
        env().view.showOutcome(messageText(Msg::NoCompareBuffers));
        return;
    }
    // A write error is reported, but the candidates that did reach the list are still compared.
    if (listWriteError() != 0) reportListWriteError();
    const TFuncCounters c = counters();
    TVLM* candidates = resultList();
    // resultList() may be null, so it is tested before compare() takes a reference to it.
    if (!candidates || c.found == 0 || stopRequested()) {
        // Stopped during the walk: nothing is compared.
        showNothingFound(Msg::NoDuplicatesFound);
        env().host.processEvents();
        return;
    }
    // Clears the walk's text and bar before the comparison starts reporting through the same sink.
    if (ProgressSink* p = progress()) {
        p->setInfo("");
        p->setProgress(0);
    }
    if (compare(*candidates)) showResult(c.found, c.totalSize);
    env().host.processEvents();
}

}  // namespace pgr
