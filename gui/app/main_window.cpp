/*
 * Runs the main window: a fixed button panel on the left beside a stack that shows either the
 * start view or the tabs of the current function. appState_ names that function; a button click
 * stores the pages of the old one, changes appState_ and loads the new one's pages, so saving has
 * to come before the change. What the user types moves from the page widgets into the records of
 * AppContext, through pages_ when a settings store exists and directly when not. A search is
 * checked here but run by whoever receives searchRequested, and searchBusy_, which setSearchBusy
 * sets, blocks a second search and delays closing.
 */
#include "gui/app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "core/config/date_text.h"
#include "core/config/program_settings.h"
#include "core/platform/system_info.h"
#include "core/base/options.h"
#include "core/pages/param_pages.h"
#include "core/pages/stored_pages.h"
#include "core/config/tini.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/datetime.h"
#include "core/platform/paths.h"
#include "core/disks/drive_list.h"
#include "core/search/func.h"
#include "gui/app/app_context.h"
#include "gui/app/command_line.h"
#include "gui/app/help.h"
#include "gui/app/product_picture.h"
#include "gui/app/search_functions.h"
#include "gui/dialogs/about_dialogs.h"
#include "gui/dialogs/criteria_dialogs.h"
#include "gui/dialogs/text_dialog.h"
#include "gui/host/qt_host.h"
#include "gui/pages/easy_page.h"
#include "gui/pages/ext_page.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/disks_page.h"
#include "gui/pages/dupset_page.h"
#include "gui/pages/options_page.h"
#include "gui/pages/page_widgets.h"
#include "gui/pages/sys_panel.h"

namespace pgr::gui {

namespace {
// Tab positions, not identifiers: they hold because the constructor adds the quick page first and
// the extended page second. A tab inserted before them would make showPage and loadShownTab open
// the wrong page.
constexpr int kTabEasy = 0;
constexpr int kTabExtended = 1;
}  // namespace

// Builds everything first and connects afterwards. QTabWidget reports a current tab as soon as the
// first page is added, and loadShownTab must not see that signal while the other pages are still
// missing. markButton comes last because it reads the stack, the tabs and the buttons together.
TfrmMain::TfrmMain(AppContext& ctx, Host& host, DesktopServices& desktop, QStringList args, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), host_(host), desktop_(desktop), args_(std::move(args)) {
    setObjectName(QStringLiteral("TfrmMain"));
    setWindowTitle(QStringLiteral("Pelagrin 5.1"));
    setWindowIcon(productIcon());
    setMinimumSize(652, 492);
    resize(760, 560);
    // The dialogs this window opens itself, the folder dialog included, are run through this
    // member, so assigning another function changes how all of them are run.
    execDialog = [](QDialog& d) { return d.exec(); };
    folderPicker_ = [this](const QString& start) {
        // Beside the list: the home folder, the root and every mounted drive.
        QStringList places{fromBytes(userHomeFolder()), QStringLiteral("/")};
        for (int i = 0; i < ctx_.drives.getCount(); ++i) {
            // A drive whose volume cannot be read (a dead share) is left out: it would block.
            const QString mount = fromBytes(ctx_.drives.at(i).rootPath);
            // The root is in the list already, so a drive mounted at "/" is not added a second
            // time; nor are two drives with the same mount path.
            if (!mount.isEmpty() && !places.contains(mount)) places << mount;
        }
        FolderDialog dlg(this, start, places);
        execDialog(dlg);
        return dlg.chosenFolders();
    };

    auto* central = new QWidget;
    auto* lay = new QHBoxLayout(central);
    lay->setContentsMargins(4, 4, 4, 4);
    auto* leftPanel = new QWidget;
    leftPanel->setObjectName(QStringLiteral("leftPanel"));
    buildLeftPanel(leftPanel);
    lay->addWidget(leftPanel);

    stack_ = new QStackedWidget;
    startView_ = buildStartView();
    stack_->addWidget(startView_);
    pgMain_ = new QTabWidget;
    pgMain_->setObjectName(QStringLiteral("pgMain"));
    pgMain_->setTabsClosable(true);
    pgEasy_ = new TpgEasy(host);
    pgExtended_ = new TpgExtended(host);
    pgExtended_->setParamSets(ctx.settings.dataPath, userDateTimeFormats());
    // Stays null when there is no settings store. The methods below test it before they use it,
    // and fall back on easyShownLocal_ and extShownLocal_ to know which pages hold input.
    if (ctx.ini) pages_ = std::make_unique<TParamPages>(*ctx.ini, host, *ctx.easy, *ctx.ext);
    pgMain_->addTab(pgEasy_, QStringLiteral("Search Parameters"));
    pgMain_->addTab(pgExtended_, QStringLiteral("Ext.Parameters"));
    buildOwnPages();
    for (int i = 0; i < pgMain_->count(); ++i) pgMain_->setTabToolTip(i, QString());
    stack_->addWidget(pgMain_);
    lay->addWidget(stack_, 1);
    setCentralWidget(central);

    // The tab's index is ignored on purpose: the cross on any tab leaves the function as a whole
    // and returns to the start view, it does not remove a single tab.
    connect(pgMain_, &QTabWidget::tabCloseRequested, this, [this](int) { pgMainClosePage(); });
    connect(pgMain_, &QTabWidget::currentChanged, this, &TfrmMain::loadShownTab);
    connect(pgEasy_, &TpgEasy::searchRequested, this, &TfrmMain::btnSearchClick);
    connect(pgEasy_, &TpgEasy::textRequested, this, &TfrmMain::openTextDialog);
    connect(pgEasy_, &TpgEasy::foldersWanted, this, [this] { pgEasy_->addFolders(chooseFolders()); });
    connect(pgEasy_, &TpgEasy::helpRequested, this, [this] { openHelpAt(hcSearchParameters); });
    connect(pgExtended_, &TpgExtended::searchRequested, this, &TfrmMain::btnSearchExtClick);
    connect(pgExtended_, &TpgExtended::textRequested, this, &TfrmMain::openTextDialog);
    connect(pgExtended_, &TpgExtended::sizeRequested, this, &TfrmMain::openSizeDialog);
    connect(pgExtended_, &TpgExtended::dateRequested, this, &TfrmMain::openDateDialog);
    connect(pgExtended_, &TpgExtended::foldersWanted, this,
            [this](TpgExtended::Folders list) { pgExtended_->addFolders(list, chooseFolders()); });
    connect(pgExtended_, &TpgExtended::helpRequested, this, [this] { openHelpAt(hcExtParameters); });
    connect(pgExtended_, &TpgExtended::restoreRequested, this,
            [this] { pgExtended_->setExtDefaults(*ctx_.ext); });
    connect(pgExtended_, &TpgExtended::saveParamsRequested, this,
            [this] { pgExtended_->saveSearchParam(*ctx_.ext, appState_); });
    connect(pgExtended_, &TpgExtended::loadParamsRequested, this,
            [this] { pgExtended_->loadParams(*ctx_.ext, appState_); });

    // Both keys are shortcuts of the window, so they work whichever child has the focus.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &TfrmMain::closePageOrWindow);
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { openHelpAt(helpContextShown()); });

