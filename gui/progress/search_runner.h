#pragma once
// Runs the searches of the main window: makes the function for the current
// function page, shows its progress window and then its list on the "Found
// Files" page, which it adds to the main window's pager. Owns the function
// that ran last (`currentFunc`) and frees it before the next search and when
// it is freed itself.
#include <functional>
#include <memory>

#include "core/archive/archive_source.h"
#include "core/search/func.h"
#include "gui/progress/gui_search_view.h"
#include "gui/progress/main_window_hooks.h"

namespace pgr {

class FoundFilesPage;

namespace gui {
struct AppContext;
class TfrmMain;
}  // namespace gui

// MainWindowHooks over the main window and what it keeps.
class TfrmMainHooks : public MainWindowHooks {
  public:
    TfrmMainHooks(gui::TfrmMain& frm, gui::AppContext& ctx, Host& host, DesktopServices& desktop);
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
    Host& host() override { return host_; }
    DesktopServices& desktop() override { return desktop_; }
    void setStatusText(const QString& text) override;
    bool trayIconShown() const override;

    void setPage(FoundFilesPage* page) { page_ = page; }
    std::function<TFunc*()> currentFunc;

  private:
    gui::TfrmMain& frm_;
    gui::AppContext& ctx_;
    Host& host_;
    DesktopServices& desktop_;
    FoundFilesPage* page_ = nullptr;
};

class SearchRunner {
  public:
    // Makes the function for a search; null when the program has none for appState.
    using FunctionFactory =
        std::function<std::unique_ptr<TFunc>(AppState, bool quick, const FuncEnv&, gui::AppContext&)>;

    // Adds the "Found Files" page to frm's pager and takes over frm.startSearch.
    SearchRunner(gui::TfrmMain& frm, gui::AppContext& ctx, Host& host, DesktopServices& desktop);
    ~SearchRunner();
    SearchRunner(const SearchRunner&) = delete;
    SearchRunner& operator=(const SearchRunner&) = delete;

    void start(AppState app, bool quick, const TSearchLists& lists);
    // Frees the function that ran last (stopping it first when it still runs).
    void freeCurrentFunc();

    FoundFilesPage& page() { return *page_; }
    GuiSearchView& view() { return view_; }
    TfrmMainHooks& hooks() { return hooks_; }
    TFunc* currentFunc() const { return func_.get(); }
    FunctionFactory factory;

  private:
    gui::TfrmMain& frm_;
    gui::AppContext& ctx_;
    TfrmMainHooks hooks_;
    FoundFilesPage* page_;  // owned by the pager
    GuiSearchView view_;
    TSearchLists lists_;                         // the function's work lists live as long as it
    std::unique_ptr<TArchiveHandoff> archives_;  // options copied per search
    std::unique_ptr<FuncEnv> env_;
    std::unique_ptr<TFunc> func_;
};

}  // namespace pgr
