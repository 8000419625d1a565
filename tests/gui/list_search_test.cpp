// A real file search on a small fixture tree through the progress window to
// the found-files page.
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "core/archive/archive_source.h"
#include "core/dups/same.h"
#include "core/search/func.h"
#include "core/search/request.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/progress/gui_search_view.h"
#include "gui/progress/progress_window.h"
#include "list_fake_hooks.h"
#include "temp_dir.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::FakeHooks;

namespace {

// The window's view, with a look at the progress window just before it closes.
class SpyView : public SearchView {
  public:
    // Only a reference is kept, so the inner view must outlive this one; cleanup() resets them in
    // that order.
    explicit SpyView(GuiSearchView& inner) : inner_(inner) {}
    ProgressSink* openProgress(AppState a) override {
        // Counts the requests to open the window, which lets a test check that one search asks
        // once.
        ++opened;
        return inner_.openProgress(a);
    }
    void closeProgressWindow() override {
        // The snapshot must come first, as the window's grid can no longer be read once it is
        // closed.
        snapshot();
        inner_.closeProgress();
    }
    void showList(ThdlFileList& h) override {
        // Read before forwarding, while the window still stands as the search left it.
        snapshot();
        inner_.showList(h);
    }
    void showFoundFiles(const ThdlFileList& h) override { inner_.showFoundFiles(h); }
    void showOutcome(std::string_view text) override { inner_.showOutcome(text); }
    void postToMainThread(std::function<void()> fn) override { inner_.postToMainThread(std::move(fn)); }

    // With no window open nothing is changed, so a later call cannot wipe the values taken
    // earlier. An empty grid sets rowsShown to 0 but leaves lastRowName as it was.
    void snapshot() {
        if (TfrmProgress* w = inner_.progressWindow()) {
            rowsShown = w->rowsShown();
            if (w->grid()->rowCount() > 0)
                lastRowName = w->grid()->item(w->grid()->rowCount() - 1, 2)->text();
        }
    }
    int opened = 0;
    // Stays -1 until a snapshot finds a window, which tells "never seen" from "seen with no rows".
    int rowsShown = -1;
    QString lastRowName;

  private:
    GuiSearchView& inner_;
};

}  // namespace