    tray_ = new QSystemTrayIcon(productIcon(), this);
    tray_->setToolTip(QStringLiteral("Pelagrin"));
    auto* trayMenu = new QMenu(this);
    trayMenu->addAction(QStringLiteral("Show"), this, &TfrmMain::showFromTray);
    tray_->setContextMenu(trayMenu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) toggleFromTray();
    });
    // changeEvent hides a minimized window only while this icon is visible, so an icon that was
    // never shown also means the window stays in the task bar.
    if (ctx.options->optSysTray && QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();

    stack_->setCurrentWidget(startView_);
    markButton();
}

// Defined here, where TParamPages is a complete type, which the owning pointer pages_ needs in
// order to delete it.
TfrmMain::~TfrmMain() = default;

// Creates the buttons and connects them to the function switches. The buttons are checkable, so Qt
// toggles one at each click by itself; the views reached by the clicks call markButton to put the
// highlight right again.
void TfrmMain::buildLeftPanel(QWidget* panel) {
    auto* lay = new QVBoxLayout(panel);
    lay->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const QString& caption) {
        auto* b = new QPushButton(caption);
        b->setMinimumHeight(34);
        b->setCheckable(true);
        // Qt must not pick the checked button: the two tool buttons take part in the highlight
        // too, and markButton alone decides it from the view shown.
        b->setAutoExclusive(false);
        lay->addWidget(b);
        return b;
    };
    // The start view is one more place on the left, always one click away.
    mainBtnStart = button(QStringLiteral("S&ystem Information"));
    mainBtnSearch = button(QStringLiteral("&Search Files"));
    mainBtnText = button(QStringLiteral("Search &Text"));
    mainBtnSame = new QToolButton;
    mainBtnSame->setText(QStringLiteral("Find &Duplicate Files"));
    mainBtnSame->setCheckable(true);
    // Splits the button: its face starts the search within drives and folders through clicked, the
    // arrow opens the menu with both kinds of duplicate search.
    mainBtnSame->setPopupMode(QToolButton::MenuButtonPopup);
    mainBtnSame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    mainBtnSame->setMinimumHeight(34);
    auto* dupPopup = new QMenu(mainBtnSame);
    // The doubled ampersand shows as one; a single one would be taken as the mark of an access
    // key.
    dupPopup->addAction(QStringLiteral("Within drives && folders"), this, &TfrmMain::mainBtnSameClick);
    dupSetAction_ = dupPopup->addAction(QStringLiteral("Against another set of folders"), this,
                                        &TfrmMain::showDupSetFunction);
    mainBtnSame->setMenu(dupPopup);
    lay->addWidget(mainBtnSame);
    mainBtnDisk = button(QStringLiteral("Disks &Overview"));
    mainBtnOptions = button(QStringLiteral("O&ptions"));
    mainBtnHelp = new QToolButton;
    mainBtnHelp->setText(QStringLiteral("&Help"));
    mainBtnHelp->setPopupMode(QToolButton::InstantPopup);
    mainBtnHelp->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    mainBtnHelp->setMinimumHeight(34);
    auto* helpPopup = new QMenu(mainBtnHelp);
    QAction* content =
        helpPopup->addAction(QStringLiteral("Content"), this, [this] { openHelpAt(hcContents); });
    content->setShortcut(QKeySequence(Qt::Key_F1));
    // The window has an F1 shortcut of its own. With the default context both would answer to the
    // key, and Qt activates neither of two ambiguous shortcuts; bound to its widget, this one
    // leaves F1 to the window.
    content->setShortcutContext(Qt::WidgetShortcut);
    helpPopup->addAction(QStringLiteral("About Pelagrin..."), this, &TfrmMain::openAbout);
    helpPopup->addAction(QStringLiteral("Open Data-Path in File Manager"), this,
                         [this] { desktop_.showFolder(ctx_.settings.dataPath); });
    mainBtnHelp->setMenu(helpPopup);
    lay->addWidget(mainBtnHelp);
    lay->addStretch();
    panel->setFixedWidth(150);
    for (QWidget* w : {static_cast<QWidget*>(mainBtnSame), static_cast<QWidget*>(mainBtnHelp)})
        w->setMinimumWidth(150);
    // A click while the start view is already shown has just unchecked the button, so only the
    // mark is restored. Otherwise the current function is stored and closed.
    connect(mainBtnStart, &QPushButton::clicked, this, [this] {
        if (startViewShown())
            markButton();
        else
            pgMainClosePage();
    });
    connect(mainBtnSearch, &QPushButton::clicked, this, &TfrmMain::mainBtnSearchClick);
    connect(mainBtnText, &QPushButton::clicked, this, &TfrmMain::mainBtnTextClick);
    connect(mainBtnSame, &QToolButton::clicked, this, &TfrmMain::mainBtnSameClick);
    connect(mainBtnDisk, &QPushButton::clicked, this, &TfrmMain::mainBtnDiskClick);
    connect(mainBtnOptions, &QPushButton::clicked, this, &TfrmMain::mainBtnOptionsClick);
}

