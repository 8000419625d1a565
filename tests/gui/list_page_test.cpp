// The found-files page: texts, colours, selection, sorting, fonts, counters,
// the desktop commands, saving and the print question.
#include <QFile>
#include <QFileInfo>

#include <QHeaderView>
#include <QMenu>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/host/messages.h"
#include "core/platform/datetime.h"
#include "core/platform/file.h"
#include "core/base/archive_handoff.h"
#include "gui/filelist/file_ops_menu.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/filelist/found_files_view.h"
#include "gui/progress/prog_mini.h"
#include "list_fake_hooks.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::FakeHooks;
using pgr::test::listRec;
using pgr::test::TestList;

namespace {

// A row for an entry inside an archive: "pack.zip" in "/a/", holding "docs/readme.txt". The tests
// below expect the grid to show it as "readme.txt*(pack.zip)", without "docs/", and opening it to
// open "/a/pack.zip".
TFoundFileRec archiveRec() {
    TFoundFileRec r = listRec(kEntryArchive, "pack.zip", "/a/", 10);
    // Zeroed first, so that bytes the path does not fill are defined when the block is copied.
    TArchiveEntryRec b{};
    setShortString(b.entryPath, 255, "docs/readme.txt");
    // The record keeps the entry as raw bytes: the copy starts at the front of the struct and is
    // cut at archiveEntryBlockSize, so the path must lie within that part.
    std::memcpy(r.archiveEntry, &b, archiveEntryBlockSize);
    r.inArchive = 1;
    return r;
}

// Asks the model and not the painted grid, so no window has to be shown. Callers pass plain column
// numbers: 2 is the name, 3 the folder, 4 the size and 6 the attributes.
QString cell(FoundFilesPage& page, int row, int col) {
    return page.model()->data(page.model()->index(row, col), Qt::DisplayRole).toString();
}

// Where the model gives no colour, the empty variant turns into an invalid QColor; a test checks
// isValid() to see that the grid keeps its own colour.
QColor background(FoundFilesPage& page, int row) {
    return page.model()
        ->data(page.model()->index(row, col(ListColumn::Name)), Qt::BackgroundRole)
        .value<QColor>();
}

// Opened without QIODevice::Text, so that CR LF line ends arrive as they were written and can be
// compared. A file that cannot be opened gives an empty string, which then fails the caller's
// check.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Reads the names from the list itself, past the model. The sorting tests compare this stored
// order and also cell(), so that a model still showing the old order would be noticed.
std::vector<std::string> names(TVLM& list) {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < list.getCount(); ++i) {
        ListRow r;
        readListRow(list, i, r);
        out.push_back(nameText(r.rec));
    }
    return out;
}

}  // namespace

// A test fills a TestList, hands it to the page with showFileList and then checks the model, the
// grid and what the fakes recorded. The fake host takes its answers to questions from
// confirmAnswers, so no dialog waits for a user. The page gets a bare pointer: the TestList keeps
// the list, and it has to live as long as the page reads from it.
class ListPageTest : public QObject {
    Q_OBJECT

  private:
    // Declared before the page: members are destroyed in reverse order, so the page goes before
    // the hooks it was built on.
    std::unique_ptr<FakeHooks> hooksPtr;
    std::unique_ptr<FoundFilesPage> page;
    FakeHooks& hooksRef() { return *hooksPtr; }

    // The fixed locale keeps number and date texts independent of the machine's settings, and the
    // fixed size gives the grid a known room to lay out its columns.
    void makePage() {
        page = std::make_unique<FoundFilesPage>(*hooksPtr);
        page->model()->setLocale(QLocale::c());
        page->resize(900, 500);
    }

  private slots:
    // Qt Test calls this before each test function and before each row of a data table. The old
    // page goes first, because it still refers to the hooks that are replaced next.
    void init() {
        page.reset();
        hooksPtr = std::make_unique<FakeHooks>();
        hooksPtr->listOptions_.shortSizes = 1;
        makePage();
    }
    // Runs after a failed test too, so a page that was shown does not stay open into the next one.
    void cleanup() { page.reset(); }

