// Start-up, the command line, Escape, switching functions and closing.
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QPushButton>
#include <QToolButton>
#include <QTabWidget>
#include <QtTest>

#include "core/config/tini.h"
#include "core/host/messages.h"
#include "core/search/func.h"
#include "gui/app/command_line.h"
#include "gui/app/start_up.h"
#include "gui/dialogs/about_dialogs.h"
#include "gui/filelist/found_files_page.h"
#include "gui/host/qt_host.h"
#include "gui/pages/disks_page.h"
#include "gui/pages/easy_page.h"
#include "gui/pages/ext_page.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/mask_grid.h"
#include "gui/pages/page_widgets.h"
#include "gui/progress/progress_window.h"
#include "gui/app/search_controller.h"
#include "shell_support.h"
#include "env_guard.h"
#include "temp_dir.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::Shell;

// Drives the main window through its click handlers, simulated keys and mouse clicks, and compares
// what it shows, stores and reports. Tests that need the real start-up, the written store or a
// running search go through startProgram; most of the others build a Shell, which makes the
// context and window directly and merely counts searchRequested signals. Boxes go to a recording
// host and dialogs to a runner function, so nothing waits for a person. The store is read from,
// and written to, a temporary data folder made for the test, and window state is checked after
// show().
class ShellStartup : public QObject {
    Q_OBJECT
  private slots:
    void firstStartShowsNoticeAndWritesStoreAtClose();
    void dontShowAgainSurvivesACopyRunningBeside();
    void anUnusableStoreSaysAtCloseThatTheOptionsWereNotSaved();
    // Qt Test pairs a slot with the one named after it plus _data and runs it once for each row
    // built there, so the two names must change together.
    void commandLine_data();
    void commandLine();
    void otherCommandLineForms_data();
    void otherCommandLineForms();
    void helpAndVersion();
    void escapeOnFunctionViewThenStartView();
    void theLeftButtonOfTheViewShownIsHighlighted();
    void switchingFunctionsKeepsEachFunctionsPages();
    void bothTabsShowTheFoldersAddedOnEither();
    void aSearchFolderThatCannotBeReadIsAnError();
    void textButtonOpensTextDialog();
    void programSearchesFromItsSearchButton();
    void enterStartsTheSearchFromAnyField();
    void windowsStayInsideTheScreenAndKeepTheirPlace();
};

void ShellStartup::firstStartShowsNoticeAndWritesStoreAtClose() {
    QTemporaryDir dir;
    const auto src = pgr::test::sourcesIn(dir);
    std::vector<QString> shown;
    // Stands in for running a dialog: it notes the object name, answers the notice as a user
    // would, and returns at once instead of blocking the test.
    auto runner = [&](QDialog& d) {
        shown.push_back(d.objectName());
        if (auto* w = qobject_cast<TfrmDupWarning*>(&d)) {
            w->cbDupWarning->setChecked(true);  // "Don't show again"
            w->acceptNote();
        }
        return int(QDialog::Accepted);
    };
    {
        // The program lives only in this block, so its window is closed and the object destroyed
        // before the store is opened below.
        auto p = startProgram({}, src, runner);
        QCOMPARE(shown, std::vector<QString>{QStringLiteral("TfrmDupWarning")});
        QCOMPARE(p->window->windowTitle(), QStringLiteral("Pelagrin 5.1"));
        QVERIFY(p->window->minimumSize() == QSize(652, 492));
        p->window->show();
        QVERIFY(p->window->startViewShown());
        QCOMPARE(p->window->appState(), AppState::None);
        p->window->close();
    }
    // dataHome already ends in a slash, as sourcesIn builds it, so plain concatenation gives a
    // valid path.
    const std::string store = src.dataHome + "pgr_data/" + kIniFileName;
    QVERIFY(QFileInfo::exists(QString::fromStdString(store)));
    pgr::test::RecordingHost host;
    {
        TIni ini(store, host);
        QVERIFY(ini.isOpen());
        TOptionsRec opt{};
        // The record starts zeroed, so a notice value of 0 would prove nothing by itself; the load
        // has to succeed first.
        QVERIFY(ini.load(kOptionsEntry, &opt, sizeof opt));
        QCOMPARE(int(opt.optStartNotice), 0);
        TListOptions list{};
        QVERIFY(ini.load(kListOptionsEntry, &list, sizeof list));
    }
    // The second start honours "Don't show again".
    shown.clear();
    // Uses the same sources and so the same store as the first start. The runner would have
    // recorded any dialog, which makes an empty list the proof that none was run.
    auto p2 = startProgram({}, src, runner);
    QVERIFY(shown.empty());
}