// Makes the page shown when no function is open. The picture is a plain label without a click
// signal, so this window filters its events, and eventFilter finds it by the object name given
// here.
QWidget* TfrmMain::buildStartView() {
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    auto* pic = new QLabel;
    pic->setObjectName(QStringLiteral("picPgr"));
    pic->setPixmap(productPicture(QSize(360, 180)));
    pic->setAlignment(Qt::AlignCenter);
    pic->installEventFilter(this);
    lay->addStretch();
    lay->addWidget(pic, 0, Qt::AlignHCenter);
    lay->addStretch();
    sysPanel_ = new TsysPanel(host_, desktop_, systemFolders(),
                              {kTempLockName, "PGRRun-", ctx_.settings.tempPath});
    lay->addWidget(sysPanel_);
    return w;
}

bool TfrmMain::startViewShown() const {
    return stack_->currentWidget() == startView_;
}

// Tells which tab is current by the name the store uses. Each tab other than Found Files and
// Ext.Parameters reads as the quick page, Options among them, so callers pass storeActivePage as
// false while such a page is shown.
QString TfrmMain::activePageName() const {
    // Only the two parameter pages are stored as the page last used.
    if (foundFilesPage_ && pgMain_->currentWidget() == foundFilesPage_) return QStringLiteral("pgList");
    return pgMain_->currentIndex() == kTabExtended ? QString::fromLatin1(kPageExtended)
                                                   : QString::fromLatin1(kPageEasy);
}

// Asks the receivers of the signal to let go of the search results. The tab is updated after the
// signal, so that a setSearchResults call made by a receiver is already taken into account.
void TfrmMain::freeFunctions() {
    emit releaseRequested();
    updateFoundFilesTab();
}

// Set around a search from outside. Besides the search buttons, runSearch, closeEvent and the
// closing timer depend on it: if it were left true, the window could not close.
void TfrmMain::setSearchBusy(bool busy) {
    searchBusy_ = busy;
    enableSearchButtons();
}

