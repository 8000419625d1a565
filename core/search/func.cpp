#include "core/search/func.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/host/messages.h"
#include "core/platform/text.h"
#include "core/search/found_rec.h"
#include "core/search/thread_handler.h"
#include "core/search/walk_settings.h"

namespace pgr {

namespace {

const TExtPar& noExtPar() {
    static const TExtPar rec{};
    return rec;
}

const TEasyPar& noEasyPar() {
    static const TEasyPar rec{};
    return rec;
}

std::string withSlash(std::string_view p) {
    std::string s(p);
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

}  // namespace

TFunc::TFunc(FuncKind kind, const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy)
    : kind_(kind), env_(env), quick_(quick), ext_(ext), easy_(easy), hdl_(kind) {
    if (quick_)
        quickTest_ = std::make_unique<TQuickEntryTest>(easy_ ? *easy_ : noEasyPar());
    else
        extTest_ = std::make_unique<TExtEntryTest>(ext_ ? *ext_ : noExtPar());
}

TFunc::~TFunc() {
    // The sink stays the view's: the threads below end before it can go.
    env_.view.clearProgressUser(this);
    stopRequested_.store(true, std::memory_order_relaxed);
    // The coordinator never waits for this thread, so waiting for it here
    // cannot hang; a finish it posted finds the function gone and is dropped.
    alive_.reset();
    coordinator_.reset();
    workers_.clear();
    single_.reset();
}

TFuncCounters TFunc::counters() const {
    std::lock_guard lock(funcLock_);
    return counters_;
}

int TFunc::threadLimit() const {
    return perDisk_ ? env_.settings.maxThreads : env_.settings.maxFolderThreads;
}

WalkSettings TFunc::walkSettings() const {
    WalkSettings s = makeWalkSettings(kind_, env_.options, ext_ ? *ext_ : noExtPar(),
                                      easy_ ? *easy_ : noEasyPar(), quick_, env_.lists.exclDirList);
    s.filterNeedsStat = filterNeedsStat_ || (extTest_ && extTest_->statNeeds() != needNone);
    // A request's own size or date criteria may refuse large entries too.
    s.sizeFilterMonotone = sizeFilterMonotone_ && !(extTest_ && extTest_->statNeeds() != needNone);
    s.entrySizeLate = entrySizeLate_;
    return s;
}

bool TFunc::passesQuick(const TDirEntryRec& e) const {
    return quickTest_ && quickTest_->passes(e.getName());
}

bool TFunc::passesExt(const TDirEntryRec& e) const {
    if (!extTest_) return false;
    EntryFacts f;
    f.name = e.getName();
    if (!extTest_->passesName(f.name)) return false;
    f.size = e.size;
    f.date = e.modified;
    f.attributes = e.attributes;
    return extTest_->passesRest(f);
}

// ---- progress

void TFunc::setStatus(std::string_view text) {
    if (progress_) progress_->setStatus(text);
}

void TFunc::closeProgress() {
    env_.view.closeProgress();
    progress_ = nullptr;
}

void TFunc::markFinished() {
    finished_.store(true, std::memory_order_release);
    env_.view.searchEnded();
}

void TFunc::letGoOfProgress() {
    if (coordinator_ && !threadsEnded_) {
        stop();
        coordinator_->join();
        threadsEnded_ = true;
    } else if (singleWalking_) {
        stop();
    }
    progress_ = nullptr;
}

void TFunc::showProgress() {
    progress_ = env_.view.openProgress(static_cast<AppState>(static_cast<int>(kind_)));
    if (progress_) env_.view.setProgressUser(this, [this] { letGoOfProgress(); });
    if (progress_) progress_->setProgress(0);
    env_.host.processEvents();
}

void TFunc::progressTick() {
    if (!single_ || !progress_ || !env_.options.optShowProgress) return;
    const WalkCounters c = single_->counters();
    const std::int64_t t = resultCount();
    const ProgressThinner::Shown s =
        tickThinner_.tick(c.found, c.folders, t, kind_ == FuncKind::Same || kind_ == FuncKind::Text);
    if (s.found) progress_->setFoundCount(c.found);
    if (s.folders) progress_->setFolderCount(c.folders);
    if (s.text) progress_->setFoundText(t);
    if (s.any()) env_.host.processEvents();
}

void TFunc::reportFoundRow(std::string_view folder, const TDirEntryRec& e) {
    if (!progress_ || !env_.options.optShowFoundFiles) return;
    if (kind_ != FuncKind::Find && kind_ != FuncKind::Text) return;
    // The window shows the first 1,000 hits only; later ones cost nothing.
    if (rowsHanded_.load(std::memory_order_relaxed) >= 1000) return;
    if (rowsHanded_.fetch_add(1, std::memory_order_relaxed) >= 1000) return;
    std::string_view inner;
    if (e.inArchive) inner = getShortString(e.archiveEntry, 255);
    progress_->addFoundRow(e.getName(), folder, inner, e.inArchive != 0, e.size);
}

// ---- counters and failures

void TFunc::addCounters(const WalkCounters& c, bool foreground) {
    std::lock_guard lock(funcLock_);
    if (foreground) {
        counters_.found = c.found;
        counters_.totalSize = c.totalSize;
        counters_.examined = c.examined;
        counters_.folders = c.folders;
        counters_.fifth = c.fifth;
    } else {
        counters_.found += c.found;
        counters_.totalSize += c.totalSize;
        counters_.examined += c.examined;
        counters_.folders += c.folders;
        counters_.fifth += c.fifth;
    }
}

void TFunc::folderUnreadable(std::string_view path, int err) {
    std::lock_guard lock(unreadableLock_);
    ++unreadableCount_;
    if (unreadable_.size() < kKeptUnreadable) unreadable_.push_back(UnreadableFolder{std::string(path), err});
}

std::int64_t TFunc::unreadableFolderCount() const {
    std::lock_guard lock(unreadableLock_);
    return unreadableCount_;
}

std::vector<TFunc::UnreadableFolder> TFunc::unreadableFolders() const {
    std::lock_guard lock(unreadableLock_);
    return unreadable_;
}

void TFunc::listWriteFailed(int err) {
    int none = 0;
    listError_.compare_exchange_strong(none, err != 0 ? err : EIO, std::memory_order_relaxed);
    stopRequested_.store(true, std::memory_order_relaxed);
}

void TFunc::reportListWriteError() {
    const int err = listWriteError();
    if (err == ENOSPC || err == EDQUOT) {
        env_.host.errorMessage(Msg::DiskFull);
    } else {
        std::string text = "Cannot write the list of found files";
        if (list_) text += " (" + list_->spillName() + ")";
        text += ": ";
        text += std::strerror(err);
        env_.host.errorBox(text);
    }
    if (kind_ != FuncKind::Find) return;
    // Show what the list kept, not what the walk saw.
    std::int64_t found = 0, size = 0;
    if (list_) {
        const std::int64_t n = list_->getCount();
        for (std::int64_t i = 0; i < n; ++i) {
            const unsigned char* p = list_->getItem(i);
            if (!p) break;
            TFoundFileRec r;
            std::memcpy(&r, p, sizeof r);
            ++found;
            if (r.entryKind != kEntryFolder) size += r.size;
        }
    }
    std::lock_guard lock(funcLock_);
    counters_.found = found;
    counters_.totalSize = size;
}

// ---- slots

void TFunc::attachCallbacks() {}

std::int64_t TFunc::Go() {
    try {
        return env_.options.optMultiThread ? runThreaded() : runSingle();
    } catch (const std::exception& e) {
        const std::string text = std::string("TFunc.Go: ") + e.what();
        env_.host.errorBox(text);
        env_.view.showOutcome(text);
    } catch (...) {
        env_.host.errorBox("TFunc.Go: unknown error");
        env_.view.showOutcome("TFunc.Go: unknown error");
    }
    single_.reset();
    markFinished();
    return 0;
}

std::string unreadEntriesText(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " archive entry" : " archive entries") + " could not be read.";
}

std::string notSearchedText(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " file was" : " files were") +
           " not searched to the end: the regular expression reached its match limit.";
}

