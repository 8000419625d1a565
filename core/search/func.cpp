/*
 * Runs a search from its start to its result page, as the common base of the search kinds. Go
 * picks a single or a threaded run; both plan the folders, fix the walk settings, create the
 * workers and call attachCallbacks before any walking starts. A single run walks and finishes
 * inside Go, while a threaded run returns at once and is completed by threadedDone. Both then pass
 * through finish, which shows the list or explains why it is empty, and markFinished, which tells
 * the view. The view owns the progress sink, so it can be absent at any step.
 */
#include "core/search/func.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/host/messages.h"
#include "core/platform/trash_folders.h"
#include "core/platform/text.h"
#include "core/search/found_rec.h"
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

// "/a" becomes "/a/", "/a/" stays as it is, and an empty path becomes "/".
std::string withSlash(std::string_view p) {
    std::string s(p);
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

}  // namespace

TFunc::TFunc(FuncKind kind, const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy)
    : kind_(kind),
      env_(env),
      quick_(quick),
      ext_(ext ? std::make_unique<const TExtPar>(*ext) : nullptr),
      easy_(easy ? std::make_unique<const TEasyPar>(*easy) : nullptr),
      hdl_(kind),
      run_(std::make_unique<SearchRun>(kind, env_, quick, ext ? *ext : noExtPar(), easy ? *easy : noEasyPar())) {}

// showProgress gave the view a callback that captures this, so it is withdrawn before the object
// goes.
TFunc::~TFunc() {
    // The sink stays the view's: the threads below end before it can go.
    env_.view.clearProgressUser(this);
    // The run stops and joins its threads before anything they use goes.
    run_.reset();
}

int TFunc::threadLimit() const {
    return perDisk() ? env_.settings.maxThreads : env_.settings.maxFolderThreads;
}

// Settings are taken once per run, before the workers are made. A derived finder therefore sets
// its flags, such as filterNeedsStat_, earlier, as TFindLarge does in its constructor.
WalkSettings TFunc::walkSettings() const {
    WalkSettings s = makeWalkSettings(kind_, env_.options, ext_ ? *ext_ : noExtPar(),
                                      easy_ ? *easy_ : noEasyPar(), quick_, env_.lists.exclDirList);
    const bool requestStats = run_->requestStatNeeds() != needNone;
    // A monotone size filter means that when one entry is too small, smaller ones are too. A
    // request for files below 1 MB breaks this: it refuses a 5 MB file but accepts one of 10 KB,
    // so any criterion of the request that needs a stat switches the shortcut off.
    s.filterNeedsStat = filterNeedsStat_ || requestStats;
    // A request's own size or date criteria may refuse large entries too.
    s.sizeFilterMonotone = sizeFilterMonotone_ && !requestStats;
    s.entrySizeLate = entrySizeLate_;
    s.fileStatLate = fileStatLate_;
    s.documentExts = documentExts_;
    // Copies in the Trash are no copies to keep or to delete, and the
    // settings store is no found text: such folders are not walked unless
    // the option says so or the search is inside one.
    if (env_.options.optSearchTrash == 0) {
        std::vector<std::string> protectedFolders = userTrashFolders(userTrashPlaces());
        if (!env_.settings.dataPath.empty()) protectedFolders.push_back(env_.settings.dataPath);
        for (ExcludedFolder& x : protectedExclusions(protectedFolders, dirListEntries(env_.lists.searchDirList)))
            s.excludedFolders.push_back(std::move(x));
    }
    return s;
}

// ---- progress

void TFunc::setStatus(std::string_view text) {
    if (ProgressSink* p = progress()) p->setStatus(text);
}

// The window's sink must not be used once it is closed, so the run's pointer is cleared in the
// same step. Code that runs later has to expect no progress sink.
void TFunc::closeProgress() {
    env_.view.closeProgress();
    run_->setProgress(nullptr);
}