// Only notes the state; the Found Files tab appears or vanishes at the next updateFoundFilesTab.
void TfrmMain::setSearchResults(bool hasResults) {
    searchResults_ = hasResults;
}

// Appends the result page as a tab once; a second call with the same page adds nothing. The tab
// stays hidden until there are results. Null only forgets the page and leaves its tab alone.
void TfrmMain::setFoundFilesPage(QWidget* page) {
    foundFilesPage_ = page;
    if (page == nullptr) return;
    if (pgMain_->indexOf(page) < 0) pgMain_->addTab(page, QStringLiteral("Found Files"));
    updateFoundFilesTab();
}

bool TfrmMain::foundFilesTabShown() const {
    if (!foundFilesPage_) return false;
    const int i = pgMain_->indexOf(foundFilesPage_);
    return i >= 0 && pgMain_->isTabVisible(i);
}

// Brings the visibility of the Found Files tab in line with searchResults_. Does nothing while
// there is no result page or it has no tab.
void TfrmMain::updateFoundFilesTab() {
    if (!foundFilesPage_) return;
    const int i = pgMain_->indexOf(foundFilesPage_);
    if (i < 0) return;
    // While a search runs its list does not exist yet; a finished one shows
    // the tab only when it found something.
    const bool results = searchResults_;
    // The current tab is left before it is hidden, because Qt would otherwise choose a neighbour
    // itself and loadShownTab would reload that page over what the user typed. With switching_
    // set, the change made here loads nothing.
    if (!results && pgMain_->currentIndex() == i) {
        switching_ = true;
        pgMain_->setCurrentIndex(kTabEasy);
        switching_ = false;
    }
    pgMain_->setTabVisible(i, results);
}

// Derives the highlight from the view and then from appState_. The view is tested first because
// appState_ can still name a function while Options is shown. With LargestFiles and its tab in
// front, for example, start and options are false, function is true, and only the Disks Overview
// button is checked.
void TfrmMain::markButton() {
    // Exactly the button of the view shown is highlighted.
    const bool start = startViewShown();
    const bool options = !start && pgMain_->currentWidget() == pgOptions_;
    const bool function = !start && !options;
    mainBtnStart->setChecked(start);
    mainBtnSearch->setChecked(function && appState_ == AppState::SearchFiles);
    mainBtnText->setChecked(function && appState_ == AppState::SearchText);
    mainBtnSame->setChecked(function &&
                            (appState_ == AppState::FindDuplicates || appState_ == AppState::DupSet));
    mainBtnDisk->setChecked(function &&
                            (appState_ == AppState::DisksOverview || appState_ == AppState::LargestFiles));
    mainBtnOptions->setChecked(options);
    updateSearchAccelerator();
    enableSearchButtons();
}

// Two separate reasons turn the buttons off: the function is not available, or a search is
// running. Only the first gets a tooltip; during a search the text stays empty.
void TfrmMain::enableSearchButtons() {
    const bool canSearch = searchFunctionAvailable(static_cast<int>(appState_));
    const QString tip =
        canSearch ? QString() : QStringLiteral("This search is not part of this build of Pelagrin.");
    pgEasy_->setSearchAllowed(canSearch && !searchBusy_, tip);
    pgExtended_->setSearchAllowed(canSearch && !searchBusy_, tip);
}

// Depends on both the view and the current tab, so markButton and loadShownTab each call it.
void TfrmMain::updateSearchAccelerator() {
    // Both parameter pages mark Alt+S on their own "&Search" button; two
    // controls sharing it would only move the focus between them, so the
    // left panel gives it up while one of those pages is shown.
    QWidget* page = pgMain_->currentWidget();
    const bool pageOwnsKey = !startViewShown() && (page == pgEasy_ || page == pgExtended_ || page == pgDupSet_);
    mainBtnSearch->setText(pageOwnsKey ? QStringLiteral("Search Files") : QStringLiteral("&Search Files"));
}

// The three steps are in a fixed order, here and in the next two methods: leaveFunction stores the
// pages under the function still in appState_, so setting the new one earlier would save the old
// input under the wrong function.
void TfrmMain::mainBtnSearchClick() {
    leaveFunction();
    appState_ = AppState::SearchFiles;
    showFunctionPages();
}

void TfrmMain::mainBtnTextClick() {
    leaveFunction();
    appState_ = AppState::SearchText;
    showFunctionPages();
    // Opened only after the pages are shown, since the dialog starts from the record of the tab
    // that is then current.
    openTextDialog();
}

void TfrmMain::mainBtnSameClick() {
    leaveFunction();
    appState_ = AppState::FindDuplicates;
    showFunctionPages();
}

