// The main window's views beyond the parameter pages: "Options",
// "Dup.Files by Set" and "Disks Overview" with the largest files.
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <cstring>

#include "core/config/options_store.h"
#include "core/config/tini.h"
#include "core/disks/size_snapshots.h"
#include "core/dups/dup_set_par.h"
#include "core/host/host.h"
#include "core/platform/text.h"
#include "core/search/request.h"
#include "gui/app/app_context.h"
#include "gui/app/help.h"
#include "gui/app/main_window.h"
#include "gui/host/qt_host.h"
#include "gui/pages/disks_page.h"
#include "gui/pages/dupset_page.h"
#include "gui/pages/easy_page.h"
#include "gui/pages/ext_page.h"
#include "gui/pages/options_page.h"

namespace pgr::gui {

// Adds the three pages as hidden tabs; showViewTabs later reveals one of them at a time. The pages
// only signal what they want, and the window answers with its folder dialogs, its desktop services
// or a search.
void TfrmMain::buildOwnPages() {
    pgOptions_ = new TpgOptions(host_, *ctx_.options);
    pgDupSet_ = new TpgDupSet(host_);
    pgDisks_ = new TpgDisks(host_);
    pgMain_->addTab(pgOptions_, QStringLiteral("Options"));
    pgMain_->addTab(pgDupSet_, QStringLiteral("Dup.Files by Set"));
    pgMain_->addTab(pgDisks_, QStringLiteral("Disks Overview"));
    for (QWidget* page : {static_cast<QWidget*>(pgOptions_), static_cast<QWidget*>(pgDupSet_),
                          static_cast<QWidget*>(pgDisks_)})
        pgMain_->setTabVisible(pgMain_->indexOf(page), false);

    connect(pgOptions_, &TpgOptions::exclFoldersWanted, this,
            [this] { pgOptions_->addExclFolders(chooseFolders()); });
    connect(pgOptions_, &TpgOptions::helpRequested, this, &TfrmMain::openHelpAt);
    connect(pgOptions_, &TpgOptions::restoreRequested, this, &TfrmMain::restoreStoredOptions);
    connect(pgOptions_, &TpgOptions::sysTrayToggled, this, &TfrmMain::showTrayIcon);
    // The page says which of its lists asked, and that value goes back with the chosen folders so
    // that they land in the same list.
    connect(pgDupSet_, &TpgDupSet::foldersWanted, this,
            [this](TpgDupSet::Folders list) { pgDupSet_->addFolders(list, chooseFolders()); });
    connect(pgDupSet_, &TpgDupSet::searchRequested, this, &TfrmMain::startDupSetSearch);
    connect(pgDupSet_, &TpgDupSet::helpRequested, this, [this] { openHelpAt(hcDupSet); });
    connect(pgDisks_, &TpgDisks::helpRequested, this, &TfrmMain::openHelpAt);
    connect(pgDisks_, &TpgDisks::driveOpenRequested, this,
            [this](const std::string& mountPoint) { desktop_.showFolder(mountPoint); });
    connect(pgDisks_, &TpgDisks::largeFolderWanted, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"),
                                                                 pgDisks_->largeFolder());
        // A cancelled dialog returns an empty string, and the page then keeps the folder it had.
        if (!folder.isEmpty()) pgDisks_->setLargeFolder(folder);
    });
    connect(pgDisks_, &TpgDisks::largestFilesRequested, this, &TfrmMain::findLargestFiles);
    pgDisks_->setDesktop(&desktop_);
    // Snapshots need a data folder, so without one the page gets none. The number to keep is read
    // from the options at each call, so a changed option counts without setting this up again.
    if (!ctx_.settings.dataPath.empty())
        pgDisks_->setSnapshots(snapshotFolder(ctx_.settings.dataPath),
                               [this] { return snapshotsKept(*ctx_.options); });
}

// Refills the shared options record in place, from the settings store or with the defaults when
// there is no store. The page and the tray icon are then brought in line with the record, since
// neither follows it by itself here.
void TfrmMain::restoreStoredOptions() {
    if (ctx_.ini)
        loadOptions(*ctx_.ini, *ctx_.options);
    else
        setDefaultOptions(*ctx_.options);
    pgOptions_->showOptions();
    showTrayIcon(ctx_.options->optSysTray != 0);
}

void TfrmMain::showTrayIcon(bool on) {
    tray_->setVisible(on && QSystemTrayIcon::isSystemTrayAvailable());
}

bool TfrmMain::ownPageShown() const {
    QWidget* page = pgMain_->currentWidget();
    return page == pgOptions_ || page == pgDupSet_ || page == pgDisks_;
}

