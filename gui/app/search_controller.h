#pragma once
// The one owner of the main window's searches: makes the function for the
// current function page, owns it while it runs and after (its result list is
// the "Found Files" page's), owns its search view, the progress window's sink
// within it, and the busy state. The main window asks for a search, a stop or
// a release by its signals and learns the busy state and whether the last
// search found something by this object's signals; no search starts while one
// runs.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>

#include "core/archive/archive_source.h"
#include "core/search/func.h"
#include "gui/progress/gui_search_view.h"
#include "gui/progress/main_window_hooks.h"

namespace pgr::gui {

class FoundFilesPage;
struct AppContext;
class TfrmMain;

// MainWindowHooks over the main window and what it keeps.
class TfrmMainHooks : public MainWindowHooks {
  public:
    TfrmMainHooks(TfrmMain& frm, AppContext& ctx, Host& host, DesktopServices& desktop);
    QWidget* mainWindowWidget() override;
    void hideMainWindow() override;
    void showMainWindow() override;
    void showFoundFilesPage() override;
    void showFunctionPages() override;
    AppState appState() const override;
    void stopCurrentSearch() override;
    bool currentSearchThreaded() const override;
    const TOptionsRec& options() const override;
    const ProgramSettings& programSettings() const override;
    TListOptions& listOptions() override;
    bool saveListOptions() override;
    TIni* settingsStore() override;
    Host& host() override { return host_; }
    DesktopServices& desktop() override { return desktop_; }
    void setStatusText(const QString& text) override;
    void showSavedFile(const QString& path) override;
    bool trayIconShown() const override;

    void setPage(FoundFilesPage* page) { page_ = page; }
    void setCurrentFunc(std::function<TFunc*()> fn) { currentFunc_ = std::move(fn); }

  private:
    TfrmMain& frm_;
    AppContext& ctx_;
    Host& host_;
    DesktopServices& desktop_;
    std::optional<QPoint> placeBeforeHide_;
    QPointer<QToolButton> openSaved_;  // "Open" beside the status text of a saved list
    QString savedPath_;
    FoundFilesPage* page_ = nullptr;
    std::function<TFunc*()> currentFunc_;
};

class SearchController : public QObject {
    Q_OBJECT
  public:
    // Makes the function for a search; null when the program has none for appState.
    using FunctionFactory =
        std::function<std::unique_ptr<TFunc>(AppState, bool quick, const FuncEnv&, AppContext&)>;

    // Adds the "Found Files" page to frm's pager and answers frm's search signals.
    SearchController(TfrmMain& frm, AppContext& ctx, Host& host, DesktopServices& desktop);
    ~SearchController() override;
    SearchController(const SearchController&) = delete;
    SearchController& operator=(const SearchController&) = delete;

    // Frees the function that ran last and starts a new one; refused (false)
    // while a search runs, and false when there is no function for app.
    bool start(AppState app, bool quick, const TSearchLists& lists);
    // Asks the running search to stop; never waits for it.
    void stopCurrentSearch();
    // Frees the function that ran last with its list: a running one stops and
    // its threads end first. Refused while its walk is on the stack (a single
    // run); the busy state keeps the window from asking then.
    void freeCurrentFunc();

    // A search has started and not ended yet (its function exists and has not
    // finished, or its walk is under way).
    bool busy() const { return busy_; }
    // The function that ran last has ended and found something to list.
    bool hasResults() const;

    FoundFilesPage& page() { return *page_; }
    GuiSearchView& view() { return view_; }
    TfrmMainHooks& hooks() { return hooks_; }
    TFunc* currentFunc() const { return func_.get(); }
    FunctionFactory factory;

  signals:
    // The busy state changed; the main window allows a new search only when busy is false.
    void busyChanged(bool busy);
    // Whether the function that ran last has results changed (it ended, or was freed).
    void resultsChanged(bool hasResults);
    // The progress window of the running search opened (window) or closed (null).
    void progressWindowChanged(QWidget* window);

  private:
    void searchEnded();
    void updateState();
    // The "Found Files" page became the active page: a duplicate search's own counters.
    void showDuplicateCounters();

    TfrmMain& frm_;
    AppContext& ctx_;
    TfrmMainHooks hooks_;
    FoundFilesPage* page_;  // owned by the pager
    GuiSearchView view_;
    TSearchLists lists_;                         // the function's work lists live as long as it
    std::unique_ptr<TArchiveHandoff> archives_;  // options copied per search
    std::unique_ptr<FuncEnv> env_;
    std::unique_ptr<TFunc> func_;
    bool inGo_ = false;   // Go is on the stack (a single run's whole walk)
    bool ended_ = false;  // the function has finished
    bool busy_ = false;
    bool results_ = false;
};

}  // namespace pgr::gui
