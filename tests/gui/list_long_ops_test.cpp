// The delete and copy dialogs run their loops off the GUI thread: while a
// file is at work the dialog still handles events, its Cancel stops the run,
// and the files on disk are as the run left them (the files after the one at
// work untouched, no partial copy in the target).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/platform/file.h"
#include "fake_host.h"
#include "file_list_fixture.h"
#include "gui/filelist/copy_dialog.h"
#include "gui/filelist/delete_dialog.h"
#include "temp_dir.h"

using namespace pgr;
using namespace pgr::gui;

namespace {

using pgr::test::exists;

// Looks into subfolders too and lists them by name, so a left-over temporary file or an empty
// folder would also show up.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// Until release, holds the first call off the GUI thread that it is told of.
struct Hold {
    // The thread that creates the Hold counts as the GUI thread, so it has to be created in the
    // test method itself.
    std::thread::id gui = std::this_thread::get_id();
    // Atomic, because the worker thread and the GUI thread both read and write them while the run
    // goes on.
    std::atomic<bool> held{false}, release{false}, offGuiThread{false};
    void at() {
        // Calls on the GUI thread must never wait here, as that is the thread that sets release.
        // After the release all calls pass straight through.
        if (std::this_thread::get_id() == gui || release) return;
        offGuiThread = true;
        held = true;
        // Gives up after 10000 sleeps of a millisecond, at least 10 seconds. That is longer than
        // the 5 seconds the tests wait for held, so a failing test ends instead of hanging.
        for (int i = 0; i < 10000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

}  // namespace

// The two Cancel tests share one pattern: a zero timer is queued, then the dialog's run is started
// by a call that returns only when the run is over. The timer can fire only if that call handles
// events, and it then finds the worker waiting in Hold.
class ListLongOpsTest : public QObject {
    Q_OBJECT

  private slots:
    void deleteRunsOffTheGuiThreadAndCancelStopsIt() {
        test::TempDir dir, spill;
        test::FileList list(spill.path());
        std::vector<std::int64_t> rows;
        for (const char* n : {"a", "b", "c", "d"}) {
            dir.writeFile(n, n);
            rows.push_back(list.addFile(dir.at(n)));
        }
        test::FakeHost host;
        Hold hold;
        int trashed = 0;
        // Removes the file for real after the wait, so the result is true only if the file is
        // gone. The count shows how many files the run got to.
        auto trash = [&](const std::string& p, std::string&) {
            ++trashed;
            hold.at();
            return ::unlink(p.c_str()) == 0;
        };
        TfrmDelFIles d(list.store(), rows, false, host, trash);
        auto* cancel = d.findChild<QPushButton*>(QStringLiteral("btnCancel"));
        auto* btnDelete = d.findChild<QPushButton*>(QStringLiteral("btnDelete"));
        bool live = false, deleteDisabled = false;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(hold.held.load(), 5000);
            live = true;  // this ran on the GUI thread while the first file was at work
            deleteDisabled = !btnDelete->isEnabled();
            // Cancel is clicked before the worker is released. The other way round, the worker
            // could go on to "b" before the click arrived.
            cancel->click();
            hold.release = true;
        });
        d.btnDeleteClick();
        QVERIFY(hold.offGuiThread);
        QVERIFY(live);
        QVERIFY(deleteDisabled);
        QVERIFY(btnDelete->isEnabled());
        // The file at work when Cancel came is still finished, so one was deleted and three are
        // left.
        QCOMPARE(trashed, 1);
        QVERIFY(!exists(dir.at("a")));
        for (const char* n : {"b", "c", "d"}) QVERIFY(exists(dir.at(n)));
        QCOMPARE(d.deleter().dialogCount(), 1);
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("labelDeleted"))->text(), QStringLiteral("1"));
        QCOMPARE(host.texts("info"), std::vector<std::string>{"Deleted files: 1"});
        QCOMPARE(list.kindAt(rows[0]), kEntryDeleted);
        // Only the row of the deleted file changes its kind; the rows the run did not reach stay
        // usable.
        QCOMPARE(list.kindAt(rows[1]), kEntryFile);
    }

    // "11 selected, 6 inside archives: 5 will be deleted." before Delete; the
    // dialog closes once the run has left nothing to delete; with nothing a
    // run could delete, Delete cannot be pressed.
    void deleteCountsTheSelectionAndClosesOnceDone() {
        test::TempDir dir, spill;
        test::FileList list(spill.path());
        std::vector<std::int64_t> rows, entries;
        dir.writeFile("pack.zip", "zip");
        for (int i = 0; i < 11; ++i) {
            // The even numbers 0, 2, 4, 6, 8 and 10 become six archive entries, and the odd ones
            // 1, 3, 5, 7 and 9 become five real files, so 11 - 6 = 5 can be deleted.
            if (i % 2 == 0 && entries.size() < 6) {
                TFoundFileRec r = test::recordOf(dir.at("pack.zip"));
                r.entryKind = kEntryArchive;
                entries.push_back(list.add(r));
                rows.push_back(entries.back());
            } else {
                const std::string n = "f" + std::to_string(i);
                dir.writeFile(n, n);
                rows.push_back(list.addFile(dir.at(n)));
            }
        }
        test::FakeHost host;
        // Refuses every file. With the Trash box unticked below, the files have to be deleted
        // without it.
        auto trash = [](const TrashItem&, std::string&) { return false; };
        {
            TfrmDelFIles d(list.store(), rows, false, host, trash);
            QCOMPARE(d.findChild<QLabel*>(QStringLiteral("lWillDelete"))->text(),
                     QStringLiteral("11 selected, 6 inside archives: 5 will be deleted."));
            d.findChild<QCheckBox*>(QStringLiteral("cbRecycle"))->setChecked(false);
            d.show();
            // The click runs the whole deletion before it returns, so the dialog's state can be
            // checked on the next line.
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnDelete")), Qt::LeftButton);
            QVERIFY(!d.isVisible());
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        for (const std::int64_t r : rows)
            QCOMPARE(list.kindAt(r), std::find(entries.begin(), entries.end(), r) != entries.end()
                                         ? kEntryArchive
                                         : kEntryDeleted);
        // Six selected rows carry the path of this archive, yet deleting must leave the archive
        // itself alone.
        QVERIFY(exists(dir.at("pack.zip")));
        // The same rows again: 6 archive entries and 5 deleted files make up all 11, so nothing is
        // left and the button is disabled.
        TfrmDelFIles again(list.store(), rows, false, host, trash);
        QCOMPARE(again.findChild<QLabel*>(QStringLiteral("lWillDelete"))->text(),
                 QStringLiteral("11 selected, 6 inside archives, 5 deleted already: none will be deleted."));
        QVERIFY(!again.findChild<QPushButton*>(QStringLiteral("btnDelete"))->isEnabled());
    }

    void copyRunsOffTheGuiThreadAndCancelLeavesNoPartialFile() {
        test::TempDir dir, spill, target, temp;
        test::FileList list(spill.path());
        std::vector<std::int64_t> rows;
        const std::string data(3 << 20, 'z');  // more than one read
        for (const char* n : {"one.bin", "two.bin"}) {
            dir.writeFile(n, data);
            rows.push_back(list.addFile(dir.at(n)));
        }
        test::FakeHost host;
        Hold hold;
        // Used here just to pause: the first read off the GUI thread waits in Hold, and the hook
        // returns 0 for every call.
        sys::setFaultHook([&](const char* call, std::size_t) {
            if (std::strcmp(call, "read") == 0) hold.at();
            return 0;
        });
        TfrmCopyFiles d(true, list.store(), rows, host, nullptr, temp.path(), NumberSeparators{});
        d.targetBox()->setEditText(QString::fromStdString(target.path()));
        d.findChild<QCheckBox*>(QStringLiteral("cbKeepFolders"))->setChecked(false);
        bool live = false;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(hold.held.load(), 5000);
            live = true;
            d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
            hold.release = true;
        });
        d.copyFiles();
        // The hook refers to hold, a local of this test, so it must be taken out before the test
        // returns.
        sys::setFaultHook(nullptr);
        QVERIFY(hold.offGuiThread);
        QVERIFY(live);
        QVERIFY2(namesIn(target.path()).empty(), "no copy, whole or partial, is left");
        QCOMPARE(dir.readFile("one.bin"), data);
        QCOMPARE(dir.readFile("two.bin"), data);
        // Both count as not copied: the one Cancel interrupted and the one after it.
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("labelNotCopied"))->text(), QStringLiteral("2"));
    }
};

QTEST_MAIN(ListLongOpsTest)
#include "list_long_ops_test.moc"