std::string outcomeNotes(std::int64_t unreadEntries, std::int64_t notSearched) {
    std::string text;
    if (unreadEntries > 0) text = unreadEntriesText(unreadEntries);
    if (notSearched > 0) text += (text.empty() ? "" : " ") + notSearchedText(notSearched);
    return text;
}

void TFunc::showNothingFound(Msg messageNo) {
    std::string text(messageText(messageNo));
    if (const std::string notes = outcomeNotes(unreadArchiveEntries(), notSearchedFiles()); !notes.empty())
        text += " " + notes;
    env_.view.showOutcome(text);
    if (progress_) progress_->setFolderCount(counters().folders);
}

void TFunc::showFoundFilesPage(std::int64_t foundText) {
    closeProgress();
    showList();
    const TFuncCounters c = counters();
    TListCounters lc;
    lc.foundFiles = c.found;
    lc.totalSize = c.totalSize;
    lc.foundText = foundText;
    lc.unreadEntries = unreadArchiveEntries();
    lc.notSearched = notSearchedFiles();
    hdl_.setCounters(lc, env_.separators);
    env_.view.showFoundFiles(hdl_);
}

void TFunc::finish() {
    if (threaded_ && progress_ && env_.options.optShowProgress) {
        const TFuncCounters c = counters();
        progress_->setFoundCount(c.found);
        progress_->setFolderCount(c.folders);
    }
    if (listWriteError() != 0) reportListWriteError();
    const TFuncCounters c = counters();
    bool nothing = false;
    if (kind_ == FuncKind::Find) nothing = c.found == 0;
    if (kind_ == FuncKind::Same || kind_ == FuncKind::Text) nothing = resultCount() == 0;
    if (nothing)
        showNothingFound(kind_ == FuncKind::Text ? Msg::NoTextFound : Msg::NoFilesFound);
    else if (kind_ == FuncKind::Find || kind_ == FuncKind::Text)
        showFoundFilesPage(kind_ == FuncKind::Text ? resultCount() : 0);
    env_.host.processEvents();
}