// Each test gets fresh hooks, folders, page and views from init(), fills the tree, and runs a real
// TFind or TSame through a FuncEnv. The function reports to SpyView, which notes the progress
// window's state and passes the calls on to the GuiSearchView feeding the page. Tests then compare
// the page, the spy and the host events recorded by the hooks. Lifetimes matter: the page shows a
// list that goes with the function, and the function holds the environment, so they are released
// in that order.
class ListSearchTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<FakeHooks> hooks;
    std::unique_ptr<test::TempDir> tree, spill, sem;
    std::unique_ptr<FoundFilesPage> page;
    std::unique_ptr<GuiSearchView> guiView;
    std::unique_ptr<SpyView> view;
    TSearchLists lists{};
    TEasyPar easy{};
    TExtPar ext{};
    std::unique_ptr<TFind> func;

    // Odd numbers go to a/ and even ones to b/, so a search must go into subfolders to find them
    // all. Each .txt holds 10 bytes, and other.log is there to be left out by the *.txt mask.
    void makeTree(int files) {
        for (int i = 0; i < files; ++i)
            tree->writeFile((i % 2 ? "a/" : "b/") + std::to_string(i) + ".txt", std::string(10, 'x'));
        tree->writeFile("a/other.log", "x");
    }

    void startSearch(const char* mask) { startSearchWith(mask, nullptr); }
    // Replaces env before func, so a function still holding the old environment must be released
    // by the caller first.
    void startSearchWith(const char* mask, ArchiveHandoff* archiveHandoff) {
        setFixedText(easy.mask, mask);
        setEntryText(lists.searchDirList.folders, 0, tree->path());
        lists.searchDirList.subdirFlags[0] = 1;
        // Static, so it stays valid for as long as an environment may refer to it.
        static NumberSeparators seps;
        env = std::make_unique<FuncEnv>(FuncEnv{hooks->host(),
                                                *view,
                                                hooks->options_,
                                                hooks->settings,
                                                lists,
                                                nullptr,
                                                archiveHandoff,
                                                seps,
                                                {},
                                                sem->at("sem/")});
        func = std::make_unique<TFind>(*env, true, &ext, &easy);
        func->Go();
        // Keeps the event loop turning for up to 10 seconds, which a threaded search needs to get
        // its posted work done on the main thread. On a timeout only this helper returns; the
        // calling test continues with its own checks.
        QTRY_VERIFY_WITH_TIMEOUT(func->isFinished(), 10000);
    }
    std::unique_ptr<FuncEnv> env;

    // A duplicate search of folder with archives searched.
    void runDuplicates(const std::string& folder) {
        // May run several times in one test, so the lists are rebuilt and the last function is
        // released before its environment is replaced.
        hooks->app = AppState::FindDuplicates;
        hooks->options_.optSearchArchives = 1;
        archives = std::make_unique<TArchiveHandoff>(hooks->options_);
        lists = TSearchLists{};
        setFixedText(easy.mask, "*");
        easy.sameContent = 1;
        setEntryText(lists.searchDirList.folders, 0, folder);
        lists.searchDirList.subdirFlags[0] = 1;
        static NumberSeparators seps;
        page->clearList();  // the list it shows goes with the function
        dupFunc.reset();
        env = std::make_unique<FuncEnv>(FuncEnv{hooks->host(), *view, hooks->options_, hooks->settings, lists,
                                                nullptr, archives.get(), seps, {}, sem->at("sem/")});
        dupFunc = std::make_unique<TSame>(*env, true, &ext, &easy);
        dupFunc->Go();
        QTRY_VERIFY_WITH_TIMEOUT(dupFunc->isFinished(), 10000);
    }
    // A gzip whose data break off halfway: its one entry cannot be read.
    void writeCutGzip(const std::string& path) {
        // A fixed seed gives the same 1048576 letters on each run. The first step makes x =
        // 1103527590; shifted by 16 that is 16838, and 16838 % 26 = 16 gives 'q'. Such mixed
        // letters compress poorly, so the packed file stays long and half its length falls well
        // inside the data.
        std::string data;
        for (std::uint32_t x = 1; data.size() < (1u << 20);) {
            // The unsigned 32-bit product wraps by definition. The letter is taken from the upper
            // bits because the low bits of such a generator repeat quickly.
            x = x * 1103515245u + 12345u;
            data += static_cast<char>('a' + (x >> 16) % 26);
        }
        gzFile f = gzopen(path.c_str(), "wb");
        QVERIFY(f != nullptr);
        gzwrite(f, data.data(), static_cast<unsigned>(data.size()));
        // Closing writes out the buffered data and the trailer, so the file has its full size
        // before it is halved.
        gzclose(f);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    }
    std::unique_ptr<TArchiveHandoff> archives;
    std::unique_ptr<TFunc> dupFunc;

  private slots:
    // Runs before each test. Qt Test reuses the one object, so whatever a test changed has to be
    // replaced or cleared here.
    void init() {
        hooks = std::make_unique<FakeHooks>();
        hooks->options_.optShowProgress = 1;
        hooks->options_.optShowFoundFiles = 1;
        // Searches run unthreaded unless a test asks otherwise.
        hooks->options_.optMultiThread = 0;
        // Passes a stop request on to the running TFind. The null check covers the time before
        // startSearchWith() has made one.
        hooks->onStop = [this] {
            if (func) func->stop();
        };
        tree = std::make_unique<test::TempDir>();
        spill = std::make_unique<test::TempDir>();
        sem = std::make_unique<test::TempDir>();
        // The environment is given the path sem/ inside this folder, so it is made up front.
        sem->mkdir("sem");
        hooks->settings.tempPath = spill->path();
        hooks->settings.dataPath = spill->path();
        page = std::make_unique<FoundFilesPage>(*hooks);
        // The C locale fixes the number format that the counter checks expect.
        page->model()->setLocale(QLocale::c());
        guiView = std::make_unique<GuiSearchView>(*hooks, *page);
        view = std::make_unique<SpyView>(*guiView);
        lists = TSearchLists{};
        std::memset(&easy, 0, sizeof easy);
        std::memset(&ext, 0, sizeof ext);
    }
    // Runs after each test, failed ones included. The page lets go of its list before the
    // functions are released, the functions go before env, and the spy goes before the view it
    // refers to.
    void cleanup() {
        page->clearList();
        guiView->closeProgress();
        func.reset();
        dupFunc.reset();
        archives.reset();
        env.reset();
        view.reset();
        guiView.reset();
        page.reset();
    }

    void searchShowsCountsAndRowsOnTheList() {
        makeTree(6);
        startSearch("*.txt");
        QCOMPARE(view->opened, 1);
        // The six .txt files only; other.log does not match the mask.
        QCOMPARE(view->rowsShown, 6);
        QCOMPARE(page->model()->rowCount(), 6);
        QCOMPARE(page->counterText(ListCounter::FoundFiles), QStringLiteral("6"));
        // Six files of 10 bytes each.
        QCOMPARE(page->counterText(ListCounter::TotalSize), QStringLiteral("60 bytes"));
        QVERIFY(page->model()
                    ->data(page->model()->index(0, col(ListColumn::Name)), Qt::DisplayRole)
                    .toString()
                    .endsWith(".txt"));
        QCOMPARE(hooks->events.front(), std::string("hide"));
        QVERIFY(std::find(hooks->events.begin(), hooks->events.end(), "foundFiles") != hooks->events.end());
        QVERIFY(guiView->progressWindow() == nullptr);
        QVERIFY(page->outcomeNote().isEmpty());  // a run that ended by itself
    }

    void theThousandAndFirstHitIsNotInTheGrid() {
        makeTree(1001);
        startSearch("*.txt");
        // The grid stops at 1000 rows while the list keeps all 1001 files.
        QCOMPARE(view->rowsShown, 1000);
        QCOMPARE(page->model()->rowCount(), 1001);
    }

    void noFilesFoundShowsMainWindowAndEscapeTakesIt() {
        makeTree(3);
        startSearch("*.none");
        // With nothing found the window stays open to show the outcome, so it can still be read
        // after the search has finished.
        TfrmProgress* w = guiView->progressWindow();
        QVERIFY(w != nullptr);
        QCOMPARE(w->infoText(), QStringLiteral("No files found."));
        QVERIFY(!w->contButton()->isHidden());
        QVERIFY(w->stopButton()->isHidden());
        QTest::keyClick(w, Qt::Key_Escape);
        QCOMPARE(hooks->events.back(), std::string("show"));
        QVERIFY(std::find(hooks->events.begin(), hooks->events.end(), "functionPages") !=
                hooks->events.end());
        // The window may go only once the event loop has run, so this is polled and not checked at
        // once.
        QTRY_VERIFY(guiView->progressWindow() == nullptr);
    }

    void escapeStopsAndKeepsWhatWasFound() {
        makeTree(400);
        // Rows let events run during the walk; the key is pressed once some are shown.
        QTimer poll;
        // A zero interval fires each time the search lets events be handled, so the key is pressed
        // soon after the first row appears.
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, this, [this, &poll] {
            TfrmProgress* w = guiView->progressWindow();
            if (w == nullptr || w->rowsShown() < 1) return;
            // Stopped before the key press, so that events handled during it cannot fire the timer
            // again and send a second Escape; the test expects exactly one stop.
            poll.stop();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        poll.start();
        startSearch("*.txt");
        QCOMPARE(hooks->stops, 1);
        const int shown = page->model()->rowCount();
        // At least one row was kept, and fewer than 400 shows that the stop cut the search short.
        QVERIFY2(shown >= 1 && shown < 400, qPrintable(QString::number(shown)));
        QCOMPARE(page->counterText(ListCounter::FoundFiles), QString::number(shown));
        // The list says it is what was found before Stop.
        QVERIFY2(page->outcomeNote().startsWith(QStringLiteral("Stopped")), qPrintable(page->outcomeNote()));
    }

    void threadedSearchReachesTheListToo() {
        // Both the option and the fake host's flag are set; the next init() makes new hooks, so
        // neither reaches another test.
        hooks->options_.optMultiThread = 1;
        hooks->threaded = true;
        makeTree(50);
        startSearch("*.txt");
        QCOMPARE(page->model()->rowCount(), 50);
        QCOMPARE(page->counterText(ListCounter::FoundFiles), QStringLiteral("50"));
    }

    void unreadArchiveEntriesAreCountedWhateverTheRunFound() {
        // Two equal files make one pair, hence two rows. The cut gzip in c/ adds no row, only the
        // unread entry in the note.
        tree->writeFile("a/x.dat", "the same content");
        tree->writeFile("b/x.dat", "the same content");
        tree->mkdir("c");
        writeCutGzip(tree->at("c/cut.txt.gz"));
        const QString note = QStringLiteral("1 archive entry could not be read.");
        // Something found: the list, with the count beside it.
        runDuplicates(tree->path());
        QCOMPARE(page->model()->rowCount(), 2);
        QCOMPARE(page->outcomeNote(), note);
        // The page itself is never shown here, so isVisible() would be false; isVisibleTo() asks
        // whether the label would appear if the page did.
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("lOutcome"))->isVisibleTo(page.get()));
        // Nothing found: the progress window's outcome says it too.
        runDuplicates(tree->at("c"));
        TfrmProgress* w = guiView->progressWindow();
        QVERIFY(w != nullptr);
        QVERIFY2(w->infoText().endsWith(note), qPrintable(w->infoText()));
        // The outcome keeps the window open, so it is closed by hand before the next run.
        guiView->closeProgress();
        // A run that read every entry shows no count.
        tree->writeFile("a/y.dat", "the same content");
        // Folder a now holds x.dat and y.dat with equal content, and no archive.
        runDuplicates(tree->at("a"));
        QCOMPARE(page->model()->rowCount(), 2);
        QVERIFY(page->outcomeNote().isEmpty());
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("lOutcome"))->isVisibleTo(page.get()));

        // A file search lists what it found, and counts the entry it could not list.
        hooks->app = AppState::SearchFiles;
        // The list is let go before the function it belongs to is released.
        page->clearList();
        dupFunc.reset();  // it holds the environment the next search replaces
        guiView->closeProgress();
        startSearchWith("*", archives.get());
        // The three .dat files alone make three rows; the check leaves room for more.
        QVERIFY(page->model()->rowCount() >= 3);
        QCOMPARE(page->outcomeNote(), note);
    }
};

// Supplies main() and the QApplication that the widgets and the event loop need.
QTEST_MAIN(ListSearchTest)
#include "list_search_test.moc"