// Two copies at once: the answer "Don't show again" given in the second is
// stored at once, and the first, closing later with the option as it read it
// at start, does not write its older value back.
void ShellStartup::dontShowAgainSurvivesACopyRunningBeside() {
    QTemporaryDir dir;
    const auto src = pgr::test::sourcesIn(dir);
    // Accepts the notice without touching its check box, so this copy never asks for the notice to
    // be turned off.
    auto keep = [](QDialog& d) {
        if (auto* w = qobject_cast<TfrmDupWarning*>(&d)) w->acceptNote();  // shown again next time
        return int(QDialog::Accepted);
    };
    auto dontShow = [](QDialog& d) {
        if (auto* w = qobject_cast<TfrmDupWarning*>(&d)) {
            w->cbDupWarning->setChecked(true);
            w->acceptNote();
        }
        return int(QDialog::Accepted);
    };
    const std::string store = src.dataHome + "pgr_data/" + kIniFileName;
    // Opens the store afresh on each call, so it sees what is in the file at that moment. An entry
    // that cannot be loaded gives -1, which cannot be mistaken for a stored 0.
    auto storedNotice = [&store] {
        pgr::test::RecordingHost host;
        TIni ini(store, host);
        TOptionsRec opt{};
        return ini.load(kOptionsEntry, &opt, sizeof opt) ? int(opt.optStartNotice) : -1;
    };
    // The first copy must start before the second one answers; only then does it hold an option
    // value older than the one in the store.
    auto first = startProgram({}, src, keep);
    first->window->show();
    {
        auto second = startProgram({}, src, dontShow);
        QCOMPARE(storedNotice(), 0);  // stored when answered, before the second copy closes
        second->window->show();
        second->window->close();
    }
    first->window->close();
    // Closing the first copy is the critical moment: if it wrote its options back just as it had
    // read them, this would no longer be 0.
    QCOMPARE(storedNotice(), 0);
    // The running copy's own options must carry the stored answer too, although its own notice was
    // accepted without the tick.
    QCOMPARE(int(first->ctx->options->optStartNotice), 0);
}

void ShellStartup::anUnusableStoreSaysAtCloseThatTheOptionsWereNotSaved() {
    // A store shorter than its header cannot be used for the run (message 51
    // at start) and is left as it is; the options changed meanwhile cannot be
    // kept, and closing says so instead of losing them without a word.
    QTemporaryDir dir;
    const auto src = pgr::test::sourcesIn(dir);
    // QFile creates a file but not the folders above it, so the data folder has to exist before
    // the damaged store is written.
    QDir().mkpath(QString::fromStdString(src.dataHome + "pgr_data"));
    const std::string store = src.dataHome + "pgr_data/" + kIniFileName;
    const QByteArray damaged(100, 'x');
    {
        // The inner block closes the file, and so flushes all 100 bytes, before AppContext::create
        // opens it.
        QFile f(QString::fromStdString(store));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(damaged), qint64(damaged.size()));
    }
    pgr::test::RecordingHost host;
    pgr::test::RecordingDesktop desktop;
    auto ctx = AppContext::create(src, host, std::chrono::milliseconds(500));
    // The message is recorded while the context is created, before any window exists. The exact
    // comparison also rules out a second error at that point.
    QCOMPARE(host.errors, std::vector<std::string>{std::string(messageText(Msg::CannotOpen)) + store});
    // Dropping the start message lets the check after closing list only what closing reported.
    host.clear();
    {
        TfrmMain win(*ctx, host, desktop, {});
        win.execDialog = [](QDialog&) { return int(QDialog::Rejected); };
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        // Flips the option whichever way it stood, so there is a real change that cannot be kept.
        ctx->options->optIgnoreZero = ctx->options->optIgnoreZero ? 0 : 1;
        QVERIFY(win.close());
    }
    // Two records are saved one after the other, the options and then the list options, and each
    // failure is reported. The comparison fixes both the order and the number of messages.
    QCOMPARE(host.errors, (std::vector<std::string>{"Error in saveOptions", "Error in saveOptions (listOpt)"}));
    QFile f(QString::fromStdString(store));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Same bytes as written at the top, so neither the start nor the failed saves replaced or
    // extended the file.
    QCOMPARE(f.readAll(), damaged);
}