std::int64_t TFunc::stop() {
    stopRequested_.store(true, std::memory_order_relaxed);
    if (single_) {
        single_->stopSearch();
        return single_->counters().found;
    }
    if (threaded_) {
        if (!coordinator_) return 0;
        coordinator_->stopAll();
        return coordinator_->lastFoundShown();
    }
    return counters().found;
}

void TFunc::showList() {
    hdl_.setList(list_.get());
    env_.view.showList(hdl_);
}

void TFunc::setItemName(std::int64_t index, std::string_view folder, std::string_view name) {
    if (!list_) return;
    const unsigned char* p = list_->getItem(index);
    if (!p || p[offsetof(TFoundFileRec, entryKind)] != kEntryFile) return;
    // Text-search records are longer; only the common head changes.
    std::vector<unsigned char> buf(p, p + list_->recSize());
    TFoundFileRec r;
    std::memcpy(&r, buf.data(), sizeof r);
    std::memset(r.name, 0, sizeof r.name);
    std::memset(r.folder, 0, sizeof r.folder);
    r.truncated = setFoundRecNames(r, withSlash(folder), name) ? 1 : 0;
    std::memcpy(buf.data(), &r, sizeof r);
    list_->setItem(index, buf.data());
}

std::uint8_t TFunc::getItemKind(std::int64_t index) {
    if (!list_) return 0;
    const unsigned char* p = list_->getItem(index);
    return p ? p[offsetof(TFoundFileRec, entryKind)] : 0;
}

// ---- single run

std::vector<TDirlistEntry> TFunc::searchEntries() const {
    std::vector<TDirlistEntry> out;
    const TDirList& l = env_.lists.searchDirList;
    const std::size_t n = dirCount(l);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(TDirlistEntry{withSlash(entryText(l.folders, i)), l.subdirFlags[i] != 0});
    return out;
}