// Brings what the widgets hold into the records and, with a store, into the settings. pages_ works
// on copies of both pages; the copy of a page that counts as shown goes back to its widget through
// pageSaved. A page not yet shown is left out, as its widget holds no input of this function.
bool TfrmMain::storePages(std::string_view activePage, bool storeActivePage) {
    if (!pages_) {
        // Without a settings store the records still follow the pages.
        if (easyShownLocal_) pgEasy_->saveEasyPar(*ctx_.easy);
        if (extShownLocal_) pgExtended_->SaveExtPar(*ctx_.ext);
        return true;
    }
    EasyPage easy = pgEasy_->page();
    ExtPage ext = pgExtended_->page();
    // An empty file mask is stored as "*", so a cleared field matches all names instead of none.
    if (easy.maskText.empty()) easy.maskText.push_back('*');
    const bool ok = pages_->leave(easy, ext, activePage, storeActivePage);
    if (pages_->easyShown()) pgEasy_->pageSaved(easy);
    if (pages_->extShown()) pgExtended_->pageSaved(ext);
    return ok;
}

bool TfrmMain::easyPageShown() const {
    return pages_ ? pages_->easyShown() : easyShownLocal_;
}
bool TfrmMain::extPageShown() const {
    return pages_ ? pages_->extShown() : extShownLocal_;
}

// To be called before appState_ changes. The disks page and the duplicate-set page are told in
// every case, also when no function is open; the parameter pages are stored only for a function.
void TfrmMain::leaveFunction() {
    pgDisks_->pageLeft();
    saveDupSetPage();
    if (appState_ == AppState::None) return;
    // The page last used is one of the function's own, never a page of another view.
    storePages(toBytes(activePageName()), !startViewShown() && !ownPageShown());
}

// Moves all holders of the current function together: the window, pages_ and both page widgets.
// Clearing the local flags marks both pages as not loaded, so input of the old function cannot be
// saved for the new one. Store the old pages before calling this.
void TfrmMain::setPagesFunction(AppState state) {
    appState_ = state;
    if (pages_) pages_->setFunction(state);
    easyShownLocal_ = extShownLocal_ = false;
    pgEasy_->setFunction(state);
    pgExtended_->setFunction(state);
}

// Opens the view that belongs to appState_. The duplicate-set and disk functions have pages of
// their own and are handed on; the others share the two parameter pages and open the one last
// used.
void TfrmMain::showFunctionPages() {
    if (appState_ == AppState::None) return;
    if (appState_ == AppState::DupSet) return showDupSetPages();
    if (appState_ == AppState::DisksOverview || appState_ == AppState::LargestFiles) return mainBtnDiskClick();
    setPagesFunction(appState_);
    stack_->setCurrentWidget(pgMain_);
    updateFoundFilesTab();
    // Without a store, or with a stored name that is not the extended page's, the quick page
    // opens.
    const std::string page = pages_ ? pages_->openPageName() : std::string(kPageEasy);
    showPage(page == kPageExtended ? kPageExtended : kPageEasy);
    // Marked once the page is shown: until then the view left (Options) is the current one.
    markButton();
}

// Makes a parameter page current and loads it exactly once. currentChanged comes only when the
// index really changes: if the quick tab is current already, setCurrentIndex(0) gives no signal
// and the page would stay unloaded. So the signal is muted with switching_ and the load is called
// directly.
void TfrmMain::showPage(const char* pageName) {
    if (appState_ == AppState::None || appState_ == AppState::DupSet) return;
    const bool easy = std::strcmp(pageName, kPageEasy) == 0;
    showViewTabs(nullptr);
    switching_ = true;
    pgMain_->setCurrentIndex(easy ? kTabEasy : kTabExtended);
    switching_ = false;
    if (easy)
        easyShown();
    else
        extShown();
}

// Runs at every change of the current tab, by the user or by code. The accelerator is updated even
// while switching_ is set, as it depends only on which tab is in front. Tabs other than Found
// Files and the two parameter pages load nothing here.
void TfrmMain::loadShownTab(int index) {
    updateSearchAccelerator();
    if (foundFilesPage_ && index >= 0 && pgMain_->widget(index) == foundFilesPage_) {
        // The list is made the active page at the end of a search.
        pgMain_->setTabVisible(index, true);
        stack_->setCurrentWidget(pgMain_);
        emit foundFilesPageShown();
        return;
    }
    if (switching_ || appState_ == AppState::None) return;
    if (index == kTabEasy)
        easyShown();
    else if (index == kTabExtended)
        extShown();
}