void ShellStartup::commandLine_data() {
    QTest::addColumn<QString>("sw");
    QTest::addColumn<bool>("withFolder");
    // Holds the number of the expected AppState, compared through int(). In these rows -1 goes
    // with the start view staying up, and 1, 2 and 3 with searching files, duplicates and text.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("error62");
    QTest::addColumn<bool>("textDialog");
    // The switches are spelt in upper, mixed and lower case across the rows on purpose: the case
    // of the letters must not matter.
    QTest::newRow("/SEARCH folder") << "/SEARCH" << true << 1 << false << false;
    QTest::newRow("/Duplicate folder") << "/Duplicate" << true << 2 << false << false;
    QTest::newRow("/text folder") << "/text" << true << 3 << false << true;
    QTest::newRow("/search without folder") << "/search" << false << -1 << true << false;
    // An unknown switch leaves the start view up even with a good folder beside it, and does not
    // count as a folder error, unlike the row before it.
    QTest::newRow("/find folder") << "/find" << true << -1 << false << false;
}

void ShellStartup::commandLine() {
    QFETCH(QString, sw);
    QFETCH(bool, withFolder);
    QFETCH(int, state);
    QFETCH(bool, error62);
    QFETCH(bool, textDialog);
    QTemporaryDir target;
    QStringList args{sw};
    if (withFolder) args << target.path();
    Shell s(args);
    s.win->show();
    QCOMPARE(int(s.win->appState()), state);
    QCOMPARE(s.searches, 0);  // nothing runs until Search is pressed
    // The empty() test comes first because back() on an empty vector is undefined. Only the last
    // error is compared, so earlier ones would not disturb the row.
    QCOMPARE(!s.host.errors.empty() && s.host.errors.back() == messageText(Msg::CannotSearchFolder), error62);
    QCOMPARE(std::find(s.dialogs.begin(), s.dialogs.end(), QStringLiteral("TfrmText")) != s.dialogs.end(),
             textDialog);
    // Rows that stay on the start view opened no function, so there is no folder list to check.
    if (state == -1) {
        QVERIFY(s.win->startViewShown());
        return;
    }
    QCOMPARE(s.win->activePageName(), QStringLiteral("pgEasy"));
    // Rows are compared as plain strings, so the expected path must have the same form as the
    // stored one: absolute and ending in a slash.
    const QString folder = withTrailingSlash(QDir(target.path()).absolutePath());
    // Counting the matches catches both a folder that was not added and one listed twice. Other
    // rows may stay in the list, but they must not be ticked.
    int ticked = 0;
    for (const FolderRow& f : s.win->pgEasy()->page().folders) {
        if (f.path == folder.toStdString()) {
            QVERIFY(f.search && f.subdir);
            ++ticked;
        } else {
            QVERIFY2(!f.search, f.path.c_str());
        }
    }
    QCOMPARE(ticked, 1);
    // The quick page was saved with it.
    QCOMPARE(QString::fromUtf8(entryText(s.ctx->easy->folders, 0).data()).isEmpty(), false);
}

// The forms beside the switches: folders alone (what a file manager passes to
// the desktop entry) and the --function forms of its actions, with or without
// folders. "A" and "B" stand for two folders of the test's own.
void ShellStartup::otherCommandLineForms_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<bool>("error62");
    QTest::addColumn<bool>("textDialog");
    QTest::newRow("one folder") << QStringList{"A"} << 1 << QStringList{"A"} << false << false;
    QTest::newRow("two folders") << QStringList{"A", "B"} << 1 << QStringList{"A", "B"} << false << false;
    // One bad argument refuses the whole list: folder A alone would be accepted, but with a plain
    // file beside it nothing is ticked and the folder error appears.
    QTest::newRow("a folder and a file") << QStringList{"A", "A/file.txt"} << -1 << QStringList{} << true << false;
    // The double-dash form opens its function without any folder, whereas /search without one is
    // an error in commandLine_data.
    QTest::newRow("--search alone") << QStringList{"--search"} << 1 << QStringList{} << false << false;
    QTest::newRow("--text alone") << QStringList{"--text"} << 3 << QStringList{} << false << true;
    QTest::newRow("--duplicates alone") << QStringList{"--duplicates"} << 2 << QStringList{} << false << false;
    // The folders are given as B, A and expected as A, B; both lists are sorted before they are
    // compared, so the order given does not matter.
    QTest::newRow("--duplicates with folders") << QStringList{"--duplicates", "B", "A"} << 2
                                               << QStringList{"A", "B"} << false << false;
    QTest::newRow("--text with a missing folder") << QStringList{"--text", "A/missing"} << -1 << QStringList{}
                                                  << true << false;
    // Without an option in front, a missing path ends on the start view but does not give the
    // folder error that --text with a missing folder gives.
    QTest::newRow("a missing path") << QStringList{"A/missing"} << -1 << QStringList{} << false << false;
    QTest::newRow("an unknown option") << QStringList{"--find", "A"} << -1 << QStringList{} << false << false;
}