std::int64_t TFunc::runSingle() {
    threaded_ = false;
    list_.reset();
    struct FreeWorker {
        std::unique_ptr<TSearchThread>& w;
        ~FreeWorker() { w.reset(); }
    } freeWorker{single_};
    std::vector<TDirlistEntry> group = searchEntries();
    setStatus("Searching files...");
    if (progress_) {
        progress_->setProgress(0);
        progress_->setFoundCount(0);
        progress_->setFolderCount(0);
    }
    single_ = std::make_unique<TSearchThread>(workerSide_, 0, true, std::move(group), singleRecSize_);
    single_->setRecordSink(sink_);
    if (stopRequested()) single_->stopSearch();
    attachCallbacks();
    singleWalking_ = true;
    single_->execute();
    singleWalking_ = false;
    list_ = single_->takeList();
    finish();
    markFinished();
    return counters().found;
}

// ---- threaded run

int TFunc::usePlan(WorkPlan plan) {
    groups_ = std::move(plan.groups);
    perDisk_ = plan.perDisk;
    return static_cast<int>(groups_.size());
}

int TFunc::prepDirListsPhysical() {
    return usePlan(planWorkGroups(searchEntries(), GroupBy::DriveNumber, env_.drives, env_.deviceOf));
}

int TFunc::prepDirLists() {
    return usePlan(planWorkGroups(searchEntries(), GroupBy::Device, env_.drives, env_.deviceOf));
}

int TFunc::prepDirListsFolders() {
    return usePlan(planWorkGroups(searchEntries(), GroupBy::Folder, env_.drives, env_.deviceOf));
}

void TFunc::createThreads() {
    workers_.clear();
    for (std::size_t i = 0; i < groups_.size(); ++i)
        workers_.push_back(
            std::make_unique<TSearchThread>(workerSide_, static_cast<int>(i), false, groups_[i], kFoundRecSize));
    if (!workers_.empty()) workers_[0]->setRecordSink(sink_);
}

bool TFunc::InitFunc() {
    try {
        {
            std::lock_guard lock(funcLock_);
            counters_ = TFuncCounters{};
        }
        const int n = usePlan(planThreadedRun(searchEntries(), env_.settings.MTByPhysical, env_.drives, env_.deviceOf));
        if (n < 1) return false;
        createThreads();
        return true;
    } catch (const std::exception& e) {
        env_.host.errorBox(std::string("TFunc.InitFunc: ") + e.what());
        workers_.clear();
        return false;
    }
}

std::int64_t TFunc::runThreaded() {
    threaded_ = true;
    if (!InitFunc()) {
        env_.host.errorMessage(Msg::InitFailed);
        env_.view.showOutcome(messageText(Msg::InitFailed));
        markFinished();
        return 0;
    }
    const int limit = threadLimit();
    attachCallbacks();
    if (stopRequested())
        for (auto& w : workers_) w->stopSearch();
    coordinator_ = std::make_unique<TMyThreadHandler>(*this, std::move(workers_), limit);
    workers_.clear();
    return 0;
}

void TFunc::postThreadedDone(std::unique_ptr<TVLM> combined, int combineError) {
    auto box = std::make_shared<std::unique_ptr<TVLM>>(std::move(combined));
    std::weak_ptr<int> alive = aliveWeak_;
    env_.view.postToMainThread([this, alive, box, combineError] {
        if (!alive.lock()) return;
        threadedDone(std::move(*box), combineError);
    });
}

void TFunc::threadedDone(std::unique_ptr<TVLM> combined, int combineError) {
    if (coordinator_) coordinator_->join();
    threadsEnded_ = true;
    if (combined) list_ = std::move(combined);
    if (combineError != 0) listWriteFailed(combineError);
    try {
        finish();
    } catch (const std::exception& e) {
        env_.host.errorBox(std::string("TFunc.finish: ") + e.what());
    }
    markFinished();
}

// ---- Search Files

std::int64_t TFind::Go() {
    showProgress();
    setStatus("Searching Files...");
    return TFunc::Go();
}

}  // namespace pgr