// Fills the quick page from its record. If the extended page was in use, its input is passed along
// and saved on the way, so changing tabs does not lose it.
void TfrmMain::easyShown() {
    // A function without a stored quick record starts from an empty one.
    std::memset(ctx_.easy.get(), 0, sizeof(TEasyPar));
    EasyPage out;
    if (pages_) {
        ExtPage ext = pgExtended_->page();
        // Read before showEasy, which may change the shown state; the widget is to be told only if
        // its page had been in use up to now.
        const bool extWasShown = pages_->extShown();
        pages_->showEasy(ext, out);
        if (extWasShown) pgExtended_->pageSaved(ext);
    } else {
        out = easyDefaults();
        // Without a store the quick page starts from the defaults and takes over just the folders
        // of the extended page.
        if (extShownLocal_) {
            pgExtended_->SaveExtPar(*ctx_.ext);
            out.folders = pgExtended_->page().searchFolders;
        }
        easyShownLocal_ = true;
    }
    pgEasy_->showPage(out);
    pgEasy_->showTextLabel(ctx_.easy->textPar);
    pgEasy_->focusMask();
    pgExtended_->showTextLabel(ctx_.ext->textPar);
}

// The counterpart of easyShown for the extended page. Both methods clear the record bytewise,
// which is correct only while TEasyPar and TExtPar are plain records without strings, pointers
// they own or other class members.
void TfrmMain::extShown() {
    std::memset(ctx_.ext.get(), 0, sizeof(TExtPar));
    ExtPage out;
    if (pages_) {
        EasyPage easy = pgEasy_->page();
        if (easy.maskText.empty()) easy.maskText.push_back('*');
        const bool easyWasShown = pages_->easyShown();
        pages_->showExtended(easy, out);
        if (easyWasShown) pgEasy_->pageSaved(easy);
    } else {
        out = extDefaults();
        // The defaults without a store are built from the current day, so they are made anew at
        // each load and not kept.
        setExtCriteriaDefaults(*ctx_.ext, nowDayCount());
        if (easyShownLocal_) {
            pgEasy_->saveEasyPar(*ctx_.easy);
            out.searchFolders = pgEasy_->page().folders;
        }
        extShownLocal_ = true;
    }
    pgExtended_->showPage(out);
    pgExtended_->loadParamNames();
    pgExtended_->showCriteria(*ctx_.ext);
    pgExtended_->showTextLabel(ctx_.ext->textPar);
    pgEasy_->showTextLabel(ctx_.easy->textPar);
}

// Stores the function's pages, then goes back to the start view. The function is reset to None
// only after saving; from then on leaveFunction and saveAll skip the parameter pages, which would
// otherwise be stored again without a function.
void TfrmMain::pgMainClosePage() {
    pgDisks_->pageLeft();
    saveDupSetPage();
    if (appState_ != AppState::None) storePages(toBytes(activePageName()), !ownPageShown());
    stack_->setCurrentWidget(startView_);
    setPagesFunction(AppState::None);
    markButton();
}

// Escape goes back one level at a time: from a function to the start view, and from there it
// closes the window.
void TfrmMain::closePageOrWindow() {
    if (!startViewShown())
        pgMainClosePage();
    else
        close();
}

// The request is built from the records, not from the widgets, so storePages has to run first. The
// first check that fails ends the search before anything is emitted, and the second is then not
// made.
void TfrmMain::btnSearchClick() {
    storePages(kPageEasy, true);
    TSearchLists lists;
    buildSearchRequest(true, *ctx_.easy, *ctx_.ext, ctx_.settings.optimizeSearchList, lists);
    if (!checkEasyPar(*ctx_.easy, lists, appState_, host_) || !checkSearchFolders(lists, host_)) return;
    runSearch(true, lists);
}

// Like btnSearchClick, but for the extended record; its check also gets the list of excluded files
// from the options.
void TfrmMain::btnSearchExtClick() {
    storePages(kPageExtended, true);
    TSearchLists lists;
    buildSearchRequest(false, *ctx_.easy, *ctx_.ext, ctx_.settings.optimizeSearchList, lists);
    if (!checkExtPar(*ctx_.ext, lists, appState_, textExclFileList(*ctx_.options), host_) ||
        !checkSearchFolders(lists, host_))
        return;
    runSearch(false, lists);
}

void TfrmMain::runSearch(bool quick, const TSearchLists& lists) {
    // One search at a time: the window may be shown while one runs (from the
    // tray, or when its progress window was closed).
    if (searchBusy_) return;
    // lists belongs to the calling click handler and is gone when that returns; a receiver that
    // needs it longer has to copy it.
    emit searchRequested(appState_, quick, lists);
    updateFoundFilesTab();
    // A close asked for while the search started is carried out once it has ended.
    if (closePending_) waitForSearchThenClose();
}