void ShellStartup::otherCommandLineForms() {
    QFETCH(QStringList, args);
    QFETCH(int, state);
    QFETCH(QStringList, ticked);
    QFETCH(bool, error62);
    QFETCH(bool, textDialog);
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("A"));
    QDir(root.path()).mkpath(QStringLiteral("B"));
    QFile file(root.filePath(QStringLiteral("A/file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Arguments starting with a dash pass unchanged and everything else is placed below the
    // temporary root, so "A/missing" becomes a path inside the real folder A that does not exist.
    const auto place = [&](const QString& a) {
        return a.startsWith(QLatin1Char('-')) ? a : root.filePath(a);
    };
    QStringList given;
    for (const QString& a : args) given << place(a);
    Shell s(given);
    s.win->show();
    QCOMPARE(int(s.win->appState()), state);
    QCOMPARE(s.searches, 0);  // nothing runs until Search is pressed
    QCOMPARE(!s.host.errors.empty() && s.host.errors.back() == messageText(Msg::CannotSearchFolder), error62);
    QCOMPARE(std::find(s.dialogs.begin(), s.dialogs.end(), QStringLiteral("TfrmText")) != s.dialogs.end(),
             textDialog);
    if (state == -1) {
        QVERIFY(s.win->startViewShown());
        return;
    }
    QCOMPARE(s.win->activePageName(), QStringLiteral("pgEasy"));
    if (ticked.isEmpty()) return;  // the function's pages as they were stored
    QStringList want, got;
    for (const QString& t : ticked) want << withTrailingSlash(QDir(root.filePath(t)).absolutePath());
    for (const FolderRow& f : s.win->pgEasy()->page().folders) {
        if (f.search) {
            QVERIFY(f.subdir);
            got << QString::fromStdString(f.path);
        }
    }
    // Sorting removes the order from the comparison but keeps duplicates, so a folder ticked twice
    // still makes the lists differ.
    want.sort();
    got.sort();
    QCOMPARE(got, want);
}

// Answered before the application starts, so they work without a display.
void ShellStartup::helpAndVersion() {
    const QString help = startInfoText({QStringLiteral("--help")});
    for (const char* form : {"/search", "/text", "/duplicate", "--search", "--text", "--duplicates", "--version",
                             "FOLDER..."})
        QVERIFY2(help.contains(QLatin1String(form)), form);
    QCOMPARE(startInfoText({QStringLiteral("-h")}), help);
    QCOMPARE(startInfoText({QStringLiteral("--version")}), QStringLiteral("pelagrin 5.1\n"));
    // Help is answered here only as the first argument: after /search the result is empty, the
    // same as for no arguments at all.
    QVERIFY(startInfoText({QStringLiteral("/search"), QStringLiteral("--help")}).isEmpty());
    QVERIFY(startInfoText({}).isEmpty());
}

void ShellStartup::escapeOnFunctionViewThenStartView() {
    Shell s;
    s.win->show();
    s.win->activateWindow();
    // Keyboard focus and shortcuts depend on the window being active, so the first Escape waits
    // for that.
    QVERIFY(QTest::qWaitForWindowActive(s.win.get()));
    s.win->mainBtnSearchClick();
    QVERIFY(!s.win->startViewShown());
    QTest::keyClick(s.win.get(), Qt::Key_Escape);
    QVERIFY(s.win->startViewShown());
    // The first Escape must only leave the function; the window goes away with the second one,
    // pressed on the start view.
    QVERIFY(s.win->isVisible());
    QTest::keyClick(s.win.get(), Qt::Key_Escape);
    QVERIFY(!s.win->isVisible());
}

// The start view has its button on the left like the functions, and the
// button of the view shown is the one highlighted.
void ShellStartup::theLeftButtonOfTheViewShownIsHighlighted() {
    Shell s;
    s.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.win.get()));
    const std::vector<QAbstractButton*> buttons = {s.win->mainBtnStart, s.win->mainBtnSearch,
                                                   s.win->mainBtnText,  s.win->mainBtnSame,
                                                   s.win->mainBtnDisk,  s.win->mainBtnOptions};
    // Returns every checked button rather than the first, so the comparisons fail when two are
    // highlighted at once as well as when none is.
    auto checked = [&buttons] {
        std::vector<QAbstractButton*> on;
        for (QAbstractButton* b : buttons)
            if (b->isChecked()) on.push_back(b);
        return on;
    };
    QCOMPARE(checked(), std::vector<QAbstractButton*>{s.win->mainBtnStart});
    QTest::mouseClick(s.win->mainBtnSearch, Qt::LeftButton);
    QCOMPARE(checked(), std::vector<QAbstractButton*>{s.win->mainBtnSearch});
    QTest::mouseClick(s.win->mainBtnOptions, Qt::LeftButton);
    QCOMPARE(checked(), std::vector<QAbstractButton*>{s.win->mainBtnOptions});
    QTest::mouseClick(s.win->mainBtnSearch, Qt::LeftButton);  // from Options straight to a function
    QCOMPARE(checked(), std::vector<QAbstractButton*>{s.win->mainBtnSearch});
    QTest::mouseClick(s.win->mainBtnOptions, Qt::LeftButton);
    QTest::mouseClick(s.win->mainBtnStart, Qt::LeftButton);
    QVERIFY(s.win->startViewShown());
    QCOMPARE(checked(), std::vector<QAbstractButton*>{s.win->mainBtnStart});
    QTest::mouseClick(s.win->mainBtnStart, Qt::LeftButton);  // a second click keeps it shown and marked
    QVERIFY(s.win->startViewShown());
    QCOMPARE(checked(), std::vector<QAbstractButton*>{s.win->mainBtnStart});
    QTest::mouseClick(s.win->mainBtnDisk, Qt::LeftButton);
    QCOMPARE(checked(), std::vector<QAbstractButton*>{s.win->mainBtnDisk});
}