void TFunc::markFinished() {
    // The release store comes before the view is told, so a thread that reads finished_ with
    // acquire order also sees the results written up to here.
    finished_.store(true, std::memory_order_release);
    env_.view.searchEnded();
}

void TFunc::showProgress() {
    // The cast relies on AppState and FuncKind using the same number for the same kind of search.
    // Without a window p is null and the search runs on without progress.
    ProgressSink* p = env_.view.openProgress(static_cast<AppState>(static_cast<int>(kind_)));
    run_->setProgress(p);
    if (p) env_.view.setProgressUser(this, [this] { run_->letGoOfProgress(); });
    if (p) p->setProgress(0);
    env_.host.processEvents();
}

// ---- failures

void TFunc::reportListWriteError() {
    const int err = listWriteError();
    if (err == ENOSPC || err == EDQUOT) {
        env_.host.errorMessage(Msg::DiskFull);
    } else if (err == ENOMEM) {
        env_.host.errorBox("Out of memory: the search stopped, and its list is not complete.");
    } else {
        std::string text = "Cannot write the list of found files";
        if (list_) text += " (" + list_->spillName() + ")";
        text += ": ";
        text += std::strerror(err);
        env_.host.errorBox(text);
    }
    // The other kinds keep their counters; the largest-files finder has already set its own from
    // the records it wrote.
    if (kind_ != FuncKind::Find) return;
    // Show what the list kept, not what the walk saw.
    std::int64_t found = 0, size = 0;
    if (list_) {
        const std::int64_t n = list_->getCount();
        for (std::int64_t i = 0; i < n; ++i) {
            const unsigned char* p = list_->getItem(i);
            // An item that cannot be read ends the count, so the totals cover only the readable
            // start of the list.
            if (!p) break;
            TFoundFileRec r;
            std::memcpy(&r, p, sizeof r);
            ++found;
            if (r.entryKind != kEntryFolder) size += r.size;
        }
    }
    run_->setFoundCounters(found, size);
}

// ---- slots

void TFunc::attachCallbacks() {}

std::int64_t TFunc::Go() {
    try {
        // A single run returns its number of found files, a threaded one 0 because its walk has
        // only begun. Both paths return from here, so the lines after the handlers are reached
        // only when an exception was caught, and the search is still marked as ended.
        return env_.options.optMultiThread ? runThreaded() : runSingle();
    } catch (const std::exception& e) {
        const std::string text = std::string("TFunc.Go: ") + e.what();
        env_.host.errorBox(text);
        env_.view.showOutcome(text);
    } catch (...) {
        env_.host.errorBox("TFunc.Go: unknown error");
        env_.view.showOutcome("TFunc.Go: unknown error");
    }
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

std::string rawDocumentsText(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " document" : " documents") +
           " could not be turned into text and " + (n == 1 ? "was" : "were") + " searched as raw bytes.";
}

std::string unreadableFoldersText(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " folder" : " folders") + " could not be read.";
}

std::string excludedSearchFoldersText(const TDirList& searchFolders, const TOptionsRec& options) {
    std::string text;
    for (std::size_t i = 0; i < dirCount(searchFolders); ++i) {
        const std::string folder = withSlash(std::string(entryText(searchFolders.folders, i)));
        const std::optional<ExclFolder> x = exclusionHolding(options, folder);
        if (!x) continue;
        // With /data/ excluded together with its subfolders, a search folder /data/pics gives
        // "/data/pics/ lies in the excluded folder /data/ of the Options, so it is not searched."
        // The supplied slash lets the equality test recognise the excluded folder itself.
        text += (text.empty() ? "" : " ") + folder + (folder == x->folder ? " is" : " lies in") +
                " the excluded folder " + x->folder + (x->subdir ? "" : " (its own files only)") +
                " of the Options, so it is not searched.";
    }
    return text;
}

