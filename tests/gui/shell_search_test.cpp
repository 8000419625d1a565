// Real searches from the main window's Search buttons: the progress window,
// the "Found Files" page with its counters, "No files found.", the tab rules
// and closing the window while a search runs.
#include <atomic>
#include <chrono>
#include <thread>

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "core/platform/text.h"
#include "core/search/func.h"
#include "gui/app/search_controller.h"
#include "gui/app/search_functions.h"
#include "gui/filelist/found_files_page.h"
#include <QLineEdit>
#include <QSpinBox>

#include "core/dups/same.h"
#include "core/store/vlm.h"
#include "gui/pages/disks_page.h"
#include "gui/pages/dupset_page.h"
#include "gui/pages/easy_page.h"
#include "gui/pages/ext_page.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/mask_grid.h"
#include "gui/progress/progress_window.h"
#include "fn_sink.h"
#include "shell_support.h"
#include "temp_dir.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::Shell;

namespace {

// A main window with the program's own search runner over a small tree:
// three ".txt" files of 10, 20 and 30 bytes in two folders and one ".log".
struct SearchShell {
    Shell s;
    test::TempDir tree;
    std::unique_ptr<SearchController> runner;

    explicit SearchShell(bool threaded) {
        tree.writeFile("a/one.txt", std::string(10, 'x'));
        tree.writeFile("a/two.txt", std::string(20, 'x'));
        tree.writeFile("b/deep/three.txt", std::string(30, 'x'));
        tree.writeFile("b/other.log", "x");
        s.ctx->options->optMultiThread = threaded ? 1 : 0;
        runner = std::make_unique<SearchController>(*s.win, *s.ctx, s.host, s.desktop);
        attachSearchFunctions(*runner);
        s.win->show();
    }
    ~SearchShell() { runner.reset(); }
    QString root() const { return QString::fromStdString(tree.path()); }
    // Search Files on the quick page, the tree as the only folder.
    void quickSearch(const QString& mask) {
        s.win->mainBtnSearchClick();
        searchOnQuickPage(mask);
    }
    // The function shown searches from the quick page: mask typed, the tree
    // as the only folder, "&Search" clicked.
    void searchOnQuickPage(const QString& mask) {
        s.win->pgMain()->setCurrentIndex(0);
        pgr::test::child<QComboBox>(s.win->pgEasy(), "edFile")->setEditText(mask);
        pgr::test::child<FolderGrid>(s.win->pgEasy(), "easyGrid")->setFolders({{root(), true, true}});
        QTest::mouseClick(searchButton(s.win->pgEasy(), "btnSearch"), Qt::LeftButton);
    }
    static QPushButton* searchButton(QWidget* page, const char* name) {
        return pgr::test::child<QPushButton>(page, name);
    }
    bool finished() const {
        const TFunc* f = runner->currentFunc();
        return f != nullptr && f->isFinished();
    }
};

// Search Files whose workers each wait at their fifth hit until the search is
// stopped: a threaded search that is sure to be running.
class HoldingFind : public TFind {
  public:
    using TFind::TFind;
    std::atomic<int> hits{0};
    void attachCallbacks() override {
        forEachWorker([this](TSearchThread& w) {
            auto sink = std::make_shared<test::FnSink>();
            sink->onFound = [this, &w](std::string_view folder, const TDirEntryRec& e, const ArchiveSource*,
                                       const FoundInfo&) {
                w.addFound(folder, e);
                if (hits.fetch_add(1) + 1 >= 5)
                    while (!w.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            w.setKindSink(std::move(sink));
        });
    }
};

}  // namespace

class ShellSearch : public QObject {
    Q_OBJECT
  private slots:
    void quickSearchShowsFoundFiles_data();
    void quickSearchShowsFoundFiles();
    void extendedSearchShowsFoundFiles();
    void nothingFoundStaysInProgressWindow();
    void foundFilesTabFollowsTheLastSearch();
    void duplicateSearchShowsItsGroups();
    void textSearchShowsFoundText();
    void screenshotOfTheFoundFilesPage();
    void largestFilesFromTheDisksPage();
    void duplicatesBySetFromItsPage();
    void closingDuringSearchStopsAndCloses_data();
    void closingDuringSearchStopsAndCloses();
    void freeingTheRunnerWhileAThreadedSearchRuns();
    void noSecondSearchWhileOneRuns_data();
    void noSecondSearchWhileOneRuns();
};

void ShellSearch::quickSearchShowsFoundFiles_data() {
    QTest::addColumn<bool>("threaded");
    QTest::newRow("single run") << false;
    QTest::newRow("threaded run") << true;
}

void ShellSearch::quickSearchShowsFoundFiles() {
    QFETCH(bool, threaded);
    SearchShell t(threaded);
    t.quickSearch(QStringLiteral("*.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QTRY_VERIFY(t.s.win->isVisible());
    QCOMPARE(t.s.win->pgMain()->currentWidget(), static_cast<QWidget*>(&t.runner->page()));
    QVERIFY(t.s.win->foundFilesTabShown());
    QVERIFY(!t.s.win->startViewShown());
    QCOMPARE(t.runner->page().counterText(ListCounter::FoundFiles), QStringLiteral("3"));
    QCOMPARE(t.runner->page().counterText(ListCounter::DelFiles), QStringLiteral("0"));
    QVERIFY(t.runner->page().counterText(ListCounter::TotalSize).contains(QStringLiteral("60")));
    QCOMPARE(t.runner->currentFunc()->resultList()->getCount(), 3);
    QVERIFY(t.s.host.errors.empty());
    // The quick page was stored as the page the search ran from.
    QCOMPARE(t.s.win->activePageName(), QStringLiteral("pgList"));
}

void ShellSearch::extendedSearchShowsFoundFiles() {
    SearchShell t(false);
    t.s.win->mainBtnSearchClick();
    t.s.win->pgMain()->setCurrentIndex(1);
    TpgExtended* ext = t.s.win->pgExtended();
    pgr::test::child<MaskGrid>(ext, "extFiles")->setMasks({QStringLiteral("*.txt"), QStringLiteral("*.log")});
    pgr::test::child<MaskGrid>(ext, "extExclFiles")->setMasks({QStringLiteral("two.*")});
    pgr::test::child<FolderGrid>(ext, "extPaths")->setFolders({{t.root(), true, true}});
    QTest::mouseClick(pgr::test::child<QPushButton>(ext, "btnSearchExt"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QCOMPARE(t.runner->page().counterText(ListCounter::FoundFiles), QStringLiteral("3"));
    QVERIFY(t.s.win->foundFilesTabShown());
}

void ShellSearch::nothingFoundStaysInProgressWindow() {
    SearchShell t(false);
    t.quickSearch(QStringLiteral("*.nothing"));
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    TfrmProgress* w = t.runner->view().progressWindow();
    QVERIFY(w != nullptr);
    QCOMPARE(w->statusText(), QStringLiteral("No files found."));
    QVERIFY(!t.s.win->foundFilesTabShown());
    // "Main Window" brings back the function's pages, without the list's tab.
    t.runner->hooks().showMainWindow();
    t.runner->hooks().showFunctionPages();
    QVERIFY(t.s.win->isVisible());
    QCOMPARE(t.s.win->appState(), AppState::SearchFiles);
    QVERIFY(!t.s.win->foundFilesTabShown());
    QVERIFY(t.s.win->pgMain()->currentWidget() != static_cast<QWidget*>(&t.runner->page()));
}

void ShellSearch::foundFilesTabFollowsTheLastSearch() {
    SearchShell t(false);
    QVERIFY(!t.s.win->foundFilesTabShown());  // no search yet
    t.quickSearch(QStringLiteral("*.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QVERIFY(t.s.win->foundFilesTabShown());
    // It stays while switching functions...
    t.s.win->mainBtnSameClick();
    QVERIFY(t.s.win->foundFilesTabShown());
    t.s.win->mainBtnSearchClick();
    QVERIFY(t.s.win->foundFilesTabShown());
    // ...and goes with a search that found nothing.
    t.quickSearch(QStringLiteral("*.nothing"));
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QVERIFY(!t.s.win->foundFilesTabShown());
    QCOMPARE(t.runner->currentFunc()->counters().found, 0);
}

void ShellSearch::duplicateSearchShowsItsGroups() {
    SearchShell t(false);
    t.tree.writeFile("c/copy-of-two.txt", std::string(20, 'x'));
    t.s.win->mainBtnSameClick();
    t.searchOnQuickPage(QStringLiteral("*.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QCOMPARE(t.runner->currentFunc()->funcKind(), FuncKind::Same);
    QVERIFY(t.s.host.errors.empty());
    QTRY_VERIFY(t.s.win->isVisible());
    QVERIFY(t.s.win->foundFilesTabShown());
    QCOMPARE(t.runner->page().counterText(ListCounter::DupGroups), QStringLiteral("1"));
    // One file duplicates the other, and its 20 bytes are the size to be gained.
    QCOMPARE(t.runner->page().counterText(ListCounter::DupFiles), QStringLiteral("1"));
    QVERIFY(t.runner->page().counterText(ListCounter::DupSize).contains(QStringLiteral("20")));
}

void ShellSearch::largestFilesFromTheDisksPage() {
    SearchShell t(false);
    TpgDisks* disks = t.s.win->pgDisks();
    disks->setDriveSource([] { return std::make_unique<TDriveList>(); });
    t.s.win->mainBtnDiskClick();
    disks->setLargeFolder(t.root());
    pgr::test::child<QSpinBox>(disks, "spinLarge")->setValue(2);
    QTest::mouseClick(pgr::test::child<QPushButton>(disks, "btnFindLarge"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QCOMPARE(t.runner->currentFunc()->funcKind(), FuncKind::FindLarge);
    QVERIFY(t.s.host.errors.empty());
    QTRY_VERIFY(t.s.win->isVisible());
    QCOMPARE(t.s.win->pgMain()->currentWidget(), static_cast<QWidget*>(&t.runner->page()));
    QCOMPARE(t.runner->page().counterText(ListCounter::FoundFiles), QStringLiteral("2"));
    TVLM& list = *t.runner->currentFunc()->resultList();
    QCOMPARE(list.getCount(), 2);
    // The tab stays while another view is shown: the last search found something.
    t.s.win->mainBtnOptionsClick();
    QVERIFY(t.s.win->foundFilesTabShown());
    t.s.win->mainBtnDiskClick();
    QVERIFY(t.s.win->foundFilesTabShown());
}

void ShellSearch::duplicatesBySetFromItsPage() {
    SearchShell t(false);
    t.tree.writeFile("copies/two-again.txt", std::string(20, 'x'));
    t.tree.writeFile("copies/unrelated.txt", std::string(21, 'y'));
    t.s.win->showDupSetFunction();
    TpgDupSet* page = t.s.win->pgDupSet();
    DupSetPage folders = page->page();
    folders.sourceRows = {{t.root().toStdString() + "a/"}};
    folders.searchRows = {{t.root().toStdString() + "copies/"}};
    page->showPage(folders);
    QTest::mouseClick(pgr::test::child<QPushButton>(page, "btnSearchDup"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QCOMPARE(t.runner->currentFunc()->funcKind(), FuncKind::DupSet);
    QVERIFY(t.s.host.errors.empty());
    QTRY_VERIFY(t.s.win->isVisible());
    QVERIFY(t.s.win->foundFilesTabShown());
    const auto* dups = dynamic_cast<const TDupFunc*>(t.runner->currentFunc());
    QVERIFY(dups != nullptr && dups->dupList() != nullptr);
    QCOMPARE(dups->dupList()->getCount(), 2);  // a/two.txt and its copy
}

void ShellSearch::textSearchShowsFoundText() {
    SearchShell t(false);
    t.tree.writeFile("a/notes.txt", "first line\nthe needle is here\nand a needle again\n");
    t.s.win->mainBtnTextClick();  // the text dialog is closed at once by the test's runner
    TTextPar& par = t.s.ctx->easy->textPar;
    setFixedText(par.searchText, "needle");
    par.searchLen = 6;
    t.searchOnQuickPage(QStringLiteral("*.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QCOMPARE(t.runner->currentFunc()->funcKind(), FuncKind::Text);
    QVERIFY2(t.s.host.errors.empty(), t.s.host.errors.empty() ? "" : t.s.host.errors.front().c_str());
    QVERIFY(t.s.win->foundFilesTabShown());
    QCOMPARE(t.runner->page().counterText(ListCounter::FoundFiles), QStringLiteral("1"));
    QCOMPARE(t.runner->page().counterText(ListCounter::FoundText), QStringLiteral("2"));
}

// The main window at the end of a search, for a person to look at.
void ShellSearch::screenshotOfTheFoundFilesPage() {
    SearchShell t(false);
    t.s.win->resize(760, 560);
    t.quickSearch(QStringLiteral("*.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QTRY_VERIFY(t.s.win->isVisible());
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(PGR_SCREENSHOT_DIR));
    const QString file = QStringLiteral(PGR_SCREENSHOT_DIR "/main_window_found_files.png");
    QVERIFY2(t.s.win->grab().save(file), qPrintable(file));
}

void ShellSearch::closingDuringSearchStopsAndCloses_data() {
    QTest::addColumn<bool>("threaded");
    QTest::newRow("single run") << false;
    QTest::newRow("threaded run") << true;
}

void ShellSearch::closingDuringSearchStopsAndCloses() {
    QFETCH(bool, threaded);
    SearchShell t(threaded);
    for (int i = 0; i < 300; ++i) t.tree.writeFile("many/f" + std::to_string(i) + ".txt", "x");
    t.s.ctx->settings.ItemsInMem = 20;  // the result list spills into the temporary folder
    // The close arrives while the search opens its progress window, so with
    // the walk still ahead of it.
    bool closeAsked = false;
    QTimer::singleShot(0, t.s.win.get(), [&] {
        closeAsked = t.s.win->searchRunning();
        t.s.win->close();
    });
    t.quickSearch(QStringLiteral("*.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(!t.s.win->isVisible() && !t.s.win->searchRunning(), 10000);
    QVERIFY(closeAsked);
    // Closed for good: the function is freed and the pages were stored.
    QTRY_VERIFY(t.runner->currentFunc() == nullptr);
    QVERIFY(QFileInfo::exists(QString::fromStdString(t.s.dataPath() + kIniFileName)));
    // Nothing of the list is left in the temporary folder.
    const QDir temp(QString::fromStdString(t.s.ctx->settings.tempPath));
    QVERIFY2(!temp.exists() || temp.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty(),
             qPrintable(temp.entryList(QDir::Files | QDir::NoDotAndDotDot).join(u' ')));
}

void ShellSearch::freeingTheRunnerWhileAThreadedSearchRuns() {
    // The program ends (or the next search starts) while the coordinator and
    // the workers still run: they end before the progress window's sink goes.
    SearchShell t(true);
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 50; ++i)
            t.tree.writeFile("d" + std::to_string(d) + "/f" + std::to_string(i) + ".txt", "x");
    HoldingFind* running = nullptr;
    t.runner->factory = [&running](AppState, bool quick, const FuncEnv& env,
                                   AppContext& c) -> std::unique_ptr<TFunc> {
        auto f = std::make_unique<HoldingFind>(env, quick, c.ext.get(), c.easy.get());
        running = f.get();
        return f;
    };
    t.quickSearch(QStringLiteral("*.txt"));
    QVERIFY(running != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(running->hits.load() >= 5, 10000);
    QVERIFY(t.runner->view().progressWindow() != nullptr);
    QVERIFY(!running->isFinished());
    t.runner->freeCurrentFunc();
    QVERIFY(t.runner->currentFunc() == nullptr);
    QVERIFY(t.runner->view().progressWindow() == nullptr);
    // What the coordinator posted before it ended finds nothing to finish.
    QCoreApplication::processEvents();
    QVERIFY(t.s.host.errors.empty());
}

void ShellSearch::noSecondSearchWhileOneRuns_data() {
    QTest::addColumn<bool>("threaded");
    QTest::newRow("single run") << false;
    QTest::newRow("threaded run") << true;
}

void ShellSearch::noSecondSearchWhileOneRuns() {
    // The main window can be shown while a search runs (from the tray, or
    // when its progress window is closed); its Search buttons then start nothing.
    QFETCH(bool, threaded);
    SearchShell t(threaded);
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 50; ++i)
            t.tree.writeFile("d" + std::to_string(d) + "/f" + std::to_string(i) + ".txt", "x");
    int made = 0;
    HoldingFind* running = nullptr;
    t.runner->factory = [&](AppState, bool quick, const FuncEnv& env,
                            AppContext& c) -> std::unique_ptr<TFunc> {
        ++made;
        if (!threaded) return std::make_unique<TFind>(env, quick, c.ext.get(), c.easy.get());
        auto f = std::make_unique<HoldingFind>(env, quick, c.ext.get(), c.easy.get());
        running = f.get();
        return f;
    };
    bool buttonsOff = false, sameFunction = false;
    auto trySecond = [&] {
        const TFunc* first = t.runner->currentFunc();
        t.runner->hooks().showMainWindow();
        buttonsOff = !SearchShell::searchButton(t.s.win->pgEasy(), "btnSearch")->isEnabled() &&
                     !SearchShell::searchButton(t.s.win->pgExtended(), "btnSearchExt")->isEnabled();
        t.s.win->btnSearchClick();
        t.s.win->btnSearchExtClick();
        sameFunction = first != nullptr && t.runner->currentFunc() == first;
    };
    // A single run's walk is on the stack while its progress window opens.
    if (!threaded) QTimer::singleShot(0, t.s.win.get(), trySecond);
    t.quickSearch(QStringLiteral("*.txt"));
    if (threaded) {
        QVERIFY(running != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(running->hits.load() >= 5, 10000);
        QVERIFY(t.runner->busy());
        trySecond();
        t.runner->stopCurrentSearch();
    }
    QTRY_VERIFY_WITH_TIMEOUT(t.finished(), 10000);
    QVERIFY(buttonsOff);
    QVERIFY(sameFunction);
    QCOMPARE(made, 1);
    QVERIFY(!t.runner->busy());
    QVERIFY(SearchShell::searchButton(t.s.win->pgEasy(), "btnSearch")->isEnabled());
    QVERIFY(!t.s.win->searchRunning());
}

QTEST_MAIN(ShellSearch)
#include "shell_search_test.moc"