void ShellStartup::switchingFunctionsKeepsEachFunctionsPages() {
    Shell s;
    s.win->show();
    s.win->mainBtnSearchClick();
    s.win->pgMain()->setCurrentIndex(1);  // Ext.Parameters for Search Files
    pgr::test::child<MaskGrid>(s.win->pgExtended(), "extFiles")->setMasks({QStringLiteral("*.txt")});
    s.win->mainBtnSameClick();
    QCOMPARE(s.win->appState(), AppState::FindDuplicates);
    // Search Files was left on its second tab, but duplicates opens on its own first one: the
    // current tab is remembered per function, not for the window.
    QCOMPARE(s.win->activePageName(), QStringLiteral("pgEasy"));
    pgr::test::child<QComboBox>(s.win->pgEasy(), "edFile")->setEditText(QStringLiteral("report"));
    s.win->pgMain()->setCurrentIndex(1);
    // The duplicates page still has its own "*" mask; finding "*.txt" here would mean that both
    // functions shared one page record.
    QCOMPARE(s.win->pgExtended()->page().inclMasks, std::vector<std::string>{"*"});
    // Going back to the first tab leaves the two functions on different tabs, so the checks below
    // can tell which function's tab was restored.
    s.win->pgMain()->setCurrentIndex(0);
    s.win->mainBtnSearchClick();
    QCOMPARE(s.win->activePageName(), QStringLiteral("pgExtended"));
    QCOMPARE(s.win->pgExtended()->page().inclMasks, std::vector<std::string>{"*.txt"});
    s.win->mainBtnSameClick();
    QCOMPARE(s.win->activePageName(), QStringLiteral("pgEasy"));
    // Text typed without wildcards is read back from the page as a contains mask, so "report"
    // becomes "*report*".
    QCOMPARE(s.win->pgEasy()->page().maskText, std::string("*report*"));
}

