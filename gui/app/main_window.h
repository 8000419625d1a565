#pragma once
// The main window: the function buttons on the left, the pager with each
// function's pages, the start view with the product picture, the tray icon.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string_view>

#include "core/search/request.h"
#include "core/base/request_records.h"
#include "gui/dialogs/folder_dialog.h"

class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTabWidget;
class QToolButton;
class QGroupBox;

namespace pgr {
class Host;
class DesktopServices;
class TFunc;
class TParamPages;
}  // namespace pgr

namespace pgr::gui {

struct AppContext;
class TpgEasy;
class TpgExtended;
class TpgOptions;
class TpgDisks;
class TpgDupSet;
class TsysPanel;

class TfrmMain : public QMainWindow {
    Q_OBJECT
  public:
    // args: the program's arguments after its name ("/search", folder).
    TfrmMain(AppContext& ctx, Host& host, DesktopServices& desktop, QStringList args,
             QWidget* parent = nullptr);
    ~TfrmMain() override;

    AppState appState() const { return appState_; }
    bool startViewShown() const;
    QString activePageName() const;

    // Switches of the left panel and the pager.
    void mainBtnSearchClick();
    void mainBtnTextClick();
    void mainBtnSameClick();
    // "Against another set of folders", "Disks Overview", "Options".
    void showDupSetFunction();
    void mainBtnDiskClick();
    void mainBtnOptionsClick();
    void showDupSetPages();
    // "&Search" of "Dup.Files by Set": stores the page, checks it, starts.
    void startDupSetSearch();
    // "Find" of the disks page, once the folder is checked: the n largest files.
    void findLargestFiles(const QString& folder, int n);
    void leaveFunction();
    void showFunctionPages();
    void pgMainClosePage();
    // Shows a parameter page and runs its show handler.
    void showPage(const char* pageName);
    void btnSearchClick();
    void btnSearchExtClick();
    // The command line, handled on the first show only.
    void handleCommandLine();
    // Saves everything the window keeps: options, both pages, the active page.
    void saveAll();

    // Every modal dialog runs through this; tests replace it.
    std::function<int(QDialog&)> execDialog;
    // Frees every search function and its result list (releaseRequested).
    void freeFunctions();
    // The "Found Files" page in the pager; its tab is shown only while the
    // function that ran last has found something.
    void setFoundFilesPage(QWidget* page);
    QWidget* foundFilesPage() const { return foundFilesPage_; }
    // The help context of the page shown: what F1 opens.
    int helpContextShown() const;
    bool foundFilesTabShown() const;
    void updateFoundFilesTab();
    // A search runs (its owner says so through setSearchBusy).
    bool searchRunning() const { return searchBusy_; }

  signals:
    // The request is built and checked: the owner of the search functions
    // starts the search (a single run returns only when its walk has ended).
    // Never sent while a search runs.
    void searchRequested(pgr::AppState app, bool quick, const pgr::TSearchLists& lists);
    // Asks the running search to stop.
    void stopRequested();
    // Asks for the function that ran last and its result list to be freed.
    void releaseRequested();
    // The "Found Files" page became the active page.
    void foundFilesPageShown();

  public slots:
    // While a search runs no other may start: the Search buttons are disabled.
    void setSearchBusy(bool busy);
    // Whether the function that ran last has ended with something to list.
    void setSearchResults(bool hasResults);
    // The progress window of the search that runs (null when none); the
    // tray icon brings it back rather than the main window.
    void setProgressWindow(QWidget* window) { progressWindow_ = window; }

  public:

    TpgEasy* pgEasy() const { return pgEasy_; }
    TpgOptions* pgOptions() const { return pgOptions_; }
    TpgDisks* pgDisks() const { return pgDisks_; }
    TpgDupSet* pgDupSet() const { return pgDupSet_; }
    TsysPanel* sysPanel() const { return sysPanel_; }
    QAction* dupSetAction() const { return dupSetAction_; }
    TpgExtended* pgExtended() const { return pgExtended_; }
    QTabWidget* pgMain() const { return pgMain_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QPushButton *mainBtnStart, *mainBtnSearch, *mainBtnText, *mainBtnDisk, *mainBtnOptions;
    QToolButton *mainBtnSame, *mainBtnHelp;

    // The small dialogs, opened by their buttons.
    void openTextDialog();
    void openSizeDialog();
    void openDateDialog();
    void openAbout();
    // What the "Add" buttons ask folders through: the desktop's folder
    // dialog unless a test gives its own.
    void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void buildLeftPanel(QWidget* panel);
    // Options, Dup.Files by Set and Disks Overview: made, wired, tabs hidden.
    void buildOwnPages();
    QWidget* buildStartView();
    void loadShownTab(int index);
    void easyShown();
    void extShown();
    // Copies both pages that were shown into their records and stores them,
    // and the page name when storeActivePage; false when a store failed.
    bool storePages(std::string_view activePage, bool storeActivePage);
    bool easyPageShown() const;
    bool extPageShown() const;
    void setPagesFunction(AppState state);
    // Shows the tabs of a view: the two parameter pages (page null) or the
    // one page given; "Found Files" as the last search decides.
    void showViewTabs(QWidget* page);
    bool ownPageShown() const;
    void saveDupSetPage();
    // The folders of the "Add" buttons, asked through the picker, starting
    // where the last choice was made, else in the home folder; empty when
    // none was chosen.
    QStringList chooseFolders();
    // "Restore ALL previous settings" of the Options page.
    void restoreStoredOptions();
    // The tray icon as "Minimize to System Tray" says (where the desktop has a tray).
    void showTrayIcon(bool on);
    void closePageOrWindow();
    void openHelpAt(int context);
    void showFromTray();
    void toggleFromTray();
    void markButton();
    void enableSearchButtons();
    void updateSearchAccelerator();
    void runSearch(bool quick, const TSearchLists& lists);
    void waitForSearchThenClose();

    AppContext& ctx_;
    Host& host_;
    DesktopServices& desktop_;
    QStringList args_;
    FolderPicker folderPicker_;
    QString lastFolder_;  // where the last folders were chosen
    AppState appState_ = AppState::None;
    bool firstShow_ = true;
    std::unique_ptr<TParamPages> pages_;                   // null without a settings store
    bool easyShownLocal_ = false, extShownLocal_ = false;  // the pages shown, without a store
    bool switching_ = false;
    QStackedWidget* stack_;
    QWidget* startView_;
    QTabWidget* pgMain_;
    TpgEasy* pgEasy_;
    TpgExtended* pgExtended_;
    TpgOptions* pgOptions_;
    TpgDisks* pgDisks_;
    TpgDupSet* pgDupSet_;
    TsysPanel* sysPanel_ = nullptr;
    QAction* dupSetAction_ = nullptr;
    bool dupSetShown_ = false;  // the page shows the stored record
    QSystemTrayIcon* tray_;
    QPointer<QDialog> openDialog_;
    QPointer<QWidget> foundFilesPage_;
    QPointer<QWidget> progressWindow_;
    bool searchBusy_ = false;     // a search runs
    bool searchResults_ = false;  // the last search ended with something to list
    bool closePending_ = false;   // closing waits for the running search to end
    bool closeWaiting_ = false;   // the timer that retries the close is set
};

}  // namespace pgr::gui