    // Attribute letters have fixed places: a, s, r, h. 0x21 is 0x20 + 0x01 and gives "a-r-"; 0x06
    // is 0x04 + 0x02 and gives "-s-h"; the folder bit 0x10 has no letter. The archive entry passes
    // no attributes and shows "a---", so listRec's default includes 0x20.
    void columnTextsPerEntryKind() {
        TestList l;
        l.add(listRec(kEntryFile, "a.txt", "/d/", 5, 0x21));
        l.add(archiveRec());
        l.add(listRec(kEntryFolder, "", "/d/sub/", 0, 0x10));
        l.add(listRec(kEntryFile, ".dev", "/d/", 0, 0x06));
        page->showFileList(l.list.get(), FuncKind::Find);
        const struct {
            int row;
            const char* name;
            const char* folder;
            const char* attr;
        } cases[] = {{0, "a.txt", "/d/", "a-r-"},
                     {1, "readme.txt*(pack.zip)", "/a/", "a---"},
                     {2, "*Folder*", "/d/sub/", "----"},
                     {3, ".dev", "/d/", "-s-h"}};
        // A folder row has no name of its own and shows "*Folder*"; a name that starts with a dot
        // is shown whole.
        for (const auto& c : cases) {
            QCOMPARE(cell(*page, c.row, 2), QString::fromUtf8(c.name));
            QCOMPARE(cell(*page, c.row, 3), QString::fromUtf8(c.folder));
            QCOMPARE(cell(*page, c.row, 6), QString::fromUtf8(c.attr));
        }
        QCOMPARE(page->model()->headerData(col(ListColumn::Name), Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral(" File"));
        QCOMPARE(page->model()
                     ->headerData(col(ListColumn::Attributes), Qt::Horizontal, Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("Attrib."));
        QVERIFY(page->grid()->isColumnHidden(col(ListColumn::Hidden0)));
        QVERIFY(page->grid()->isColumnHidden(col(ListColumn::Hidden1)));
    }

    void longNamesAndFoldersAreShownAndSortedWhole() {
        // Names and folders that share more than their fields hold: only the
        // whole texts tell them apart.
        const std::string stem(230, 'n'), deep = "/" + std::string(300, 'f') + "/";
        TestList l;
        l.add(listRec(kEntryFile, stem + "b", deep + "y/", 5));
        l.add(listRec(kEntryFile, "short", "/d/", 5));
        l.add(listRec(kEntryFile, stem + "a", deep + "z/", 5));
        l.add(listRec(kEntryFile, stem, deep + "x/", 5));
        page->showFileList(l.list.get(), FuncKind::Find);
        // Puts the sort directions back to ascending, so that the first sort of a column below
        // goes upwards.
        page->prepareListPage();
        QCOMPARE(cell(*page, 0, 2), QString::fromStdString(stem + "b"));
        QCOMPARE(cell(*page, 0, 3), QString::fromStdString(deep + "y/"));
        QVERIFY(page->sortByColumn(col(ListColumn::Name)));
        // The bare stem is a prefix of the other two and comes before them; "short" is last
        // because 'n' sorts before 's'. With names cut to their field the three long ones would be
        // equal.
        QCOMPARE(names(*l.list), (std::vector<std::string>{stem, stem + "a", stem + "b", "short"}));
        QVERIFY(page->sortByColumn(col(ListColumn::Name)));
        // The second sort by the same column turns the order round.
        QCOMPARE(names(*l.list), (std::vector<std::string>{"short", stem + "b", stem + "a", stem}));
        QVERIFY(page->sortByColumn(col(ListColumn::Folder)));
        // Another column starts upwards again, whatever the last one did. "/d/" comes before the
        // deep folders, which differ only in their ends x, y and z: these belong to the stem, the
        // "b" and the "a" name.
        QCOMPARE(names(*l.list), (std::vector<std::string>{"short", stem, stem + "b", stem + "a"}));
        QCOMPARE(cell(*page, 3, 3), QString::fromStdString(deep + "z/"));
    }

    // makeDayCount takes year, month, day and then the time. The first of February therefore reads
    // 2/1 in the United States and 01.02. in Germany, which shows that the locale and not a fixed
    // pattern sets the order.
    void datesUseTheLocaleAndLeaveOutMidnight() {
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(localeDateText(makeDayCount(2023, 2, 1), us), QStringLiteral("2/1/23"));
        // The same day with a time: 13:05:09 becomes 1:05:09 PM here and stays on the 24-hour
        // clock in the German text below.
        QCOMPARE(localeDateText(makeDayCount(2023, 2, 1, 13, 5, 9), us), QStringLiteral("2/1/23 1:05:09 PM"));
        // Not a number stands for no date and must give an empty text.
        QCOMPARE(localeDateText(std::nan(""), QLocale::c()), QString());
        const QLocale de(QLocale::German, QLocale::Germany);
        QCOMPARE(localeDateText(makeDayCount(2023, 2, 1, 13, 5, 9), de), QStringLiteral("01.02.23 13:05:09"));
    }

    // The sizes sit on both sides of each change of unit. Bytes run up to 10239; 10240 / 1024
    // gives "10,0 KB". 1023999 is still in KB, rounded to 1000,0, while 1024000 is already in MB:
    // 1024000 / 1048576 is 0.98, shown as " 1,0 MB". The leading blank pads the number to four
    // characters.
    void sizesFollowShortSizesAndInjectedSeparators() {
        TestList l;
        for (std::int64_t s : {1, 10239, 10240, 1023999, 1024000, 1234567})
            l.add(listRec(kEntryFile, "f", "/", s));
        // The first separator groups thousands and the second marks decimals, the reverse of the
        // English habit, so a separator fixed in the code would show up.
        page->setSeparators(NumberSeparators{".", ","});
        page->showFileList(l.list.get(), FuncKind::Find);
        const QStringList shortTexts = {"1 byte",    "10239 bytes", "10,0 KB",
                                        "1000,0 KB", " 1,0 MB",     " 1,2 MB"};
        for (int r = 0; r < 6; ++r) QCOMPARE(cell(*page, r, 4), shortTexts[r]);
        // Changed without showing the list again: the model looks at the option each time it is
        // asked for a text.
        hooksPtr->listOptions_.shortSizes = 0;
        QCOMPARE(cell(*page, 5, 4), QStringLiteral("1.234.567"));
        QCOMPARE(cell(*page, 0, 4), QStringLiteral("1"));
    }

    // The colours are stored with red in the lowest byte, so 0x000000FF is red and 0x00FF0000 is
    // blue. The last argument of listRec is the group: groups 1 and 3 take grpColor2, group 2
    // takes grpColor1. The deleted row belongs to group 1 but is silver, so deletion comes before
    // the group colour.
    void groupColoursAlternateAndDeletedRowsAreSilver() {
        hooksPtr->listOptions_.grpColor1 = 0x000000FF;  // red
        hooksPtr->listOptions_.grpColor2 = 0x00FF0000;  // blue
        TestList l;
        l.add(listRec(kEntryFile, "a", "/", 5, 0x20, 1));
        l.add(listRec(kEntryDeleted, "b", "/", 5, 0x20, 1));
        l.add(listRec(kEntryFile, "c", "/", 7, 0x20, 2));
        l.add(listRec(kEntryFile, "d", "/", 9, 0x20, 3));
        page->showFileList(l.list.get(), FuncKind::Same);
        QCOMPARE(background(*page, 0), QColor(Qt::blue));
        QCOMPARE(background(*page, 1), QColor(0xC0, 0xC0, 0xC0));
        QCOMPARE(background(*page, 2), QColor(Qt::red));
        QCOMPARE(background(*page, 3), QColor(Qt::blue));
        // Other lists keep the grid's colour; deleted rows are silver everywhere.
        page->showFileList(l.list.get(), FuncKind::DupSet);
        // An invalid colour means that the model names none and the grid paints its own.
        QVERIFY(!background(*page, 0).isValid());
        QCOMPARE(background(*page, 1), QColor(0xC0, 0xC0, 0xC0));
    }

    void deletedAndTextLineRowsCannotBeSelected() {
        // Text lines need the larger record size. The rows are 0 a file, 1 its text line, 2 a
        // deleted file and 3 another file, so only rows 0 and 3 may be selected.
        TestList l(kFoundTextRecSize);
        const auto file = listRec(kEntryFile, "n.txt", "/t/", 5);
        l.add(file);
        l.addLine(file, "12: found here", 0x000000FF);
        l.add(listRec(kEntryDeleted, "gone", "/t/", 5));
        l.add(listRec(kEntryFile, "m.txt", "/t/", 5));
        page->showFileList(l.list.get(), FuncKind::Text);
        page->show();
        // The clicks below are aimed at positions on the screen, which need a window that is
        // really laid out.
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto* view = page->grid();
        // Sends mouse events to the viewport, because visualRect gives positions in its
        // coordinates and it is the widget that receives clicks on cells.
        const auto click = [&](int row, Qt::KeyboardModifiers mod = Qt::NoModifier) {
            const QRect r = view->visualRect(page->model()->index(row, col(ListColumn::Folder)));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, mod, r.center());
        };
        click(0);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        click(2);  // deleted
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        // The old selection survives: a click on a row that cannot be selected does not clear it
        // either.
        QVERIFY(view->selectionModel()->isRowSelected(0, {}));
        click(1);  // text line
        QVERIFY(view->selectionModel()->isRowSelected(0, {}));
        click(3, Qt::ControlModifier);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
        QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("2"));
        // Ctrl+A and a Shift range over them take only the rows that can be
        // selected: the counter says what a Delete would act on.
        const auto heldRows = [&] {
            int n = 0;
            // Counts the rows inside the held ranges, not the rows reported as selected. Rows 0
            // and 3 held apart give 1 + 1 = 2; a single range from 0 to 3 would give 4 and reveal
            // that the rows between were taken along.
            for (const QItemSelectionRange& range : view->selectionModel()->selection()) n += range.height();
            return n;
        };
        click(0);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("2"));
        QCOMPARE(heldRows(), 2);
        // The file commands count through this object, so it has to agree with the counter on the
        // page.
        QCOMPARE(page->fileOps()->gridSelection().selectedCount(), 2);
        click(0);
        // The range from row 0 to row 3 crosses the text line and the deleted row, and again 2
        // rows are counted.
        click(3, Qt::ShiftModifier);
        QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("2"));
        // The text line spans the columns and shows its text in its colour.
        QCOMPARE(view->columnSpan(1, 2), 5);
        QCOMPARE(cell(*page, 1, 2), QStringLiteral("12: found here"));
        // The found line's default red, a shade darker than pure red so it reads on white.
        QCOMPARE(page->model()
                     ->data(page->model()->index(1, col(ListColumn::Name)), Qt::ForegroundRole)
                     .value<QColor>(),
                 QColor(0xC0, 0x00, 0x00));
    }

    void aRightClickOnlyMakesItsRowCurrent() {
        // The pop-up menu acts on the selection as it is: a right click on a
        // row outside it (to reach the menu) neither replaces nor extends it.
        TestList l;
        for (const char* n : {"a", "b", "c", "d"}) l.add(listRec(kEntryFile, n, "/t/", 5));
        page->showFileList(l.list.get(), FuncKind::Find);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto* view = page->grid();
        // Worked out anew for each click, so that a scrolled or resized grid does not leave a
        // stale position.
        const auto at = [&](int row) {
            return view->visualRect(page->model()->index(row, col(ListColumn::Folder))).center();
        };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at(1));
        QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
        // With the left button, Ctrl would toggle row 3 and Shift would extend the selection to
        // it; with the right button neither may happen.
        for (Qt::KeyboardModifiers mod : {Qt::KeyboardModifiers(Qt::NoModifier),
                                          Qt::KeyboardModifiers(Qt::ControlModifier),
                                          Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            QTest::mouseClick(view->viewport(), Qt::RightButton, mod, at(3));
            // A menu left open would take the next click for itself.
            page->popupMenu()->hide();
            // The current row moves to 3 while rows 0 and 1 stay selected: the two are kept apart.
            QCOMPARE(page->currentRow(), 3);
            QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
            QVERIFY(view->selectionModel()->isRowSelected(0, {}));
            QVERIFY(view->selectionModel()->isRowSelected(1, {}));
            QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("2"));
        }
    }

    // Repeated sorts by one column alternate between up and down, and prepareListPage makes the
    // next one go up again.
    void headerSortingTogglesAndResetsWhenThePageIsShown() {
        TestList l;
        for (const char* n : {"b", "c", "a"}) l.add(listRec(kEntryFile, n, "/", 1));
        page->showFileList(l.list.get(), FuncKind::Find);
        page->prepareListPage();
        QVERIFY(page->sortByColumn(col(ListColumn::Name)));
        QCOMPARE(names(*l.list), (std::vector<std::string>{"a", "b", "c"}));
        QCOMPARE(cell(*page, 0, 2), QStringLiteral("a"));
        QVERIFY(page->sortByColumn(col(ListColumn::Name)));
        QCOMPARE(names(*l.list), (std::vector<std::string>{"c", "b", "a"}));
        QCOMPARE(cell(*page, 0, 2), QStringLiteral("c"));
        // Only the direction is reset here; the list itself stays in the order c, b, a until the
        // next sort.
        page->prepareListPage();
        QCOMPARE(page->sortDirFlags()[0], 1);
        // A header click goes the same way.
        emit page->grid()->horizontalHeader()->sectionClicked(col(ListColumn::Name));
        QCOMPARE(names(*l.list), (std::vector<std::string>{"a", "b", "c"}));
        // Showing and preparing a list puts a hint into the status bar, as
        // countersAreLaidOutPerKind checks; by the end of this sort it is empty.
        QCOMPARE(hooksPtr->status, QString());
    }

    void cancellingASortLeavesTheListAsItWas() {
        // The sort runs off the GUI thread: while its first read is held, the
        // small window is up and the GUI thread keeps handling events; its
        // "&Cancel" stops the sort and the list keeps its order.
        TestList l;
        for (const char* n : {"b", "c", "a"}) l.add(listRec(kEntryFile, n, "/", 1));
        page->showFileList(l.list.get(), FuncKind::Find);
        page->prepareListPage();
        // Taken before the sort starts, because the hook below runs on whichever thread makes the
        // call and has to tell the two apart.
        const std::thread::id gui = std::this_thread::get_id();
        // Atomic, since the sorting thread and the GUI thread both use them without a lock.
        std::atomic<bool> release{false}, held{false};
        // The file layer calls the hook with the name of each operation. Returning 0 reports no
        // fault, so a read is delayed here but not made to fail.
        sys::setFaultHook([&](const char* call, std::size_t) {
            // Reads on the GUI thread pass at once: holding one of them would stop the very events
            // that are to release the sort.
            if (std::this_thread::get_id() != gui && std::strcmp(call, "read") == 0 && !release) {
                held = true;
                // The wait ends by itself after at least 10 seconds, longer than the 5 seconds the
                // timer below allows. A failing test therefore ends instead of hanging.
                for (int i = 0; i < 10000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return 0;
        });
        bool windowUp = false, windowLive = false;
        // Queued beforehand, because sortByColumn does not return until the sort is over. The
        // timer fires from the events handled inside that call.
        QTimer::singleShot(0, [&] {
            TfrmProgMini* w = page->sortWindow();
            windowUp = w != nullptr && w->isVisible() &&
                       w->caption() == QString::fromUtf8(std::string(messageText(Msg::SortingFoundFiles)).c_str());
            // On a timeout the macro leaves this function, so windowLive stays false and the check
            // after the sort fails.
            QTRY_VERIFY_WITH_TIMEOUT(held.load(), 5000);
            windowLive = true;  // the GUI thread ran this while the sort was held
            // Cancel comes before the release. The other way round, a sort of three entries could
            // be finished before the click counted.
            if (w) w->cancelButton()->click();
            release = true;
        });
        const bool sorted = page->sortByColumn(col(ListColumn::Name));
        // Removed before the first check: a failed QVERIFY returns at once, and the hook refers to
        // variables of this function.
        sys::setFaultHook(nullptr);
        QVERIFY(windowUp);
        QVERIFY(windowLive);
        QVERIFY(!sorted);
        // The small window lasts only as long as the sort.
        QVERIFY(page->sortWindow() == nullptr);
        QCOMPARE(names(*l.list), (std::vector<std::string>{"b", "c", "a"}));
        QCOMPARE(cell(*page, 0, 2), QStringLiteral("b"));
        // Cancelling is the user's choice and is not reported as an error.
        QVERIFY(hooksPtr->hostFake.texts("error").empty());
        // Not cancelled, the same click sorts.
        QVERIFY(page->sortByColumn(col(ListColumn::Name)));
        // Ascending, so the cancelled sort did not use up a change of direction.
        QCOMPARE(names(*l.list), (std::vector<std::string>{"a", "b", "c"}));
    }

    // In these lists the place of a row carries meaning: a sort would scatter the members of a
    // group or part a text line from its file. The refusal is a false return, without any change
    // to the list.
    void groupedListsAndTextLinesAreNeverSorted() {
        TestList l;
        for (const char* n : {"b", "a"}) l.add(listRec(kEntryFile, n, "/", 1, 0x20, 1));
        for (FuncKind k : {FuncKind::Same, FuncKind::DupSet}) {
            page->showFileList(l.list.get(), k);
            QVERIFY(!page->sortByColumn(col(ListColumn::Name)));
        }
        // The last argument says whether the list holds text lines. The same kind of list without
        // them can be sorted, as the next call shows.
        page->showFileList(l.list.get(), FuncKind::Text, true);
        QVERIFY(!page->sortByColumn(col(ListColumn::Name)));
        page->showFileList(l.list.get(), FuncKind::Text, false);
        QVERIFY(page->sortByColumn(col(ListColumn::Name)));
        QCOMPARE(names(*l.list), (std::vector<std::string>{"a", "b"}));
    }

    // The limit itself is still allowed: 3 entries are sorted without a question, 4 bring it up.
    void largeListsAskBeforeSorting() {
        hooksPtr->settings.sortWarningSize = 3;
        TestList l;
        for (const char* n : {"b", "c", "a"}) l.add(listRec(kEntryFile, n, "/", 1));
        page->showFileList(l.list.get(), FuncKind::Find);
        QVERIFY(page->sortByColumn(col(ListColumn::Name)));
        QVERIFY(hooksPtr->hostFake.texts("confirm").empty());
        l.add(listRec(kEntryFile, "0", "/", 1));
        // Shown again after the extra entry, so that the page works with the new count.
        page->showFileList(l.list.get(), FuncKind::Find);
        // The fake host gives this answer to the next question, here a no.
        hooksPtr->hostFake.confirmAnswers = {false};
        QVERIFY(!page->sortByColumn(col(ListColumn::Folder)));
        QCOMPARE(hooksPtr->hostFake.texts("confirm"),
                 (std::vector<std::string>{std::string(messageText(Msg::SortTakesLong))}));
        // The order is the one left by the first sort, with the new entry still at the end.
        QCOMPARE(names(*l.list), (std::vector<std::string>{"a", "b", "c", "0"}));
        hooksPtr->hostFake.confirmAnswers = {true};
        // The first sort by name went upwards, so without this reset the next one would go down.
        page->prepareListPage();
        QVERIFY(page->sortByColumn(col(ListColumn::Name)));
        QCOMPARE(names(*l.list), (std::vector<std::string>{"0", "a", "b", "c"}));
    }

    // The size runs from 6 to 15. From 14, plus leads to 15 and switches its button off; from 7,
    // minus leads to 6 and does the same on the other side; 8 to 9 leaves both on.
    void fontButtonsStopAtTheirLimits() {
        TestList l;
        l.add(listRec(kEntryFile, "a", "/", 1));
        page->showFileList(l.list.get(), FuncKind::Find);
        const struct {
            int start;
            bool plus;
            int want;
            bool plusEnabled, minusEnabled;
        } cases[] = {{14, true, 15, false, true},
                     {15, true, 15, false, true},
                     {7, false, 6, true, false},
                     {6, false, 6, true, false},
                     {8, true, 9, true, true}};
        for (const auto& c : cases) {
            hooksPtr->listOptions_.fontSize = c.start;
            // The size was written straight into the options; this call brings it to the grid and
            // to the state of the buttons.
            page->applyListOptions();
            // A press on an enabled button; at a limit the button is off and the operation does nothing.
            QToolButton* b = c.plus ? page->fontPlusButton() : page->fontMinusButton();
            // A click on a disabled button does nothing, so at a limit the operation is called
            // directly to test its own check.
            if (b->isEnabled())
                b->click();
            else
                c.plus ? page->fontPlus() : page->fontMinus();
            // The new size must reach both the stored option and the font in use.
            QCOMPARE(hooksPtr->listOptions_.fontSize, c.want);
            QCOMPARE(page->grid()->font().pointSize(), c.want);
            QCOMPARE(page->fontPlusButton()->isEnabled(), c.plusEnabled);
            QCOMPARE(page->fontMinusButton()->isEnabled(), c.minusEnabled);
        }
    }

    // Duplicate counters belong to Same and DupSet, the text counter to Text. One page is used for
    // all the kinds in turn, so a counter left over from the kind before would be noticed.
    void countersAreLaidOutPerKind() {
        TestList l;
        l.add(listRec(kEntryFile, "a", "/", 1));
        const struct {
            FuncKind kind;
            bool dup, text;
        } cases[] = {{FuncKind::Find, false, false},
                     {FuncKind::Same, true, false},
                     {FuncKind::Text, false, true},
                     {FuncKind::DupSet, true, false},
                     {FuncKind::FindLarge, false, false}};
        for (const auto& c : cases) {
            page->showFileList(l.list.get(), c.kind);
            page->prepareListPage();
            QCOMPARE(page->counterShown(ListCounter::DupGroups), c.dup);
            QCOMPARE(page->counterShown(ListCounter::DupFiles), c.dup);
            QCOMPARE(page->counterShown(ListCounter::DupSize), c.dup);
            QCOMPARE(page->counterShown(ListCounter::FoundText), c.text);
            // These two are expected for each of the five kinds.
            QVERIFY(page->counterShown(ListCounter::FoundFiles));
            QVERIFY(page->counterShown(ListCounter::DelSize));
            QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("0"));
            QCOMPARE(hooksPtr->status, QStringLiteral("-> Right-click into the list to see all options."));
        }
    }

    // The name gets 20 and the folder 40 per cent of the viewport, with fractions cut off: of 853
    // pixels that is 170 and 341.
    void fitColumnsUsesThePercentages() {
        TestList l;
        l.add(listRec(kEntryFile, "a", "/", 1));
        page->showFileList(l.list.get(), FuncKind::Find);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        page->fitColumns();
        // Read after the fit, so it is the width that remains for the columns in the final layout.
        const int avail = page->grid()->viewport()->width();
        QCOMPARE(page->grid()->columnWidth(col(ListColumn::Name)), static_cast<int>(avail / 100.0 * 20));
        QCOMPARE(page->grid()->columnWidth(col(ListColumn::Folder)), static_cast<int>(avail / 100.0 * 40));
        // The attributes column takes what columns 2 to 5 leave over, less 5 pixels. Pixels lost
        // by cutting fractions end up there, and the total stays 5 below the viewport's width.
        int sum = 0;
        for (int c = 2; c <= 5; ++c) sum += page->grid()->columnWidth(c);
        QCOMPARE(page->grid()->columnWidth(col(ListColumn::Attributes)), avail - sum - 5);
    }

    // The desktop fake writes down the paths it is given, so nothing is really opened.
    void openFolderAndPropertiesGoToTheDesktop() {
        TestList l;
        l.add(listRec(kEntryFile, "a.txt", "/d/", 1));
        l.add(archiveRec());
        l.add(listRec(kEntryFolder, "", "/d/sub/", 0, 0x10));
        l.add(listRec(kEntryDeleted, "gone", "/d/", 0));
        page->showFileList(l.list.get(), FuncKind::Find);
        // A file is opened by its path, an archive entry through its archive, and a folder goes to
        // the file manager. The deleted row and the row number -1 hand nothing on.
        for (int r = 0; r < 4; ++r) page->openEntry(r);
        page->openEntry(-1);
        auto& d = hooksPtr->desktopFake;
        QCOMPARE(d.opened, (std::vector<std::string>{"/d/a.txt", "/a/pack.zip"}));
        QCOMPARE(d.shownFolders, (std::vector<std::string>{"/d/sub/"}));
        page->openEntryFolder(0);
        QCOMPARE(d.shownFolders.back(), std::string("/d/"));
        page->showEntryProperties(0);
        // The folder's properties are asked for without the closing slash: "/d/sub/" becomes
        // "/d/sub".
        page->showEntryProperties(2);
        QCOMPARE(d.properties, (std::vector<std::string>{"/d/a.txt", "/d/sub"}));
        // With no program to open them, the status bar says so.
        QVERIFY(!hooksPtr->status.startsWith(QStringLiteral("No program")));
        // From here on the fake reports that no program took the path.
        d.opens = false;
        const struct {
            std::function<void()> act;
            const char* path;
        } refused[] = {{[&] { page->openEntry(0); }, "/d/a.txt"},
                       {[&] { page->openEntry(2); }, "/d/sub/"},
                       {[&] { page->openEntryFolder(0); }, "/d/"}};
        for (const auto& c : refused) {
            // Emptied before each step, so that a message from the step before cannot pass for
            // this one.
            hooksPtr->status.clear();
            c.act();
            QCOMPARE(hooksPtr->status, QStringLiteral("No program on this desktop opened %1.").arg(c.path));
        }
        // A path longer than the desktop's programs take is not handed to them.
        d.opens = true;
        TestList deep;
        // The folder alone has 5002 bytes, so opening its folder goes over the limit of 4,096 just
        // as opening the file does.
        deep.add(listRec(kEntryFile, "far.txt", "/" + std::string(5000, 'f') + "/", 1));
        page->showFileList(deep.list.get(), FuncKind::Find);
        // The fake keeps its earlier entries, so the check is that these counts do not grow.
        const std::size_t openedBefore = d.opened.size(), shownBefore = d.shownFolders.size();
        for (const auto& act : std::vector<std::function<void()>>{[&] { page->openEntry(0); },
                                                                  [&] { page->openEntryFolder(0); },
                                                                  [&] { page->showEntryProperties(0); }}) {
            hooksPtr->status.clear();
            act();
            QVERIFY(hooksPtr->status.contains(QStringLiteral("longer than 4,096 bytes")));
        }
        QCOMPARE(d.opened.size(), openedBefore);
        QCOMPARE(d.shownFolders.size(), shownBefore);
    }

    // Goes through the ways to choose a format. ".csv" and ".HTML" decide by themselves, ".htm" is
    // refused, and ".txt" leaves the choice of layout to the filter number.
    void saveByFilterAndExtension() {
        TestList l;
        // The comma in the name forces quotation marks in the comma formats. The groups 1 and 2
        // matter for the empty line further down.
        l.add(listRec(kEntryFile, "a,b.txt", "/x/", 1234567, 0x20, 1));
        l.add(listRec(kEntryFile, "c.txt", "/y/", 1234567, 0x20, 2));
        // Full sizes, so that the web page has to show all the digits with separators.
        hooksPtr->listOptions_.shortSizes = 0;
        page->showFileList(l.list.get(), FuncKind::Same);
        QTemporaryDir out;
        const QString htm = out.filePath(QStringLiteral("l.htm"));
        // Refused although filter 1 stands for a web page: no file is left behind and the user is
        // told.
        QVERIFY(!page->saveListAs(htm, 1));
        QVERIFY(!QFile::exists(htm));
        QCOMPARE(hooksPtr->hostFake.texts("error"), (std::vector<std::string>{"File not saved."}));

        // The extension decides, not the filter. A file for programs holds
        // exact byte counts and ISO 8601 times; the status bar says where it went.
        const QString csv = out.filePath(QStringLiteral("l.csv"));
        // Filter 1 would give a web page, but the name ends in ".csv" and the comma format is
        // written.
        QVERIFY(page->saveListAs(csv, 1));
        QCOMPARE(hooksPtr->hostFake.texts("message"), (std::vector<std::string>{"File saved."}));
        // The half in 45000.5 is half a day, so the time is noon and not left out as midnight.
        const QString iso = QString::fromStdString(isoDateText(45000.5));  // listRec's time
        // The first line repeats the grid's captions with their leading blanks. Sizes have no
        // separators, so that a program can read them as numbers.
        QCOMPARE(readAll(csv), QStringLiteral(" File, Folder,Size,Modified,Attrib.\r\n"
                                              "\"a,b.txt\",/x/,1234567,%1,a---\r\n"
                                              "c.txt,/y/,1234567,%1,a---\r\n")
                                   .arg(iso));
        QCOMPARE(hooksPtr->status, MainWindowHooks::savedFileText(csv));
        // A web page shows the list as the grid does.
        const QString html = out.filePath(QStringLiteral("l.HTML"));
        // The extension counts in capitals too, and filter 3, the text format, is passed over.
        QVERIFY(page->saveListAs(html, 3));
        QVERIFY(readAll(html).contains(QStringLiteral("<td>a,b.txt</td>")));
        QVERIFY(readAll(html).contains(QStringLiteral("1,234,567")));

        // The comma layout: one empty line between groups, no message.
        hooksPtr->hostFake.clear();
        const QString dup = out.filePath(QStringLiteral("dups.txt"));
        // Filter 2 picks the comma layout for a ".txt" name; its captions differ from those of the
        // ".csv" file above.
        QVERIFY(page->saveListAs(dup, 2));
        QVERIFY(hooksPtr->hostFake.calls().empty());
        const QStringList lines = readAll(dup).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5);  // header, group 1, empty, group 2, after the last CR LF
        QCOMPARE(lines[0], QStringLiteral("File,Folder,Size,Modified,Attributes"));
        QCOMPARE(lines[1], QStringLiteral("\"a,b.txt\",/x/,1234567,%1,a---").arg(iso));
        // The group number changes from 1 to 2 between the two entries, which puts the empty line
        // here.
        QCOMPARE(lines[2], QString());
        QVERIFY(lines[3].startsWith(QStringLiteral("c.txt,")));

        // Tab layout into a folder that does not exist: the reason is shown.
        QVERIFY(!page->saveListAs(out.filePath(QStringLiteral("no/such.txt")), 4));
        // Exactly one: the recorded calls were cleared before the comma layout was saved.
        QCOMPARE(hooksPtr->hostFake.texts("error").size(), std::size_t{1});
    }

    // Filters 1 to 4 stand for web page, comma, text and tab. Comma adds ".csv" and both text and
    // tab add ".txt", so the start of the file tells those two apart.
    void aNameWithoutExtensionTakesTheChosenType_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("starts");
        QTest::newRow("web page") << "list2" << 1 << "list2.html" << "<!DOCTYPE html>";
        QTest::newRow("comma") << "list4" << 2 << "list4.csv" << "File,Folder,Size";
        QTest::newRow("text") << "list5" << 3 << "list5.txt" << " File";
        QTest::newRow("tab") << "list6" << 4 << "list6.txt" << "File\tFolder";
        QTest::newRow("own extension wins") << "list7.csv" << 1 << "list7.csv" << " File, Folder";
        // The leading dot makes a hidden file and is not the start of an extension, so ".html" is
        // still added.
        QTest::newRow("hidden name") << ".list8" << 1 << ".list8.html" << "<!DOCTYPE html>";
    }
    void aNameWithoutExtensionTakesTheChosenType() {
        QFETCH(QString, name);
        QFETCH(int, filter);
        QFETCH(QString, written);
        QFETCH(QString, starts);
        TestList l;
        l.add(listRec(kEntryFile, "a.txt", "/x/", 12, 0x20, 1));
        page->showFileList(l.list.get(), FuncKind::Find);
        QTemporaryDir out;
        QVERIFY(page->saveListAs(out.filePath(name), filter));
        // No file may appear under the bare name as well. The row whose name has its own extension
        // is excepted, since there both names are the same.
        QVERIFY(!QFile::exists(out.filePath(name)) || name == written);
        QVERIFY2(readAll(out.filePath(written)).startsWith(starts), qPrintable(readAll(out.filePath(written))));
    }

    // 1000 entries are printed without a question; the 1001st brings it up.
    void printingAsksAboveAThousandEntriesAndPrintsPages() {
        TestList l(kFoundRecSize, 2000);
        for (int i = 0; i < 1000; ++i) l.add(listRec(kEntryFile, "f" + std::to_string(i), "/d/", i));
        page->showFileList(l.list.get(), FuncKind::Find);
        QVERIFY(page->confirmPrintSize());
        QVERIFY(hooksPtr->hostFake.texts("confirm").empty());
        l.add(listRec(kEntryFile, "last", "/d/", 1));
        page->showFileList(l.list.get(), FuncKind::Find);
        hooksPtr->hostFake.confirmAnswers = {false};
        QVERIFY(!page->confirmPrintSize());
        QCOMPARE(hooksPtr->hostFake.texts("confirm"), (std::vector<std::string>{kPrintManyQuestion}));

        QTemporaryDir out;
        // Writing a PDF needs no printer on the machine, and the coarse screen resolution keeps
        // the work small.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath(QStringLiteral("list.pdf")));
        // Called directly, past the question that was just answered with no. It returns the number
        // of pages, and 1001 rows need more than one.
        const int pages = page->printListTo(printer);
        QVERIFY(pages > 1);
        // The page sets the printer to landscape itself; the test left it alone.
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("list.pdf"))).size() > 1000);
    }
};

// Makes the application object, runs the private slots as tests and defines main, so this file
// builds a program of its own.
QTEST_MAIN(ListPageTest)
#include "list_page_test.moc"