// Counts of 0 add nothing, and a space is put in only between notes. With 1, 0 and 2 the text has
// two sentences; with all 0 it is empty and showNothingFound skips it.
std::string outcomeNotes(std::int64_t unreadEntries, std::int64_t notSearched, std::int64_t rawDocuments) {
    std::string text;
    if (unreadEntries > 0) text = unreadEntriesText(unreadEntries);
    if (notSearched > 0) text += (text.empty() ? "" : " ") + notSearchedText(notSearched);
    if (rawDocuments > 0) text += (text.empty() ? "" : " ") + rawDocumentsText(rawDocuments);
    return text;
}

// An empty result may have causes the user can act on, so the message is followed by unreadable
// folders, excluded search folders and files that were only partly searched.
void TFunc::showNothingFound(Msg messageNo) {
    std::string text(messageText(messageNo));
    auto add = [&text](const std::string& note) {
        if (!note.empty()) text += " " + note;
    };
    if (const std::int64_t n = unreadableFolderCount(); n > 0) {
        add(unreadableFoldersText(n));
        std::vector<std::string> lines;
        for (const UnreadableFolder& u : unreadableFolders()) lines.push_back(u.path + ": " + std::strerror(u.err));
        env_.view.listUnreadableFolders(lines);
    }
    add(excludedSearchFoldersText(env_.lists.searchDirList, env_.options));
    add(outcomeNotes(unreadArchiveEntries(), notSearchedFiles(), rawDocuments()));
    env_.view.showOutcome(text);
    if (ProgressSink* p = progress()) {
        p->setFolderCount(counters().folders);
        // Nothing is listed, whatever the walk met on its way.
        p->setFoundCount(0);
    }
}

void TFunc::showFoundFilesPage(std::int64_t foundText) {
    closeProgress();
    // The handler needs its list and counters before the view shows the page, so showFoundFiles
    // comes last.
    showList();
    const TFuncCounters c = counters();
    TListCounters lc;
    lc.foundFiles = c.found;
    lc.totalSize = c.totalSize;
    lc.foundText = foundText;
    lc.unreadEntries = unreadArchiveEntries();
    lc.notSearched = notSearchedFiles();
    lc.rawDocuments = rawDocuments();
    hdl_.setCounters(lc, env_.separators);
    env_.view.showFoundFiles(hdl_);
}

void TFunc::finish() {
    // The counts shown while walking are thinned: the window ends with the
    // exact ones, so its found counter is the list's number of files.
    if (ProgressSink* p = progress()) {
        const TFuncCounters c = counters();
        p->setFoundCount(c.found);
        p->setFolderCount(c.folders);
    }
    // This precedes the second reading of the counters: for a Find search it resets them to what
    // the list kept, and the choice between page and empty message must rest on those numbers.
    if (listWriteError() != 0) reportListWriteError();
    const TFuncCounters c = counters();
    bool nothing = false;
    if (kind_ == FuncKind::Find) nothing = c.found == 0;
    // These kinds are judged by their results, since c.found can count files that gave none. A
    // Same search with results shows no page here.
    if (kind_ == FuncKind::Same || kind_ == FuncKind::Text) nothing = resultCount() == 0;
    if (nothing)
        showNothingFound(kind_ == FuncKind::Text ? Msg::NoTextFound : Msg::NoFilesFound);
    else if (kind_ == FuncKind::Find || kind_ == FuncKind::Text)
        showFoundFilesPage(kind_ == FuncKind::Text ? resultCount() : 0);
    env_.host.processEvents();
}

std::int64_t TFunc::stop() {
    return run_->stop();
}

void TFunc::showList() {
    hdl_.setList(list_.get());
    env_.view.showList(hdl_);
}