// One text serves both pages: the dialog starts from the record of the tab shown, and OK writes
// its result into both records, so quick and extended search look for the same thing. Cancel
// changes nothing.
void TfrmMain::openTextDialog() {
    const bool quick = pgMain_->currentIndex() == kTabEasy;
    TfrmText dlg(host_, quick ? ctx_.easy->textPar : ctx_.ext->textPar, *ctx_.textRegex, this);
    // Points to an object on the stack, so it is set only while the dialog runs. The tray methods
    // use it in that time and must find null afterwards.
    openDialog_ = &dlg;
    execDialog(dlg);
    openDialog_ = nullptr;
    if (!dlg.okFlag()) return;
    ctx_.easy->textPar = dlg.textPar();
    ctx_.ext->textPar = dlg.textPar();
    *ctx_.textRegex = dlg.textRegex();
    // The expression is stored once for the program, so it needs only a store; the two records
    // below are stored for each function and also need one to be open.
    if (ctx_.ini) storeTextRegex(*ctx_.ini, *ctx_.textRegex, host_);
    pgEasy_->showTextLabel(dlg.textPar());
    pgExtended_->showTextLabel(dlg.textPar());
    // The records carry the text whether or not their page has been shown.
    if (easyPageShown()) pgEasy_->saveEasyPar(*ctx_.easy);
    if (extPageShown()) pgExtended_->SaveExtPar(*ctx_.ext);
    if (ctx_.ini && appState_ != AppState::None) {
        storeEasyPar(*ctx_.ini, appState_, *ctx_.easy, host_);
        // extShown is what loads this record for a function. Until that page has been shown, the
        // stored record is left as it is.
        if (extPageShown()) storeExtPar(*ctx_.ini, appState_, *ctx_.ext, host_);
    }
}

// The dialog edits a copy of the size values, which goes back into the extended record only on OK.
// Nothing is written to the store here. openDateDialog does the same with the date values.
void TfrmMain::openSizeDialog() {
    TfrmFileSize dlg(host_, sizeBlockOf(*ctx_.ext), this);
    execDialog(dlg);
    if (!dlg.okFlag()) return;
    setSizeBlock(*ctx_.ext, dlg.block());
    pgExtended_->showCriteria(*ctx_.ext);
}

void TfrmMain::openDateDialog() {
    TfrmFileDate dlg(host_, dateBlockOf(*ctx_.ext), this);
    execDialog(dlg);
    if (!dlg.okFlag()) return;
    setDateBlock(*ctx_.ext, dlg.block());
    pgExtended_->showCriteria(*ctx_.ext);
}

void TfrmMain::openAbout() {
    TfrmAbout dlg(this);
    execDialog(dlg);
}

// Asks for folders, starting from the place used last or from the home folder when that place no
// longer exists. The parent of the first choice is remembered: "/data/photos/trip/" is cleaned to
// "/data/photos/trip", whose path is "/data/photos". Without the cleaning, the final slash would
// make Qt return the chosen folder itself. An empty choice keeps the old place.
QStringList TfrmMain::chooseFolders() {
    if (!folderPicker_) return {};
    QString start = lastFolder_;
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = fromBytes(userHomeFolder());
    const QStringList chosen = folderPicker_(QDir::cleanPath(start));
    // The next choice starts beside the folders chosen, where the user was.
    if (!chosen.isEmpty()) lastFolder_ = QFileInfo(QDir::cleanPath(chosen.front())).path();
    return chosen;
}

// The stack is asked first, because the tab widget has a current tab even while the start view
// covers it. The null test must stay ahead of the comparisons: a missing page would equal a page
// pointer that is not set.
int TfrmMain::helpContextShown() const {
    if (stack_->currentWidget() == startView_) return hcMainWindow;
    QWidget* page = pgMain_->currentWidget();
    if (page == nullptr) return hcContents;
    if (page == pgEasy_) return hcSearchParameters;
    if (page == pgExtended_) return hcExtParameters;
    if (page == pgDupSet_) return hcDupSet;
    if (page == pgDisks_) return hcPager;
    if (page == pgOptions_) return pgOptions_->helpContext();
    if (page == foundFilesPage_) return hcFoundFiles;
    return hcContents;
}

void TfrmMain::openHelpAt(int context) {
    if (!openHelp(context, ctx_.settings.dataPath, desktop_))
        host_.errorBox(std::string(messageText(Msg::CannotOpen)) + ctx_.settings.dataPath + "help/");
}

bool TfrmMain::eventFilter(QObject* o, QEvent* e) {
    // Returning true ends the handling of the double click; all other events pass through
    // unchanged.
    if (e->type() == QEvent::MouseButtonDblClick && o->objectName() == QLatin1String("picPgr")) {
        openAbout();
        return true;
    }
    return QMainWindow::eventFilter(o, e);
}

// A window also gets a show event each time it comes back from the tray, so the start work is tied
// to the first one. The flag is cleared before the command line is handled, since that may open a
// dialog whose event loop can show the window again.
void TfrmMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!firstShow_) return;
    firstShow_ = false;
    keepInsideScreen(*this);
    handleCommandLine();
}

