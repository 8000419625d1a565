// The progress window and its sink: counts, rows from worker threads in order,
// the 1,000-row limit, Stop, "Main Window", Escape and the layout by function.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <thread>

#include "gui/progress/progress_sink.h"
#include "gui/progress/prog_mini.h"
#include "gui/progress/progress_window.h"
#include "list_fake_hooks.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::FakeHooks;

// Calls on the sink are queued for the window, so a test makes them, runs drain and then looks at
// the window. Calls on the window itself act at once. Where closing frees the window it is made
// with new; otherwise it lives on the stack and goes before the hooks are replaced.
class ListProgressTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<FakeHooks> hooks;

    // Lets every queued call reach the window.
    static void drain() {
        // Several rounds, because handling one event may post another.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

  private slots:
    void init() {
        hooks = std::make_unique<FakeHooks>();
        // On by default here, so that the panel with the found files is part of the window.
        hooks->options_.optShowFoundFiles = 1;
    }

    // The worker offers 1002 rows: 1001 in the loop and one more after it. Only rows are limited;
    // the count goes on to 1001, and the status and the percentage still get through.
    void workerCallsArriveInOrderAndStopAtAThousandRows() {
        TfrmProgress w(*hooks);
        QtProgressSink sink(&w);
        std::thread worker([&] {
            for (int i = 0; i < 1001; ++i) {
                sink.addFoundRow("f" + std::to_string(i), "/d/", "", false, i);
                sink.setFoundCount(i + 1);
            }
            sink.addFoundRow("readme.txt.zip", "/a/", "docs/readme.txt", false, 1);
            sink.setFolderCount(7);
            sink.setStatus("walking");
            sink.setProgress(40);
        });
        // The GUI thread handles no events while it waits, so all the calls are still queued at
        // this point and none has reached the window.
        worker.join();
        // Rows past the first thousand are not even queued.
        QCOMPARE(sink.rowsHandedOn(), 1000);
        drain();
        QCOMPARE(w.rowsShown(), 1000);
        QCOMPARE(w.grid()->rowCount(), 1000);
        // Samples from the start, the middle and the end show that the queue kept the order.
        for (int r : {0, 1, 500, 999}) QCOMPARE(w.grid()->item(r, 2)->text(), QStringLiteral("f%1").arg(r));
        QCOMPARE(w.foundFilesText(), QStringLiteral("1001"));
        QCOMPARE(sink.lastFoundCountShown(), 1001);
        QCOMPARE(w.folderCountText(), QStringLiteral("7"));
        QCOMPARE(w.statusText(), QStringLiteral("walking"));
        QCOMPARE(w.progressValue(), 40);
        QVERIFY(w.progressShown());
        // Zero means that no percentage is known: the value falls back and is no longer shown.
        sink.setProgress(0);
        drain();
        QCOMPARE(w.progressValue(), 0);
        QVERIFY(!w.progressShown());
    }

    // Without a percentage the bar moves; the elapsed time counts until the
    // outcome and then stands still, as the bar does.
    void theBarMovesWithoutAPercentageAndTheTimeRuns() {
        TfrmProgress w(*hooks);
        // A new window has no percentage yet, so the bar moves from the start; 25 stops that and 0
        // brings it back.
        QVERIFY(w.progressBusy());
        QCOMPARE(w.elapsedText(), QStringLiteral("0:00"));
        w.setProgress(25);
        QVERIFY(!w.progressBusy());
        QCOMPARE(w.progressValue(), 25);
        w.setProgress(0);
        QVERIFY(w.progressBusy());
        QVERIFY(w.elapsedRunning());
        w.showOutcome(QStringLiteral("No files found."));
        QVERIFY(!w.progressBusy());
        QVERIFY(!w.elapsedRunning());
        // Milliseconds are cut to whole seconds, so 999 is still "0:00". 3723000 is 3600 + 120 + 3
        // seconds and gives "1:02:03"; hours appear only when there are some. A negative time
        // counts as zero.
        const std::pair<qint64, const char*> times[] = {
            {999, "0:00"}, {7000, "0:07"}, {61000, "1:01"}, {3599000, "59:59"}, {3723000, "1:02:03"}, {-5, "0:00"}};
        for (const auto& [ms, text] : times) QCOMPARE(TfrmProgress::elapsedText(ms), QString::fromLatin1(text));
    }

    // The window keeps its first thousand rows also when it is given more.
    void theWindowShowsAThousandRowsAtMost() {
        TfrmProgress w(*hooks);
        // Given to the window directly, past the sink, whose own limit would hide this one.
        for (int i = 0; i < 1001; ++i) w.addFoundRow(QStringLiteral("f%1").arg(i), QStringLiteral("/"), {}, false, 1);
        QCOMPARE(w.rowsShown(), 1000);
        QCOMPARE(w.grid()->rowCount(), 1000);
        QCOMPARE(w.grid()->item(999, 2)->text(), QStringLiteral("f999"));
    }

    // An entry in an archive shows the last part of its path and then the archive's name. 20480 /
    // 1024 gives "20.0 KB".
    void archiveEntriesAndSizes() {
        TfrmProgress w(*hooks);
        QtProgressSink sink(&w);
        sink.addFoundRow("DOCS.ZIP", "/a/", "docs/readme.txt", true, 20480);
        sink.addFoundRow("plain.txt", "/b/", "", false, 1);
        drain();
        QCOMPARE(w.grid()->item(0, 2)->text(), QStringLiteral("readme.txt*(DOCS.ZIP)"));
        QCOMPARE(w.grid()->item(0, 3)->text(), QStringLiteral("/a/"));
        QCOMPARE(w.grid()->item(0, 4)->text(), QStringLiteral("20.0 KB"));
        QCOMPARE(w.grid()->item(1, 4)->text(), QStringLiteral("1 byte"));
    }

    // At 999 rows more may follow and the grid refuses to sort; the thousandth fills it. Column 4
    // holds the size as text, where "20.0 KB" would come before "3 bytes", and it stays refused.
    void gridSortsOnlyWhenFullAndNeverBySize() {
        TfrmProgress w(*hooks);
        QtProgressSink sink(&w);
        for (int i = 0; i < 999; ++i) sink.addFoundRow("f", "/", "", false, 1);
        drain();
        QVERIFY(!w.gridCanSort(3));
        sink.addFoundRow("g", "/", "", false, 1);
        drain();
        QVERIFY(w.gridCanSort(3));
        QVERIFY(!w.gridCanSort(4));
    }

    // Stop takes effect in the window at once, while the search may still post rows: "b" arrives
    // afterwards and is dropped, "a" stays.
    void stopKeepsWhatWasFoundAndAddsNoMoreRows() {
        TfrmProgress w(*hooks);
        QtProgressSink sink(&w);
        sink.addFoundRow("a", "/", "", false, 1);
        drain();
        w.btnStopClick();
        QCOMPARE(hooks->stops, 1);
        QVERIFY(!w.stopButton()->isEnabled());
        QCOMPARE(w.infoText(), QStringLiteral("Please wait..."));
        QCOMPARE(w.statusText(), QStringLiteral("Search stopped."));
        sink.addFoundRow("b", "/", "", false, 1);
        drain();
        QCOMPARE(w.rowsShown(), 1);
        w.btnStopClick();  // a second click while "Please wait..." shows
        QCOMPARE(hooks->stops, 1);
    }

    // With a threaded search the click itself does not call the stop hook; a timer does so a
    // little later, within the two seconds allowed here.
    void threadedStopWaitsForTheTimer() {
        hooks->threaded = true;
        TfrmProgress w(*hooks);
        w.btnStopClick();
        QCOMPARE(hooks->stops, 0);
        QTRY_COMPARE_WITH_TIMEOUT(hooks->stops, 1, 2000);
    }

    void escapeActsAsStopThenAsMainWindow() {
        // Made with new, because the second Escape closes the window and it then frees itself.
        auto* w = new TfrmProgress(*hooks);
        QSignalSpy closed(w, &TfrmProgress::closed);
        w->show();
        QTest::keyClick(w, Qt::Key_Escape);
        QCOMPARE(hooks->stops, 1);
        QVERIFY(w->isVisible());
        // The outcome exchanges the Stop button for the other one, and with it the meaning of
        // Escape.
        w->showOutcome(QStringLiteral("No files found."));
        QVERIFY(w->contButton()->isVisible());
        QVERIFY(!w->stopButton()->isVisible());
        QCOMPARE(w->infoText(), QStringLiteral("No files found."));
        QCOMPARE(w->statusText(), QStringLiteral("No files found."));
        QTest::keyClick(w, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        // The main window's calls are recorded in order: shown, function pages, shown again.
        QCOMPARE(hooks->events, (std::vector<std::string>{"show", "functionPages", "show"}));
        QTest::qWait(0);  // the window frees itself
    }

    // The folder being read, from a worker thread, shortened in its middle
    // to the window's width (the whole path in its tooltip); gone at the
    // outcome, and a folder posted before it never comes back.
    void theFolderBeingReadIsShownUntilTheOutcome() {
        TfrmProgress w(*hooks);
        QtProgressSink sink(&w);
        w.show();
        auto* label = w.findChild<QLabel*>(QStringLiteral("lFolder"));
        QVERIFY(label != nullptr);
        const std::string deep = "/home/u/" + std::string(300, 'x') + "/photos/2019/";
        // The thread is joined on the same line, so the call is surely queued before drain runs.
        std::thread([&] { sink.setFolder(deep); }).join();
        drain();
        // folderText keeps the whole path; only the label's text is shortened, keeping the start
        // and the last folder.
        QCOMPARE(w.folderText(), QString::fromStdString(deep));
        QCOMPARE(label->toolTip(), QString::fromStdString(deep));
        QVERIFY(label->text().startsWith(QStringLiteral("Reading: /home/u/")));
        QVERIFY(label->text().endsWith(QStringLiteral("/2019/")));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        // Queued before the outcome but delivered after it, by the drain below. The late folder
        // has to be dropped.
        sink.setFolder("/later/");
        w.showOutcome(QStringLiteral("No files found."));
        drain();
        QVERIFY(w.folderText().isEmpty());
        QVERIFY(label->text().isEmpty());
    }

    // The outcome offers "Show" when folders could not be read; it lists them
    // in a window beside the progress window.
    void showListsTheFoldersThatCouldNotBeRead() {
        TfrmProgress w(*hooks);
        w.show();
        auto* link = w.findChild<QLabel*>(QStringLiteral("lShowUnreadable"));
        QVERIFY(link != nullptr);
        w.showOutcome(QStringLiteral("No files found."));
        // Without a list of folders there is nothing to show, so the link stays hidden.
        QVERIFY(!link->isVisible());
        TfrmProgress w2(*hooks);
        w2.show();
        const QStringList lines{QStringLiteral("/a/locked/: Permission denied"), QStringLiteral("/b/gone/: No such file")};
        // Handed over before the outcome, which is what brings the link into view.
        w2.setUnreadableFolders(lines);
        w2.showOutcome(QStringLiteral("No files found. 2 folders could not be read."));
        auto* link2 = w2.findChild<QLabel*>(QStringLiteral("lShowUnreadable"));
        QVERIFY(link2->isVisible());
        QVERIFY(link2->text().contains(QStringLiteral("Show")));
        // Sends the signal that a click on the link would send.
        emit link2->linkActivated(QStringLiteral("show"));
        auto* list = w2.findChild<QDialog*>(QStringLiteral("frmUnreadable"));
        QVERIFY(list != nullptr && list->isVisible());
        // One folder to a line, each with its reason, in the order given.
        QCOMPARE(list->findChild<QPlainTextEdit*>(QStringLiteral("unreadableList"))->toPlainText(),
                 lines.join(QLatin1Char('\n')));
        list->close();
    }

    void textsPostedBeforeTheEndNeverHideTheOutcome() {
        TfrmProgress w(*hooks);
        QtProgressSink sink(&w);
        // Queued, although called on the GUI thread; the empty info text would wipe out the
        // outcome if it were applied late.
        sink.setStatus("Comparing files...");
        sink.setInfo("");
        w.showOutcome(QStringLiteral("No duplicate files found."));  // before the queued texts arrive
        QCoreApplication::processEvents();
        QCOMPARE(w.statusText(), QStringLiteral("No duplicate files found."));
        QCOMPARE(w.infoText(), QStringLiteral("No duplicate files found."));
    }

    // For this function the way back leaves out the function pages, which the other closing tests
    // see between the two "show" events.
    void largestFilesGoBackWithoutTheFunctionPages() {
        hooks->app = AppState::LargestFiles;
        auto* w = new TfrmProgress(*hooks);
        w->showOutcome(QStringLiteral("No files found."));
        w->btnContClick();
        QCOMPARE(std::count(hooks->events.begin(), hooks->events.end(), "functionPages"), 0);
        // Gives the closed window a turn of the event loop to free itself before the next test
        // replaces the hooks.
        QTest::qWait(0);
    }

    void closingFromTheTitleBarIsStopWhileTheSearchRuns() {
        // The window manager's close button (openbox shows one): during the
        // search it is Stop and the window stays for the search's end.
        auto* w = new TfrmProgress(*hooks);
        QSignalSpy closed(w, &TfrmProgress::closed);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Closes the native window, as a window manager would, and not through the widget's own
        // function.
        w->windowHandle()->close();
        QCOMPARE(hooks->stops, 1);
        QVERIFY(w->isVisible());
        QCOMPARE(w->statusText(), QStringLiteral("Search stopped."));
        // A false return means the window refused to close; it also must not ask for a second
        // stop.
        QVERIFY(!w->close());  // again, while "Please wait..." shows
        QCOMPARE(hooks->stops, 1);
        QVERIFY(w->isVisible());
        QCOMPARE(closed.count(), 0);
        // The main window must not come up while the search is still running.
        QVERIFY(std::find(hooks->events.begin(), hooks->events.end(), "show") == hooks->events.end());
        // Between the walk's end and finish neither button shows: it stays.
        w->stopButton()->hide();
        QVERIFY(!w->close());
        // After "No files found." closing is "Main Window".
        w->showOutcome(QStringLiteral("No files found."));
        // With the outcome shown, closing is accepted and takes the same steps as Escape in that
        // state.
        QVERIFY(w->close());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(hooks->events, (std::vector<std::string>{"show", "functionPages", "show"}));
        QTest::qWait(0);
    }

    // The panel needs a search for files or text and also the option for found files. Duplicates
    // and largest files go without it even when the option is on.
    void layoutFollowsTheFunctionAndTheOptions() {
        const struct {
            AppState app;
            bool showFound, showProgress;
            bool panel;
        } cases[] = {{AppState::SearchFiles, true, true, true},
                     {AppState::SearchFiles, false, true, false},
                     {AppState::SearchText, true, true, true},
                     {AppState::FindDuplicates, true, true, false},
                     {AppState::LargestFiles, true, false, false}};
        for (const auto& c : cases) {
            hooks->app = c.app;
            hooks->options_.optShowFoundFiles = c.showFound ? 1 : 0;
            hooks->options_.optShowProgress = c.showProgress ? 1 : 0;
            // Made anew for each case, after the options are set, because the layout is checked
            // right after construction.
            TfrmProgress w(*hooks);
            QCOMPARE(w.filePanelShown(), c.panel);
            QCOMPARE(w.showProgressText(),
                     c.showProgress ? QString() : QStringLiteral("Option to show progress is disabled."));
            // Without the panel the window has to be lower than 570 pixels; with it, the height is
            // left open.
            QVERIFY(w.height() < 570 || c.panel);
            QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
        }
    }

    // Minimised, the progress window leaves only the tray icon, and only when
    // that icon is shown: otherwise nothing could bring it back.
    void minimiseHidesOnlyWithATrayIcon_data() {
        QTest::addColumn<bool>("option");
        QTest::addColumn<bool>("iconShown");
        QTest::addColumn<bool>("hidden");
        // Hiding needs both the option and a visible icon; each of the other rows takes one of
        // them away.
        QTest::newRow("option and icon") << true << true << true;
        QTest::newRow("option, no icon") << true << false << false;
        QTest::newRow("no option") << false << true << false;
    }
    void minimiseHidesOnlyWithATrayIcon() {
        QFETCH(bool, option);
        QFETCH(bool, iconShown);
        QFETCH(bool, hidden);
        hooks->options_.optSysTray = option ? 1 : 0;
        hooks->trayShown = iconShown;
        TfrmProgress w(*hooks);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setWindowState(Qt::WindowMinimized);
        // The change of window state is followed by events, and the hiding is checked after those
        // have run.
        drain();
        QCOMPARE(!w.isVisible(), hidden);
    }

    // The function is stored as a plain int in the data table and cast back in the test.
    void compareSizeShowsTheFunctionsCaption_data() {
        QTest::addColumn<int>("app");
        QTest::addColumn<QString>("caption");
        QTest::newRow("duplicates") << int(AppState::FindDuplicates)
                                    << QStringLiteral("Comparing files of size: 1.5 MB");
        QTest::newRow("text") << int(AppState::SearchText) << QStringLiteral("Searching file of size: 94.3 MB");
    }
    void compareSizeShowsTheFunctionsCaption() {
        QFETCH(int, app);
        QFETCH(QString, caption);
        hooks->app = static_cast<AppState>(app);
        TfrmProgress w(*hooks);
        QtProgressSink sink(&w);
        // The caption arrives complete, size included, and the window shows it unchanged.
        sink.setCompareSize(caption.toStdString());
        drain();
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("ltCompare"))->text(), caption);
    }

    // One call is queued before the window is deleted and one is made after. Both have to vanish
    // quietly, and window() then returns null, so the sink does not keep a dangling pointer.
    void sinkOutlivesItsWindow() {
        auto* w = new TfrmProgress(*hooks);
        QtProgressSink sink(w);
        sink.setFoundCount(3);
        delete w;
        sink.setStatus("after");
        drain();  // calls for a window that is gone are dropped
        QVERIFY(sink.window() == nullptr);
    }

    // Two clicks but one call: the first comes before any handler is set. The empty handler does
    // not replace the one before it.
    void miniWindowCallsItsCancelHandler() {
        TfrmProgMini mini;
        int cancels = 0;
        mini.cancelButton()->click();  // no handler yet
        mini.setCancelHandler([&] { ++cancels; });
        mini.setCancelHandler({});  // an empty handler keeps the current one
        mini.cancelButton()->click();
        mini.setCounter(12345);
        QCOMPARE(cancels, 1);
        QCOMPARE(mini.counterText(), QStringLiteral("12345"));
    }

    void miniWindowFollowsWorkOnAnotherThread() {
        TfrmProgMini mini;
        QCOMPARE(mini.caption(), QStringLiteral("Selecting Files:"));
        mini.setCaption(QStringLiteral("Sorting found files..."));
        QCOMPARE(mini.caption(), QStringLiteral("Sorting found files..."));
        QCOMPARE(mini.progress(), -1);  // no bar until a percentage comes
        // Shared between the threads: the work writes count and percent and looks at stop, the
        // window does the reverse.
        MiniProgress p;
        mini.follow(&p);
        p.count = 500;
        p.percent = 40;
        // Called by hand, so the test does not have to wait for the window to update itself.
        mini.refresh();
        QCOMPARE(mini.counterText(), QStringLiteral("500"));
        QCOMPARE(mini.progress(), 40);
        QVERIFY(!p.stop.load());
        // Cancel only raises the flag; the work on the other thread has to look at it and end
        // itself.
        mini.cancelButton()->click();
        QVERIFY(p.stop.load());
        QVERIFY(mini.cancelled());
        // Lets go of the shared object, so the new count of 9 no longer reaches the window and 500
        // stays.
        mini.follow(nullptr);
        p.count = 9;
        mini.refresh();
        QCOMPARE(mini.counterText(), QStringLiteral("500"));
    }
};

// Defines a main of its own, so this file and the one before cannot be linked into one program.
QTEST_MAIN(ListProgressTest)
#include "list_progress_test.moc"