// Gives null when no such button exists, unlike test::child, which stops the run with the missing
// name; use it only for names known to be on the page.
static QPushButton* button(QWidget* page, const char* name) {
    return page->findChild<QPushButton*>(QString::fromLatin1(name));
}

static FolderGrid* grid(QWidget* page, const char* name) {
    return page->findChild<FolderGrid*>(QString::fromLatin1(name));
}

// Takes only the paths, in grid order, so comparisons built on it say nothing about the ticks of a
// row.
static QStringList gridPaths(const FolderGrid& grid) {
    QStringList out;
    for (const GridFolder& f : grid.folders()) out << f.path;
    return out;
}

// "Add..." asks the one folder picker, starting in the home folder and then
// where the last folders were chosen; what one tab adds, the other shows.
void ShellStartup::bothTabsShowTheFoldersAddedOnEither() {
    QTemporaryDir home;
    test::EnvGuard env;
    // Has to be set before the Shell is built, because both the first folder row and the picker's
    // first starting folder are expected to come from it.
    env.set("HOME", home.path().toStdString().c_str());
    const QString h = home.path() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(h + QStringLiteral("pics/2019")) && QDir().mkpath(h + QStringLiteral("pics/2020")));
    Shell s;
    QStringList starts;
    // One answer for each press of an Add button, used up in order: two folders, then one, then an
    // empty list, which stands for a cancelled picker.
    QList<QStringList> answers{{h + QStringLiteral("pics/2019/"), h + QStringLiteral("pics/2020/")},
                               {h + QStringLiteral("pics/")},
                               {}};
    s.win->setFolderPicker([&](const QString& start) {
        starts << start;
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    });
    s.win->show();
    s.win->mainBtnSearchClick();
    QTest::mouseClick(button(s.win->pgEasy(), "btnAdd"), Qt::LeftButton);
    // The home folder is already in the list before anything is added, so the two chosen folders
    // come after it.
    const QStringList three{h, h + QStringLiteral("pics/2019/"), h + QStringLiteral("pics/2020/")};
    QCOMPARE(gridPaths(*grid(s.win->pgEasy(), "easyGrid")), three);
    s.win->pgMain()->setCurrentIndex(1);
    QCOMPARE(gridPaths(*grid(s.win->pgExtended(), "extPaths")), three);
    QTest::mouseClick(button(s.win->pgExtended(), "btnAdd2"), Qt::LeftButton);  // excluded folders: the page's own
    QCOMPARE(gridPaths(*grid(s.win->pgExtended(), "extExclPaths")), QStringList{h + QStringLiteral("pics/")});
    QTest::mouseClick(button(s.win->pgExtended(), "btnAdd1"), Qt::LeftButton);  // cancelled
    // Each start is the parent of what was chosen last: pics/2019 and pics/2020 lead to pics, and
    // choosing pics itself for the excluded list leads back to home. The excluded list shares this
    // memory with the search folders.
    QCOMPARE(starts, (QStringList{home.path(), h + QStringLiteral("pics"), home.path()}));
    // Changes the list on the second tab this time, to show that it is carried back to the first
    // tab as well.
    grid(s.win->pgExtended(), "extPaths")->setFolders({{h, true, true}});
    s.win->pgMain()->setCurrentIndex(0);
    QCOMPARE(gridPaths(*grid(s.win->pgEasy(), "easyGrid")), QStringList{h});

    // Another function and back: the list is stored for both tabs alike.
    grid(s.win->pgEasy(), "easyGrid")->setFolders({{h + QStringLiteral("pics/"), true, true}});
    s.win->mainBtnSameClick();
    s.win->mainBtnSearchClick();
    QCOMPARE(gridPaths(*grid(s.win->pgEasy(), "easyGrid")), QStringList{h + QStringLiteral("pics/")});
    s.win->pgMain()->setCurrentIndex(1);
    QCOMPARE(gridPaths(*grid(s.win->pgExtended(), "extPaths")), QStringList{h + QStringLiteral("pics/")});
    QVERIFY(s.dialogs.empty());
}