// Carries out what the program was started with. All folders are checked before the view changes,
// so a single bad one leaves the start view as it is, with one message.
void TfrmMain::handleCommandLine() {
    const StartCommand cmd = parseStartCommand(args_, [](const QString& path) { return QFileInfo::exists(path); });
    if (cmd.state == AppState::None) return;
    if (cmd.folders.isEmpty()) {
        if (cmd.needsFolder) {
            host_.errorBox(messageText(Msg::CannotSearchFolder));
            return;
        }
        // A function without a folder opens as the left button opens it.
        if (cmd.state == AppState::SearchFiles)
            mainBtnSearchClick();
        else if (cmd.state == AppState::SearchText)
            mainBtnTextClick();
        else
            mainBtnSameClick();
        return;
    }
    QStringList paths;
    for (const QString& folder : cmd.folders) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            host_.errorBox(messageText(Msg::CannotSearchFolder));
            return;
        }
        // Gives each folder one absolute form with a slash at the end: "docs/../pics", started
        // from "/data", becomes "/data/pics/".
        paths << withTrailingSlash(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    }
    leaveFunction();
    setPagesFunction(cmd.state);
    stack_->setCurrentWidget(pgMain_);
    // Loading comes before the folders are set: showPage fills the page from the stored record and
    // would overwrite the folders ticked by searchOnlyIn.
    showPage(kPageEasy);
    pgEasy_->searchOnlyIn(paths);
    // Passing false keeps the page last used as it was, because this page was opened by the
    // command line and not chosen by the user.
    storePages({}, false);
    markButton();
    if (cmd.state == AppState::SearchText) openTextDialog();
}

// The start notice is read back before the options are written, as saveOptions writes them all.
// Results are not looked at: a failed save does not keep the window from closing.
void TfrmMain::saveAll() {
    ctx_.takeStartNoticeFromStore(host_);
    ctx_.saveOptions(host_);
    saveDupSetPage();
    if (appState_ != AppState::None) storePages(toBytes(activePageName()), !startViewShown() && !ownPageShown());
}

// Closing during a search takes two passes. The first asks the search to stop, refuses the event
// and starts the timer; the timer later calls close(), which comes back here with searchBusy_
// false and does the saving and cleaning.
void TfrmMain::closeEvent(QCloseEvent* e) {
    if (searchBusy_) {
        // A search is not freed while its walk may be on the stack: stop it,
        // let the event loop run until it has ended, then close.
        emit stopRequested();
        e->ignore();
        closePending_ = true;
        waitForSearchThenClose();
        return;
    }
    closePending_ = false;
    saveAll();
    tray_->hide();
    // The result list's files live in the temporary folder: free it first.
    freeFunctions();
    cleanupTempFolder(ctx_.settings);
    e->accept();
}

// Looks every 20 ms whether the search has ended; one that needs 50 ms more is seen at the third
// look. closeWaiting_ keeps it to one timer, however often the user tries to close. It is cleared
// first in the callback, or the renewed call would return at once and the waiting would end. The
// timer is bound to this window and dies with it.
void TfrmMain::waitForSearchThenClose() {
    if (closeWaiting_) return;
    closeWaiting_ = true;
    QTimer::singleShot(20, this, [this] {
        closeWaiting_ = false;
        if (searchBusy_) {
            waitForSearchThenClose();
            return;
        }
        close();
    });
}

void TfrmMain::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // Hiding needs a visible tray icon, since without it there would be no way to bring the window
    // back. The hide is queued so that it runs after Qt has finished with the state change.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        ctx_.options->optSysTray && tray_->isVisible()) {
        // Only the tray icon is left; a double click on it brings the window back.
        QMetaObject::invokeMethod(
            this, [this] { hide(); }, Qt::QueuedConnection);
    }
}

// Brings back the progress window when there is one, else the main window with its open dialog.
// Only the minimized bit is removed, so a maximized window comes back maximized.
void TfrmMain::showFromTray() {
    if (QWidget* p = progressWindow_.data()) {
        p->setWindowState(p->windowState() & ~Qt::WindowMinimized);
        p->show();
        p->raise();
        p->activateWindow();
        return;
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (openDialog_) openDialog_->show();
}

// While a progress window exists the double click acts on it alone and leaves the main window as
// it is. A minimized window counts as not visible and is brought back, not hidden.
void TfrmMain::toggleFromTray() {
    if (QWidget* p = progressWindow_.data()) {
        if (p->isVisible() && !(p->windowState() & Qt::WindowMinimized))
            p->hide();
        else
            showFromTray();
        return;
    }
    if (isVisible() && !(windowState() & Qt::WindowMinimized)) {
        hide();
        if (openDialog_) openDialog_->hide();
    } else {
        showFromTray();
    }
}

}  // namespace pgr::gui