// A null page stands for the parameter pages: both of them are shown and the three own pages
// hidden. With pgDisks_, for example, params is false and only the Disks tab of these five stays
// visible. The "Found Files" tab is not handled here, so callers follow up with
// updateFoundFilesTab.
void TfrmMain::showViewTabs(QWidget* page) {
    // Hiding the current tab makes QTabWidget pick another and emit currentChanged. The flag stays
    // up until the wanted tab is current, marking those changes as made by the program.
    switching_ = true;
    const bool params = page == nullptr;
    pgMain_->setTabVisible(pgMain_->indexOf(pgEasy_), params);
    pgMain_->setTabVisible(pgMain_->indexOf(pgExtended_), params);
    for (QWidget* own : {static_cast<QWidget*>(pgOptions_), static_cast<QWidget*>(pgDupSet_),
                         static_cast<QWidget*>(pgDisks_)})
        pgMain_->setTabVisible(pgMain_->indexOf(own), own == page);
    if (page != nullptr) pgMain_->setCurrentWidget(page);
    switching_ = false;
    stack_->setCurrentWidget(pgMain_);
}

// Unlike the disks and the set pages, the options are shown without a call to setPagesFunction.
// The page is refilled at each visit, so it shows the record as it is now.
void TfrmMain::mainBtnOptionsClick() {
    leaveFunction();
    showViewTabs(pgOptions_);
    updateFoundFilesTab();
    pgOptions_->showOptions();
    markButton();
}

void TfrmMain::mainBtnDiskClick() {
    leaveFunction();
    setPagesFunction(AppState::DisksOverview);
    showViewTabs(pgDisks_);
    updateFoundFilesTab();
    markButton();
    // Called last, when the tab is already the current one.
    pgDisks_->pageShown();
}

void TfrmMain::showDupSetFunction() {
    leaveFunction();
    setPagesFunction(AppState::DupSet);
    showDupSetPages();
}

// Fills the page from the stored parameters, or from the defaults without a store, so whatever the
// page held before is replaced. dupSetShown_ then allows one saveDupSetPage.
void TfrmMain::showDupSetPages() {
    if (appState_ == AppState::None) return;
    showViewTabs(pgDupSet_);
    updateFoundFilesTab();
    pgDupSet_->showPage(dupSetPageOf(ctx_.ini ? loadDupSetPar(*ctx_.ini) : defaultDupSetPar()));
    dupSetShown_ = true;
    markButton();
}

// Saves once for each showing: the flag drops even when saving fails, and a second call does
// nothing until showDupSetPages raises it again.
void TfrmMain::saveDupSetPage() {
    if (!dupSetShown_) return;
    DupSetPage page = pgDupSet_->page();
    const bool ok = ctx_.ini ? saveDupSetPar(page, *ctx_.dupSet, *ctx_.ini, host_) : fillDupSetPar(page, *ctx_.dupSet);
    if (ok) pgDupSet_->pageSaved(page);
    dupSetShown_ = false;
}

// The parameters are stored before they are checked, so a search refused by checkDupSetPar still
// leaves them saved. The work lists go in empty because TDupSet is made from the context's dupSet
// record.
void TfrmMain::startDupSetSearch() {
    DupSetPage page = pgDupSet_->page();
    const bool stored =
        ctx_.ini ? saveDupSetPar(page, *ctx_.dupSet, *ctx_.ini, host_) : fillDupSetPar(page, *ctx_.dupSet);
    if (!stored) {
        if (!ctx_.ini) host_.errorBox("A folder or a mask is too long.");
        return;
    }
    pgDupSet_->pageSaved(page);
    if (!checkDupSetPar(*ctx_.dupSet, host_)) return;
    runSearch(false, TSearchLists{});
}

// Uses records of its own, largeEasy and largeExt, so the parameters entered on the search pages
// stay as they are. The function factory later reads the same two records and largeCount.
void TfrmMain::findLargestFiles(const QString& folder, int n) {
    pgDisks_->pageLeft();
    TEasyPar& easy = *ctx_.largeEasy;
    std::memset(&easy, 0, sizeof easy);
    setFixedText(easy.mask, "*");
    // A folder that cannot be added ends the request before largeCount and appState_ change.
    if (!addGridFolder(easy.folders, easy.searchFlags, easy.subdirFlags, toBytes(folder), true, true, host_)) return;
    ctx_.largeCount = n;
    // Set before the check and the run, as checkEasyPar is told the state it checks for.
    appState_ = AppState::LargestFiles;
    TSearchLists lists;
    TExtPar& unused = *ctx_.largeExt;
    // The extended record carries no wishes here, but the request builder and TFindLarge both take
    // one, so it is cleared of anything left in it.
    std::memset(&unused, 0, sizeof unused);
    buildSearchRequest(true, easy, unused, ctx_.settings.optimizeSearchList, lists);
    if (!checkEasyPar(easy, lists, appState_, host_)) return;
    runSearch(true, lists);
}

}  // namespace pgr::gui