void TFunc::setItemName(std::int64_t index, std::string_view folder, std::string_view name) {
    if (!list_) return;
    const unsigned char* p = list_->getItem(index);
    // Only plain files are renamed; folder and archive entries keep their stored names.
    if (!p || p[offsetof(TFoundFileRec, entryKind)] != kEntryFile) return;
    // Text-search records are longer; only the common head changes.
    std::vector<unsigned char> buf(p, p + list_->recSize());
    TFoundFileRec r;
    std::memcpy(&r, buf.data(), sizeof r);
    setFoundNames(r, withSlash(folder), name);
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

// Blocks the caller until the walk and finish are done. makeSingle has to come before
// attachCallbacks, which needs a worker to attach to, and the count is read last because finish
// may correct it.
std::int64_t TFunc::runSingle() {
    run_->setThreaded(false);
    list_.reset();
    std::vector<TDirlistEntry> group = searchEntries();
    setStatus("Searching files...");
    if (ProgressSink* p = progress()) {
        p->setProgress(0);
        p->setFoundCount(0);
        p->setFolderCount(0);
    }
    run_->setWalkSettings(walkSettings());
    run_->makeSingle(std::move(group), singleRecSize_);
    attachCallbacks();
    list_ = run_->walkSingle();
    finish();
    markFinished();
    return counters().found;
}

// ---- threaded run

int TFunc::prepDirListsPhysical() {
    // This and the next two differ only in how search folders are grouped; InitFunc leaves that
    // choice to planThreadedRun and the MTByPhysical setting.
    return usePlan(planWorkGroups(searchEntries(), GroupBy::DriveNumber, env_.drives, env_.deviceOf));
}

int TFunc::prepDirLists() {
    return usePlan(planWorkGroups(searchEntries(), GroupBy::Device, env_.drives, env_.deviceOf));
}

int TFunc::prepDirListsFolders() {
    return usePlan(planWorkGroups(searchEntries(), GroupBy::Folder, env_.drives, env_.deviceOf));
}

bool TFunc::InitFunc() {
    try {
        run_->resetCounters();
        const int n = usePlan(planThreadedRun(searchEntries(), env_.settings.MTByPhysical, env_.drives, env_.deviceOf));
        // No group means nothing to walk; runThreaded then reports the failed start and ends the
        // search without calling finish.
        if (n < 1) return false;
        run_->setWalkSettings(walkSettings());
        run_->createThreads();
        return true;
    } catch (const std::exception& e) {
        env_.host.errorBox(std::string("TFunc.InitFunc: ") + e.what());
        // Workers created before the exception are dropped, so that no half-prepared run stays
        // behind.
        run_->dropWorkers();
        return false;
    }
}

std::int64_t TFunc::runThreaded() {
    run_->setThreaded(true);
    if (!InitFunc()) {
        env_.host.errorMessage(Msg::InitFailed);
        env_.view.showOutcome(messageText(Msg::InitFailed));
        markFinished();
        return 0;
    }
    const int limit = threadLimit();
    // The workers exist but do not walk yet. Attached any later, a worker could report entries
    // before its sink is in place.
    attachCallbacks();
    run_->startThreaded(limit, [this](std::unique_ptr<TVLM> combined, int combineError) {
        threadedDone(std::move(combined), combineError);
    });
    return 0;
}

void TFunc::threadedDone(std::unique_ptr<TVLM> combined, int combineError) {
    // Joining comes first, so no worker is still changing the results that finish reads.
    run_->joinThreads();
    if (combined) list_ = std::move(combined);
    // Recorded as a list write error, so that finish reports it like a failure during the walk.
    if (combineError != 0) run_->listWriteFailed(combineError);
    // A failed worker ended the run: what it did not walk is missing, so the
    // outcome is an error, whatever was found before.
    if (const std::string failure = workerError(); !failure.empty()) {
        const std::string text = "The search stopped: " + failure;
        env_.host.errorBox(text);
        env_.view.showOutcome(text);
    }
    // Go has already returned on this path, so its handlers cannot catch what finish throws; it is
    // caught here and markFinished still runs.
    try {
        finish();
    } catch (const std::exception& e) {
        env_.host.errorBox(std::string("TFunc.finish: ") + e.what());
    }
    markFinished();
}

// ---- Search Files

std::int64_t TFind::Go() {
    // The window must be open first, because setStatus drops its text when there is no sink.
    showProgress();
    setStatus("Searching Files...");
    return TFunc::Go();
}

}  // namespace pgr