// As on the command line: a search folder that is gone is an error naming
// it, and no search starts (it used to end in a silent "No files found").
void ShellStartup::aSearchFolderThatCannotBeReadIsAnError() {
    QTemporaryDir dir;
    const QString gone = dir.path() + QStringLiteral("/gone/");
    Shell s;
    s.win->show();
    s.win->mainBtnSearchClick();
    grid(s.win->pgEasy(), "easyGrid")->setFolders({{gone, true, true}});
    QTest::mouseClick(button(s.win->pgEasy(), "btnSearch"), Qt::LeftButton);
    QCOMPARE(s.searches, 0);
    // The message names the folder as it stands in the grid, with its trailing slash, after the
    // fixed text and one space.
    QCOMPARE(s.host.errors,
             std::vector<std::string>{std::string(messageText(Msg::FoldersNotAccessible)) + " " + gone.toStdString()});
    // With the folder created and nothing else changed, the same button now starts a search, so
    // the refusal came from the folder alone and is not remembered.
    QVERIFY(QDir().mkpath(gone));
    s.host.errors.clear();
    QTest::mouseClick(button(s.win->pgEasy(), "btnSearch"), Qt::LeftButton);
    QCOMPARE(s.searches, 1);
    QVERIFY(s.host.errors.empty());
}

void ShellStartup::textButtonOpensTextDialog() {
    Shell s;
    s.win->show();
    s.win->mainBtnTextClick();
    QCOMPARE(s.win->appState(), AppState::SearchText);
    QCOMPARE(s.dialogs, std::vector<QString>{QStringLiteral("TfrmText")});
    // isVisibleTo asks whether the group would show if the page did, so the answer does not depend
    // on the page itself being on screen.
    QVERIFY(pgr::test::child<QWidget>(s.win->pgEasy(), "grpText")->isVisibleTo(s.win->pgEasy()));
    QVERIFY(!pgr::test::child<QWidget>(s.win->pgEasy(), "grpSame")->isVisibleTo(s.win->pgEasy()));
}

// The program as it starts: its Search button runs Search Files on a small
// tree and ends on the "Found Files" page with the count; a mask that matches
// nothing ends in the progress window with "No files found.".
void ShellStartup::programSearchesFromItsSearchButton() {
    QTemporaryDir dir;
    // A Shell has no search controller and only counts requests; startProgram supplies one, so
    // this search really runs.
    auto p = startProgram({}, pgr::test::sourcesIn(dir), [](QDialog&) { return int(QDialog::Rejected); });
    QVERIFY(p->searches != nullptr);
    test::TempDir tree;
    tree.writeFile("docs/a.txt", "abc");
    tree.writeFile("docs/sub/b.txt", "defg");
    tree.writeFile("c.dat", "x");
    p->ctx->options->optMultiThread = 0;
    p->window->show();
    auto search = [&](const QString& mask) {
        p->window->mainBtnSearchClick();
        // The first search ends on the "Found Files" page, so the second call has to return to the
        // quick page before it sets the fields.
        p->window->pgMain()->setCurrentIndex(0);
        TpgEasy* easy = p->window->pgEasy();
        pgr::test::child<QComboBox>(easy, "edFile")->setEditText(mask);
        pgr::test::child<FolderGrid>(easy, "easyGrid")
            ->setFolders({{QString::fromStdString(tree.path()), true, true}});
        QTest::mouseClick(pgr::test::child<QPushButton>(easy, "btnSearch"), Qt::LeftButton);
        // QTRY keeps handling events while it waits, up to ten seconds. The pointer is tested
        // first because there may be no current function yet.
        QTRY_VERIFY_WITH_TIMEOUT(p->searches->currentFunc() && p->searches->currentFunc()->isFinished(),
                                 10000);
    };
    search(QStringLiteral("*.txt"));
    QCOMPARE(p->window->pgMain()->currentWidget(), static_cast<QWidget*>(&p->searches->page()));
    // Of the three files only docs/a.txt and docs/sub/b.txt match "*.txt"; the second is reached
    // only because subfolders are searched too.
    QCOMPARE(p->searches->page().counterText(ListCounter::FoundFiles), QStringLiteral("2"));
    QVERIFY(p->window->foundFilesTabShown());

    search(QStringLiteral("nothing-like-this"));
    QVERIFY(p->searches->view().progressWindow() != nullptr);
    QCOMPARE(p->searches->view().progressWindow()->statusText(), QStringLiteral("No files found."));
    // The tab shown by the first search must be gone again, so old results do not stand beside a
    // search that found nothing.
    QVERIFY(!p->window->foundFilesTabShown());
}

