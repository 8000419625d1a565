/*
 * Runs one search at a time for the main window. A request signal reaches start, which frees the
 * last function, builds a new environment, lets the factory make the function and calls Go. Go may
 * do the whole walk before it returns or leave it to threads, whose end arrives through the view's
 * handler. From func_, inGo_ and ended_ updateState derives the busy and results states and
 * signals them only when they change. The hooks give the view and the list page their way to the
 * window, and a finished function is kept because the page shows its list.
 */
#include "gui/app/search_controller.h"

#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include "core/config/tini.h"
#include "core/dups/same.h"
#include "core/platform/numfmt.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/host/qt_host.h"
#include "gui/progress/work_aside.h"
#include "gui/filelist/found_files_page.h"

namespace pgr::gui {

TfrmMainHooks::TfrmMainHooks(TfrmMain& frm, AppContext& ctx, Host& host, DesktopServices& desktop)
    : frm_(frm), ctx_(ctx), host_(host), desktop_(desktop) {}

QWidget* TfrmMainHooks::mainWindowWidget() {
    return &frm_;
}
// The position is taken only from a visible window, so hiding twice does not overwrite the
// remembered place.
void TfrmMainHooks::hideMainWindow() {
    // A window shown again is placed anew by some window managers: it comes
    // back where the user left it.
    if (frm_.isVisible()) placeBeforeHide_ = frm_.pos();
    frm_.hide();
}

// Only a hidden window is moved back; one already visible stays where the user has put it.
void TfrmMainHooks::showMainWindow() {
    if (placeBeforeHide_ && !frm_.isVisible()) frm_.move(*placeBeforeHide_);
    frm_.show();
    frm_.raise();
    frm_.activateWindow();
}

// The tab is added when the pager does not hold it yet, as indexOf gives -1 then. Without a page
// there is nothing to show.
void TfrmMainHooks::showFoundFilesPage() {
    if (page_ == nullptr) return;
    QTabWidget* pager = frm_.pgMain();
    if (pager->indexOf(page_) < 0) pager->addTab(page_, QStringLiteral("Found Files"));
    pager->setCurrentWidget(page_);
}

void TfrmMainHooks::showFunctionPages() {
    frm_.showFunctionPages();
}
AppState TfrmMainHooks::appState() const {
    return frm_.appState();
}

// The function is asked for at each call and never kept, since the controller replaces and frees
// it between searches.
void TfrmMainHooks::stopCurrentSearch() {
    if (TFunc* f = currentFunc_ ? currentFunc_() : nullptr) f->stop();
}

bool TfrmMainHooks::currentSearchThreaded() const {
    const TFunc* f = currentFunc_ ? currentFunc_() : nullptr;
    return f != nullptr && f->threaded();
}

const TOptionsRec& TfrmMainHooks::options() const {
    return *ctx_.options;
}
const ProgramSettings& TfrmMainHooks::programSettings() const {
    return ctx_.settings;
}
TListOptions& TfrmMainHooks::listOptions() {
    return ctx_.listOptions;
}

// The record is written as raw bytes, so it must stay plain data without pointers or strings of
// its own. False also means that there is no store.
bool TfrmMainHooks::saveListOptions() {
    return ctx_.ini && ctx_.ini->save(kListOptionsEntry, &ctx_.listOptions, sizeof ctx_.listOptions);
}

bool TfrmMainHooks::trayIconShown() const {
    return frm_.trayIcon() != nullptr && frm_.trayIcon()->isVisible();
}

TIni* TfrmMainHooks::settingsStore() {
    return ctx_.ini.get();
}

// The "Open" button belongs to the message about a saved list, so any other text takes it away.
void TfrmMainHooks::setStatusText(const QString& text) {
    if (openSaved_) openSaved_->hide();
    frm_.statusBar()->showMessage(text);
}

// setStatusText comes first because it hides the button, which is shown again at the end. One
// button serves every saved list: its click reads savedPath_ at that moment, so it opens the
// latest file.
void TfrmMainHooks::showSavedFile(const QString& path) {
    setStatusText(savedFileText(path));
    savedPath_ = path;
    if (!openSaved_) {
        openSaved_ = new QToolButton(frm_.statusBar());
        openSaved_->setObjectName(QStringLiteral("btnOpenSaved"));
        openSaved_->setText(QStringLiteral("Open"));
        openSaved_->setToolTip(QStringLiteral("Open the saved list with the desktop's program for it"));
        frm_.statusBar()->addPermanentWidget(openSaved_);
        QObject::connect(openSaved_, &QToolButton::clicked, &frm_, [this] {
            if (!desktop_.openWithDefault(toBytes(savedPath_)))
                setStatusText(QStringLiteral("No program on this desktop opened %1.").arg(savedPath_));
        });
    }
    openSaved_->show();
}

// page_ must be initialised before view_, which is given a reference to it; the order of the
// members in the class decides this. All handlers are in place before the window can ask for a
// search.
SearchController::SearchController(TfrmMain& frm, AppContext& ctx, Host& host,
                                   DesktopServices& desktop)
    : frm_(frm),
      ctx_(ctx),
      hooks_(frm, ctx, host, desktop),
      page_(new FoundFilesPage(hooks_)),
      view_(hooks_, *page_) {
    hooks_.setPage(page_);
    hooks_.setCurrentFunc([this] { return func_.get(); });
    view_.setSearchEndedHandler([this] { searchEnded(); });
    view_.setProgressWindowHandler([this](QWidget* w) { emit progressWindowChanged(w); });
    const NumberSeparators seps = userNumberSeparators();
    page_->setSeparators(seps);
    view_.setSeparators(seps);
    frm.setFoundFilesPage(page_);
    // The page is the context object, so the connection ends with it.
    QObject::connect(frm.pgMain(), &QTabWidget::currentChanged, page_, [this](int) {
        if (frm_.pgMain()->currentWidget() == page_) page_->prepareListPage();
    });
    // The plain factory knows Search Files alone; attachSearchFunctions replaces it with the full
    // one.
    factory = [](AppState app, bool quick, const FuncEnv& env, AppContext& c) -> std::unique_ptr<TFunc> {
        if (app == AppState::SearchFiles)
            return std::make_unique<TFind>(env, quick, c.ext.get(), c.easy.get());
        return nullptr;
    };
    connect(&frm, &TfrmMain::searchRequested, this,
            [this](AppState app, bool quick, const TSearchLists& lists) { start(app, quick, lists); });
    connect(&frm, &TfrmMain::stopRequested, this, &SearchController::stopCurrentSearch);
    connect(&frm, &TfrmMain::releaseRequested, this, &SearchController::freeCurrentFunc);
    connect(&frm, &TfrmMain::foundFilesPageShown, this, &SearchController::showDuplicateCounters);
    connect(this, &SearchController::busyChanged, &frm, &TfrmMain::setSearchBusy);
    connect(this, &SearchController::resultsChanged, &frm, &TfrmMain::setSearchResults);
    connect(this, &SearchController::progressWindowChanged, &frm, &TfrmMain::setProgressWindow);
}

// freeCurrentFunc still clears the page's list and signals the window, so both must outlive this
// object. The signals to the window are cut only after that.
SearchController::~SearchController() {
    freeCurrentFunc();
    disconnect(this, nullptr, &frm_, nullptr);
}

// For example, a duplicate search that walked 500 files and listed none has a resultCount of 0,
// and so no results.
bool SearchController::hasResults() const {
    if (!func_ || !ended_) return false;
    // Duplicate and text searches count what they found apart from the files walked.
    // The largest files count what they list like Search Files.
    const FuncKind k = func_->funcKind();
    return k == FuncKind::Find || k == FuncKind::FindLarge ? func_->counters().found != 0
                                                           : func_->resultCount() != 0;
}

void SearchController::updateState() {
    // While Go is on the stack the state stays busy even if the end was already reported, so no
    // new search can replace a function that is still executing.
    const bool busy = inGo_ || (func_ && !ended_);
    const bool results = hasResults();
    // The field is set before the signal, so a slot that asks busy() gets the new value.
    if (busy != busy_) {
        busy_ = busy;
        emit busyChanged(busy);
    }
    if (results != results_) {
        results_ = results;
        emit resultsChanged(results);
    }
}

void SearchController::searchEnded() {
    ended_ = true;
    updateState();
}

void SearchController::stopCurrentSearch() {
    if (func_ && !ended_) func_->stop();
}

// Safe to call with no function: every step accepts an empty state. After it busy and results are
// both false, and a window that had results is told so.
void SearchController::freeCurrentFunc() {
    if (inGo_) {
        // The walk is further down this stack: it can only be told to stop.
        if (func_) func_->stop();
        return;
    }
    // The grid lets go of the list before the function frees it; the function
    // stops and its threads end before the progress window frees its sink.
    page_->clearList();
    // The function goes before env_ and archives_, because it was made with the environment, which
    // in turn points to the archives.
    func_.reset();
    view_.closeProgress();
    env_.reset();
    archives_.reset();
    ended_ = false;
    updateState();
}

// True means that a function was made and Go was called, not that anything was found. A refusal
// while busy comes before anything is freed, so the running search is not disturbed.
bool SearchController::start(AppState app, bool quick, const TSearchLists& lists) {
    if (busy_) return false;
    freeCurrentFunc();
    // Copied because the caller's lists may be locals, as in findLargestFiles, while a threaded
    // function goes on after the caller has returned.
    lists_ = lists;
    archives_ = std::make_unique<TArchiveHandoff>(*ctx_.options);
    env_ = std::make_unique<FuncEnv>(FuncEnv{hooks_.host(),
                                             view_,
                                             *ctx_.options,
                                             ctx_.settings,
                                             lists_,
                                             &ctx_.drives,
                                             archives_.get(),
                                             userNumberSeparators(),
                                             {},
                                             {}});
    // The option is a negative: 0 turns the cache on. Otherwise hashCache keeps its default
    // values.
    if (ctx_.options->optNoHashCache == 0) {
        env_->hashCache.folder = HashCache::defaultFolder();
        env_->hashCache.maxBytes = hashCacheBytes(*ctx_.options);
        env_->hashCache.trust = ctx_.options->optTrustHashCache != 0;
        // The fold rewrites the whole cache file: never on the window's thread.
        env_->hashCache.foldAside = [this](std::function<void()> fold) {
            // The work ignores the stop flag, so a fold once begun runs to its end, and its result
            // is not used.
            runAside<bool>(
                this, std::make_shared<std::atomic<bool>>(false),
                [fold = std::move(fold)](const std::atomic<bool>&) {
                    fold();
                    return true;
                },
                [](bool) {});
        };
    }
    func_ = factory ? factory(app, quick, *env_, ctx_) : nullptr;
    // Null covers a state without a function and a text search whose pattern does not compile.
    // inGo_ is not set yet, so the window never turns busy.
    if (!func_) return false;
    ended_ = false;
    // Raised and published before Go, so the window is already busy during the walk and
    // freeCurrentFunc cannot delete the function beneath its own call.
    inGo_ = true;
    updateState();
    func_->Go();
    inGo_ = false;
    // A function that ended without telling the view (an early error) has ended all the same.
    if (func_->isFinished()) ended_ = true;
    // A threaded function comes back from Go unfinished: ended_ is false and busy stays true until
    // searchEnded. After a single run ended_ is true, and busy falls here.
    updateState();
    return true;
}

// The cast gives null both for other kinds of search and when there is no function at all.
void SearchController::showDuplicateCounters() {
    // The duplicate counters are the duplicate function's own; the list
    // handler carries only the counters every list has.
    const auto* dup = dynamic_cast<const TDupFunc*>(func_.get());
    if (dup == nullptr) return;  // the list is shown from within its finish
    const DupLabels& l = dup->labels();
    page_->setCounterText(ListCounter::DupGroups, QString::fromStdString(l.dupGroups));
    page_->setCounterText(ListCounter::DupFiles, QString::fromStdString(l.dupFiles));
    page_->setCounterText(ListCounter::DupSize, QString::fromStdString(l.dupSize));
}

}  // namespace pgr::gui
