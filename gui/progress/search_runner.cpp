/*
 * Connects the main window to the search functions. TfrmMainHooks passes requests from the
 * progress window and the list page on to the main window, its context and the current function.
 * SearchRunner takes over the main window's startSearch callback, and each start frees the
 * previous run, builds a fresh environment, asks the factory for a function and runs it. The
 * function, its lists and its environment refer to one another, so the order in which they are
 * made and freed matters.
 */
#include "gui/progress/search_runner.h"

#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include "core/config/tini.h"
#include "core/platform/numfmt.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/filelist/found_files_page.h"

namespace pgr {

// Keeps references only, so all four objects must outlive the hooks. The page and currentFunc are
// filled in later by SearchRunner; until then the methods using them do nothing or return false.
TfrmMainHooks::TfrmMainHooks(gui::TfrmMain& frm, gui::AppContext& ctx, Host& host, DesktopServices& desktop)
    : frm_(frm), ctx_(ctx), host_(host), desktop_(desktop) {}

QWidget* TfrmMainHooks::mainWindowWidget() {
    return &frm_;
}
void TfrmMainHooks::hideMainWindow() {
    frm_.hide();
}

void TfrmMainHooks::showMainWindow() {
    frm_.show();
    frm_.raise();
    frm_.activateWindow();
}

// The page may have been taken out of the pager; it is then added again as the last tab before it
// is selected.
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

// Reached from the progress window, possibly by its timer, so the function is looked up at the
// call and may be gone by then.
void TfrmMainHooks::stopCurrentSearch() {
    if (TFunc* f = currentFunc ? currentFunc() : nullptr) f->stop();
}

bool TfrmMainHooks::currentSearchThreaded() const {
    const TFunc* f = currentFunc ? currentFunc() : nullptr;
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

// Writes the structure as raw bytes, so its layout is the stored format. Returns false when there
// is no settings store.
bool TfrmMainHooks::saveListOptions() {
    return ctx_.ini && ctx_.ini->save(gui::kListOptionsEntry, &ctx_.listOptions, sizeof ctx_.listOptions);
}

bool TfrmMainHooks::trayIconShown() const {
    return frm_.trayIcon() != nullptr && frm_.trayIcon()->isVisible();
}

void TfrmMainHooks::setStatusText(const QString& text) {
    frm_.statusBar()->showMessage(text);
}

// hooks_ is declared before page_ and view_ because both are built on it. The page is made without
// a parent and passes to the pager with addTab.
SearchRunner::SearchRunner(gui::TfrmMain& frm, gui::AppContext& ctx, Host& host, DesktopServices& desktop)
    : frm_(frm),
      ctx_(ctx),
      hooks_(frm, ctx, host, desktop),
      page_(new FoundFilesPage(hooks_)),
      view_(hooks_, *page_) {
    hooks_.setPage(page_);
    // Reads func_ at each call, so the hooks follow every new search without being told.
    hooks_.currentFunc = [this] { return func_.get(); };
    const NumberSeparators seps = userNumberSeparators();
    page_->setSeparators(seps);
    view_.setSeparators(seps);
    frm.pgMain()->addTab(page_, QStringLiteral("Found Files"));
    // Prepares the list whenever the tab comes to the front, by a click or through
    // showFoundFilesPage.
    QObject::connect(frm.pgMain(), &QTabWidget::currentChanged, page_, [this](int) {
        if (frm_.pgMain()->currentWidget() == page_) page_->prepareListPage();
    });
    // A public member that can be replaced. This default knows only file searches and returns null
    // for every other state.
    factory = [](AppState app, bool quick, const FuncEnv& env, gui::AppContext& c) -> std::unique_ptr<TFunc> {
        if (app == AppState::SearchFiles)
            return std::make_unique<TFind>(env, quick, c.ext.get(), c.easy.get());
        return nullptr;
    };
    frm.startSearch = [this](AppState app, bool quick, const TSearchLists& lists) {
        start(app, quick, lists);
    };
}

// The callback captures this runner, so it is cleared first. The page must still exist here, since
// freeCurrentFunc clears its list.
SearchRunner::~SearchRunner() {
    frm_.startSearch = nullptr;
    freeCurrentFunc();
}

void SearchRunner::freeCurrentFunc() {
    // The grid lets go of the list before the function frees it; the function
    // stops and its threads end before the progress window frees its sink.
    page_->clearList();
    func_.reset();
    view_.closeProgress();
    // The environment holds a plain pointer to the archive handoff, so it goes first.
    env_.reset();
    archives_.reset();
}

// The old function must be gone before lists_ is overwritten, because it works on those lists. The
// new environment is then built from the runner's own copies, not from the caller's argument.
void SearchRunner::start(AppState app, bool quick, const TSearchLists& lists) {
    freeCurrentFunc();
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
    func_ = factory ? factory(app, quick, *env_, ctx_) : nullptr;
    // With no function for this state the call ends here, but the previous results are already
    // freed.
    if (!func_) return;
    func_->Go();
}

}  // namespace pgr