// Enter in any field of a function page starts its search, as the Search
// button does; Enter that finishes editing a grid cell only finishes it.
// Enter in the Disks Overview's folder box runs Find.
void ShellStartup::enterStartsTheSearchFromAnyField() {
    Shell s;
    std::vector<AppState> started;
    // Shell only counts requests; this second connection also keeps which function each one was
    // for.
    QObject::connect(s.win.get(), &TfrmMain::searchRequested,
                     [&started](AppState st, bool, const TSearchLists&) { started.push_back(st); });
    s.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.win.get()));
    s.win->mainBtnSearchClick();
    s.win->pgMain()->setCurrentIndex(0);
    TpgEasy* easy = s.win->pgEasy();
    auto* grid = pgr::test::child<FolderGrid>(easy, "easyGrid");
    QLineEdit* mask = pgr::test::child<QComboBox>(easy, "edFile")->lineEdit();
    // Uses a folder that exists, since a missing one would end in an error instead of a search
    // request.
    grid->setFolders({{QString::fromStdString(s.dataPath()), true, true}});
    QTest::keyClick(mask, Qt::Key_Return);
    QCOMPARE(started.size(), std::size_t{1});
    // The Enter key of the number pad has its own key code in Qt, so it is tested apart from
    // Return.
    QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(started.size(), std::size_t{2});
    // Editing a cell: Enter ends the edit, nothing starts.
    grid->setCurrentCell(1, 1);
    grid->editItem(grid->item(1, 1));
    QWidget* editor = QApplication::focusWidget();
    // The focus must have moved from the grid to a cell editor; otherwise the Return below would
    // go to the grid and start a search.
    QVERIFY(editor != nullptr && editor != grid);
    QTest::keyClicks(editor, QStringLiteral("/tmp/"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(started.size(), std::size_t{2});
    // A modifier is not Enter alone.
    QTest::keyClick(mask, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(started.size(), std::size_t{2});

    s.win->pgMain()->setCurrentIndex(1);
    TpgExtended* ext = s.win->pgExtended();
    QTest::keyClick(pgr::test::child<MaskGrid>(ext, "extFiles"), Qt::Key_Return);
    QCOMPARE(started.size(), std::size_t{3});
    QCOMPARE(started.back(), AppState::SearchFiles);

    s.win->mainBtnDiskClick();
    s.win->pgDisks()->setLargeFolder(QString::fromStdString(s.dataPath()));
    QTest::keyClick(pgr::test::child<QLineEdit>(s.win->pgDisks(), "edLarge"), Qt::Key_Return);
    QCOMPARE(started.size(), std::size_t{4});
    // The same key asks for a different function here: in the disk page's folder box it requests
    // the largest files.
    QCOMPARE(started.back(), AppState::LargestFiles);
}

// A window larger than the screen (a large scale factor on a small screen)
// opens inside the available area, and the main window comes back where it
// was after a search hid it.
void ShellStartup::windowsStayInsideTheScreenAndKeepTheirPlace() {
    Shell s;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On a 1920 by 1080 area this gives a minimum of 2120 by 1180. Qt does not shrink a window
    // below its minimum size, so fitting it needs the minimum lowered as well.
    s.win->setMinimumSize(area.width() + 200, area.height() + 100);
    s.win->resize(area.width() + 400, area.height() + 300);
    // Leaves only a corner of the window on the screen, so its position has to be corrected as
    // well as its size.
    s.win->move(area.right() - 50, area.bottom() - 50);
    s.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.win.get()));
    QVERIFY2(area.contains(s.win->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(s.win->x()).arg(s.win->y()).arg(s.win->width()).arg(s.win->height())));

    s.win->resize(400, 300);
    s.win->move(area.left() + 37, area.top() + 41);
    // Reads the position back instead of using the requested one, as the window system may have
    // adjusted it. The offsets 37 and 41 are meant to keep it apart from the corner used below.
    const QPoint place = s.win->pos();
    TfrmMainHooks hooks(*s.win, *s.ctx, s.host, s.desktop);
    hooks.hideMainWindow();
    s.win->move(area.topLeft());  // what a window manager may do to a window shown again
    hooks.showMainWindow();
    QCOMPARE(s.win->pos(), place);
}

// Supplies main() with an application object and runs the private slots in the order they are
// declared. The moc file after it is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(ShellStartup)
#include "shell_startup_test.moc"
