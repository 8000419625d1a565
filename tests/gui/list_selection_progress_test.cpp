// Selections over large lists: the walk runs off the GUI thread behind the
// small progress window (or, for "More Selections...", behind the dialog's
// "&STOP"); the window stays live, Cancel stops the walk, and the grid then
// shows what was selected so far: the rows before the stop are done, the rest
// untouched, a duplicate group never half done.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/platform/file.h"
#include "gui/filelist/file_ops_menu.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/filelist/found_files_view.h"
#include "gui/filelist/selections_dialog.h"
#include "gui/progress/prog_mini.h"
#include "list_fake_hooks.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::FakeHooks;
using pgr::test::listRec;
using pgr::test::TestList;

namespace {

QAction* action(FoundFilesPage& page, const char* name) {
    for (QAction* a : page.popupMenu()->actions())
        if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}

// Holds the first read of the list's spill file made off the GUI thread
// until released: the walk is then known to be under way and not finished.
class HoldSpillRead {
  public:
    HoldSpillRead() : gui_(std::this_thread::get_id()) {
        sys::setFaultHook([this](const char* call, std::size_t) {
            if (std::this_thread::get_id() != gui_ && std::strcmp(call, "pread") == 0 && !release) {
                held = true;
                for (int i = 0; i < 10000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return 0;
        });
    }
    ~HoldSpillRead() { sys::setFaultHook(nullptr); }
    std::atomic<bool> held{false}, release{false};

  private:
    std::thread::id gui_;
};

// The rows the grid shows selected, in row order.
std::vector<int> gridRows(FoundFilesPage& page) {
    std::vector<int> rows;
    for (int r = 0; r < page.model()->rowCount(); ++r)
        if (page.grid()->selectionModel()->isRowSelected(r, {})) rows.push_back(r);
    return rows;
}

bool isPrefix(const std::vector<int>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] != static_cast<int>(i)) return false;
    return true;
}

}  // namespace

class ListSelectionProgressTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<FakeHooks> hooks;
    std::unique_ptr<FoundFilesPage> page;

    // Files, the in-memory part of the list far smaller than the list.
    std::unique_ptr<TestList> plainList(int rows) {
        auto l = std::make_unique<TestList>(kFoundRecSize, 1000);
        for (int i = 0; i < rows; ++i) l->add(listRec(kEntryFile, "f" + std::to_string(i), "/d/", 1));
        return l;
    }

  private slots:
    void init() {
        hooks = std::make_unique<FakeHooks>();
        page = std::make_unique<FoundFilesPage>(*hooks);
    }
    void cleanup() {
        page->clearList();
        page.reset();
        hooks.reset();
    }

    void cancelledInvertKeepsWhatWasDoneThenARunToTheEnd() {
        const int n = 20000;
        auto l = plainList(n);
        page->showFileList(l->list.get(), FuncKind::Find);
        page->prepareListPage();
        bool windowUp = false, windowLive = false, frozen = false;
        QString status;
        {
            HoldSpillRead hold;
            QTimer::singleShot(0, [&] {
                TfrmProgMini* w = page->fileOps()->selectionWindow();
                windowUp = w != nullptr && w->isVisible() && w->caption() == QStringLiteral("Selecting Files:");
                status = hooks->status;
                frozen = page->model()->frozen();
                QTRY_VERIFY_WITH_TIMEOUT(hold.held.load(), 5000);
                windowLive = true;  // the GUI thread ran this while the walk was held
                if (w) w->cancelButton()->click();
                hold.release = true;
            });
            action(*page, "selInvert")->trigger();
        }
        QVERIFY(windowUp);
        QVERIFY(windowLive);
        QVERIFY(frozen);
        QCOMPARE(status, QStringLiteral("Selecting entries..."));
        QVERIFY(page->fileOps()->selectionWindow() == nullptr);
        QVERIFY(!page->model()->frozen());
        QVERIFY(hooks->status.isEmpty());
        // As far as it got: a first part of the rows inverted, the rest as they were.
        const std::vector<int> done = gridRows(*page);
        QVERIFY(isPrefix(done));
        QVERIFY(done.size() > 1000);
        QVERIFY(done.size() < static_cast<std::size_t>(n));
        QCOMPARE(page->counterText(ListCounter::SelFiles), QString::number(done.size()));

        // Not cancelled, the walk reaches the end: exactly the other rows.
        action(*page, "selInvert")->trigger();
        const std::vector<int> rest = gridRows(*page);
        QCOMPARE(rest.size(), n - done.size());
        QCOMPARE(rest.front(), static_cast<int>(done.size()));
        QCOMPARE(rest.back(), n - 1);
        QCOMPARE(page->counterText(ListCounter::SelFiles), QString::number(rest.size()));
    }

    void escapeCancelsTheGroupSelectionBetweenGroups() {
        // Groups of two, the second copy the newer: all but newest selects
        // the first row of each group. A cancelled run leaves whole groups.
        const int groups = 3000;
        TestList l(kFoundRecSize, 1000);
        for (int g = 0; g < groups; ++g)
            for (int k = 0; k < 2; ++k)
                l.add(listRec(kEntryFile, "f" + std::to_string(k), "/g" + std::to_string(g) + "/", 1, 0x20, g + 1,
                              45000.0 + k));
        page->showFileList(l.list.get(), FuncKind::Same);
        page->prepareListPage();
        bool windowUp = false;
        {
            HoldSpillRead hold;
            QTimer::singleShot(0, [&] {
                TfrmProgMini* w = page->fileOps()->selectionWindow();
                windowUp = w != nullptr && w->isVisible();
                QTRY_VERIFY_WITH_TIMEOUT(hold.held.load(), 5000);
                if (w) QTest::keyClick(w, Qt::Key_Escape);
                hold.release = true;
            });
            action(*page, "selGrpNew")->trigger();
        }
        QVERIFY(windowUp);
        const std::vector<int> rows = gridRows(*page);
        QVERIFY(!rows.empty());
        QVERIFY(rows.size() < static_cast<std::size_t>(groups));
        // Each group up to the stop: its older copy only; none after it.
        for (std::size_t i = 0; i < rows.size(); ++i) QCOMPARE(rows[i], static_cast<int>(2 * i));
        QCOMPARE(page->counterText(ListCounter::SelFiles), QString::number(rows.size()));

        // The same command run to the end selects one copy of every group.
        action(*page, "selGrpNew")->trigger();
        QCOMPARE(gridRows(*page).size(), static_cast<std::size_t>(groups));
    }

    void theGridKeepsShowingItsRowsDuringTheWalk() {
        // Reading a selection far down the list fills the model's pages with
        // other rows than those on screen; the grid must not go blank while
        // the walk keeps it from reading the list.
        const int n = 20000;
        auto l = plainList(n);
        page->resize(900, 500);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        page->showFileList(l->list.get(), FuncKind::Find);
        page->prepareListPage();
        RowSelection tail(n);
        for (int r = n - 700; r < n; ++r) tail.setSelected(r, true);
        page->fileOps()->setGridSelection(tail);
        QCoreApplication::processEvents();
        QString firstRow;
        {
            HoldSpillRead hold;
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY_WITH_TIMEOUT(hold.held.load(), 5000);
                firstRow = page->model()->data(page->model()->index(0, 2), Qt::DisplayRole).toString();
                page->fileOps()->selectionWindow()->cancelButton()->click();
                hold.release = true;
            });
            action(*page, "selInvert")->trigger();
        }
        QCOMPARE(firstRow, QStringLiteral("f0"));
    }

    void smallListsGoWithoutTheWindow() {
        // At most 10,000 rows (1,000 for groups) no window shows; the walk
        // still runs to the end.
        auto l = plainList(10000);
        page->showFileList(l->list.get(), FuncKind::Find);
        page->prepareListPage();
        bool windowSeen = false;
        QTimer::singleShot(0, [&] { windowSeen = page->fileOps()->selectionWindow() != nullptr; });
        action(*page, "selInvert")->trigger();
        QVERIFY(!windowSeen);
        QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("10000"));
    }

    void moreSelectionsStopKeepsWhatWasSelected() {
        const int n = 20000;
        auto l = plainList(n);
        page->showFileList(l->list.get(), FuncKind::Find);
        page->prepareListPage();
        bool stopShown = false, closeHidden = false;
        QString caption;
        QString selections;
        page->fileOps()->execDialog = [&](QDialog& d) {
            auto* s = qobject_cast<TfrmSelections*>(&d);
            if (!s) return 0;
            s->edFile()->setText(QStringLiteral("f*"));
            s->edPath()->clear();
            s->keepSelections()->setChecked(false);
            HoldSpillRead hold;
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY_WITH_TIMEOUT(hold.held.load(), 5000);
                stopShown = s->running() && s->selectButton()->text() == QStringLiteral("&STOP");
                auto* close = d.findChild<QPushButton*>(QStringLiteral("btnClose"));
                closeHidden = close && close->isHidden();
                s->selectButton()->click();
                hold.release = true;
            });
            s->applySelection();
            caption = s->selectButton()->text();
            selections = s->selectionsLabel()->text();
            return 0;
        };
        action(*page, "selMore")->trigger();
        QVERIFY(stopShown);
        QVERIFY(closeHidden);
        QCOMPARE(caption, QStringLiteral("&Select"));
        const std::vector<int> rows = gridRows(*page);
        QVERIFY(isPrefix(rows));
        QVERIFY(rows.size() > 1000);
        QVERIFY(rows.size() < static_cast<std::size_t>(n));
        QCOMPARE(selections, QString::number(rows.size()));
        QCOMPARE(page->counterText(ListCounter::SelFiles), QString::number(rows.size()));
        QVERIFY(!page->model()->frozen());
    }
};

QTEST_MAIN(ListSelectionProgressTest)
#include "list_selection_progress_test.moc"
