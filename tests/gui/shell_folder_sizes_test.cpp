// "Folder Sizes" on the Disks Overview page: the walk fills the tree and the
// map, a click in the map picks the folder in the tree and a double click
// zooms, Stop ends the walk, and a folder goes to the Trash or is deleted only
// after the question and only while it is the folder measured.
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <string_view>

#include "core/host/messages.h"
#include "core/platform/file.h"
#include "gui/pages/disks_page.h"
#include "gui/pages/folder_sizes_model.h"
#include "gui/pages/folder_sizes_view.h"
#include "gui/pages/treemap_view.h"
#include "gui/progress/prog_mini.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;
namespace fs = std::filesystem;

namespace {

// Missing parent folders are made first. The bytes are really written, because a file that was
// only resized could be left without allocated blocks, and the view counts allocated space. The
// file is closed when f goes out of scope, so its size is final on return.
void writeFile(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

// Moves a folder into a trash folder of the test's own.
class TrashDesktop : public pgr::test::RecordingDesktop {
  public:
    // This folder has to exist before the first move, since rename() does not create it; the
    // Fixture makes it.
    QString trash;
    std::vector<std::string> trashed;
    bool moveToTrash(const TrashItem& item, std::string& error) override {
        const std::string& p = item.path;
        std::error_code ec;
        // Only the last part of the path is kept, so tree/small becomes trash/small. A path ending
        // in a slash would have an empty filename(). The rename works because the tree and the
        // trash lie in the same temporary folder.
        fs::rename(p, trash.toStdString() + "/" + fs::path(p).filename().string(), ec);
        if (ec) error = ec.message();
        // The path is noted even when the move failed, so an empty list proves that the view never
        // got as far as asking the desktop.
        trashed.push_back(p);
        return !ec;
    }
};

// The order of the members matters. The view refers to the host and the desktop, so it is declared
// last and destroyed first, and the temporary folder outlives them all.
struct Fixture {
    QTemporaryDir dir;
    QString root;
    pgr::test::RecordingHost host;
    TrashDesktop desktop;
    TFolderSizesView view{host};
    Fixture() {
        // The measured tree is a subfolder, so the trash, and the snapshots of a later test, can
        // lie beside it without being counted.
        root = dir.path() + QStringLiteral("/tree");
        writeFile(root + "/big/a", 400000);
        writeFile(root + "/big/b", 200000);
        writeFile(root + "/big/inner/c", 100000);
        writeFile(root + "/small/d", 5000);
        // This file lies directly in the root and belongs to no subfolder, so it adds to the total
        // but gets no row in the tree.
        writeFile(root + "/e", 1000);
        desktop.trash = dir.path() + QStringLiteral("/trash");
        QDir().mkpath(desktop.trash);
        view.setDesktop(&desktop);
        view.resize(1000, 500);
        view.show();
    }
    // The spy is connected before start(). wait() runs the event loop and counts only signals that
    // arrive while it waits, so walkEnded has to come through the loop and not from within
    // start(). The result is false when ten seconds pass without it.
    bool walk() {
        QSignalSpy ended(&view, &TFolderSizesView::walkEnded);
        view.start(root.toStdString());
        return ended.wait(10000);
    }
    // Looks only at the folders directly below the root and gives null when none has the name. The
    // tree keeps ownership of the node returned.
    const FolderNode* child(const QString& name) const {
        for (const auto& c : view.rootNode()->children())
            if (c->name() == name.toStdString()) return c.get();
        return nullptr;
    }
    // Counts rows below the single top row, which is the folder measured. The number follows the
    // current sort order, so the same r can mean another folder after sort().
    QString row(int r, int column = TFolderSizesModel::colFolder) const {
        const QModelIndex top = view.model()->index(0, 0);
        return view.model()->index(r, column, top).data().toString();
    }
};

}  // namespace

class ShellFolderSizes : public QObject {
    Q_OBJECT
  private slots:
    void theWalkFillsTheTreeLargestFirst() {
        Fixture f;
        QVERIFY(f.walk());
        QVERIFY(!f.view.running());
        // A second walk without the view gives the figure to compare with. Allocated sizes depend
        // on the file system's blocks, so they cannot be written here as constants.
        TFolderSizes direct(f.root.toStdString(), FolderSizeOptions{});
        QVERIFY(direct.run());
        QCOMPARE(f.view.rootNode()->totals().allocated, direct.root()->totals().allocated);
        TFolderSizesModel& m = *f.view.model();
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(m.index(0, 0).data().toString(), f.root);
        // Two rows, big and small: the file e is not listed, and big/inner belongs one level
        // further down.
        QCOMPARE(m.rowCount(m.index(0, 0)), 2);
        QCOMPARE(f.row(0), QStringLiteral("big"));
        QCOMPARE(f.row(1), QStringLiteral("small"));
        const double share = m.index(0, TFolderSizesModel::colShare, m.index(0, 0)).data(TFolderSizesModel::kShareRole).toDouble();
        // big holds 700,000 of the 706,000 bytes written, about 0.99. The wide range leaves room
        // for rounding to whole blocks.
        QVERIFY(share > 0.9 && share < 1.0);
        // The count covers the whole subtree: a and b, and c from the folder inner.
        QCOMPARE(f.row(0, TFolderSizesModel::colFiles), QStringLiteral("3"));
        QVERIFY(f.view.caption()->text().contains(QStringLiteral("Folder Sizes of ")));
        QVERIFY(!f.view.caption()->text().contains(QStringLiteral("stopped")));
        // Sorted by name, small comes after big still; descending by name puts it first.
        m.sort(TFolderSizesModel::colFolder, Qt::DescendingOrder);
        QCOMPARE(f.row(0), QStringLiteral("small"));
        QVERIFY(f.view.progressWindow()->isHidden());
    }

    void theMapPicksAndZooms() {
        Fixture f;
        QVERIFY(f.walk());
        TTreemapView& map = *f.view.map();
        QCOMPARE(map.folder(), f.view.rootNode());
        const FolderNode* big = f.child(QStringLiteral("big"));
        QVERIFY(big);
        // The map also has cells for files and for nested folders, so the search asks for a folder
        // cell at depth 0, the level directly below the folder shown.
        const TTreemapView::Cell* cell = nullptr;
        for (const auto& c : map.cells())
            if (!c.isFile && c.folder == big && c.depth == 0) cell = &c;
        QVERIFY(cell);
        // Cell edges can be fractions of a pixel, so the map's rectangle is widened by one pixel
        // on each side before the test.
        QVERIFY(QRectF(map.rect()).adjusted(-1, -1, 1, 1).contains(cell->rect));
        // A point of big's own frame, not of its content.
        const QPoint inBig = QPoint(int(cell->rect.x() + cell->rect.width() / 2), int(cell->rect.y() + 5));
        QVERIFY(TTreemapView::cellText(*map.cellAt(inBig)).startsWith(f.root + "/big/"));
        QTest::mouseClick(&map, Qt::LeftButton, {}, inBig);
        QCOMPARE(f.view.selectedFolder(), big);
        QCOMPARE(map.folder(), f.view.rootNode());  // a click only picks
        // The point still lies in big's frame, because the single click before it did not change
        // what the map shows.
        QTest::mouseDClick(&map, Qt::LeftButton, {}, inBig);
        QCOMPARE(map.folder(), big);
        QCOMPARE(f.view.selectedFolder(), big);
        const QString shots = QStringLiteral(PGR_SCREENSHOT_DIR);
        // save() does not create folders, so the path is made first; mkpath() also succeeds when
        // it is already there.
        QDir().mkpath(shots);
        QVERIFY(f.view.grab().save(shots + QStringLiteral("/folder-sizes.png")));
        // The same in a dark palette: the map's shades follow it.
        map.setFolder(f.view.rootNode());
        // The palette is set on the view alone, so the rest of the application keeps its colours.
        // The picture gets its own name and does not overwrite the light one.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
        dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
        dark.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
        f.view.setPalette(dark);
        QVERIFY(f.view.grab().save(shots + QStringLiteral("/folder-sizes-dark.png")));
    }

    void stopEndsTheWalk() {
        Fixture f;
        // Two hundred more folders lengthen the walk, which makes it likely, though not certain,
        // that Stop arrives while it is still running.
        for (int i = 0; i < 200; ++i) writeFile(f.root + QStringLiteral("/many/%1/f").arg(i), 10);
        // Fixture::walk() cannot be used here, since it returns only after the walk has ended and
        // Stop has to be pressed before that.
        QSignalSpy ended(&f.view, &TFolderSizesView::walkEnded);
        f.view.start(f.root.toStdString());
        // No events are processed between start() and this check, so start() itself has to show
        // the window.
        QVERIFY(f.view.progressWindow()->isVisible());
        QCOMPARE(f.view.progressWindow()->cancelButton()->text(), QStringLiteral("&Stop"));
        f.view.progressWindow()->cancelButton()->click();
        QVERIFY(ended.wait(10000));
        QVERIFY(!f.view.running());
        QVERIFY(f.view.progressWindow()->isHidden());
        // Whatever was read is shown; the walk may have finished before the click.
        QVERIFY(f.view.rootNode() != nullptr);
    }

    // Goes through a refusal by the user, a refusal by the view and a move that works, all with
    // the node from the first walk.
    void aFolderGoesToTheTrashOnlyWhenAskedAndUnchanged() {
        Fixture f;
        QVERIFY(f.walk());
        const FolderNode* small = f.child(QStringLiteral("small"));
        // The host replies to questions from this list; false stands for No.
        f.host.answers = {false};
        QVERIFY(!f.view.trashFolder(small));
        QVERIFY(QFileInfo::exists(f.root + "/small/d"));
        QCOMPARE(f.host.questions.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(f.host.questions[0]).startsWith("Move the folder " + f.root + "/small to the Trash?"));
        // Replaced by another folder of the same name since it was measured: refused.
        QVERIFY(QDir(f.root).rename(QStringLiteral("small"), QStringLiteral("small-old")));
        // The old folder is renamed and not removed, so it still exists and the new one cannot be
        // given its identity on disk. Only the path is the same, and a check by path alone would
        // let the wrong folder go.
        QVERIFY(QDir(f.root).mkdir(QStringLiteral("small")));
        QVERIFY(!f.view.trashFolder(small));
        QCOMPARE(f.host.errors.size(), std::size_t{1});
        // The refusal has to come before the desktop is asked, or the new folder would already be
        // in the trash.
        QVERIFY(f.desktop.trashed.empty());
        QVERIFY(QDir(f.root).rmdir(QStringLiteral("small")));
        // The folder that was measured is back under its own name, so the same node is accepted
        // again below.
        QVERIFY(QDir(f.root).rename(QStringLiteral("small-old"), QStringLiteral("small")));
        // Yes: it goes, and the sizes are read again without it.
        QSignalSpy ended(&f.view, &TFolderSizesView::walkEnded);
        f.host.answers = {true};
        QVERIFY(f.view.trashFolder(small));
        QVERIFY(QFileInfo::exists(f.desktop.trash + "/small/d"));
        // trashFolder() starts the new walk itself, which is why the spy was made before the call.
        QVERIFY(ended.wait(10000));
        QCOMPARE(f.view.model()->rowCount(f.view.model()->index(0, 0)), 1);
        // The folder measured itself is never offered.
        QVERIFY(!f.view.trashFolder(f.view.rootNode()));
        QVERIFY(QFileInfo::exists(f.root));
    }

    void aFolderIsDeletedWholeAfterTheQuestion() {
        Fixture f;
        QVERIFY(f.walk());
        const FolderNode* big = f.child(QStringLiteral("big"));
        f.host.answers = {false};
        QVERIFY(!f.view.deleteFolder(big));
        // The deepest file is checked, because a delete that began before the answer could have
        // reached it first.
        QVERIFY(QFileInfo::exists(f.root + "/big/inner/c"));
        QSignalSpy ended(&f.view, &TFolderSizesView::walkEnded);
        f.host.answers = {true};
        QVERIFY(f.view.deleteFolder(big));
        // back() is the question asked the second time, the one answered with Yes.
        QVERIFY(QString::fromStdString(f.host.questions.back()).contains("cannot be restored"));
        // The files are gone as soon as deleteFolder() returns. Only the new sizes come later,
        // when the walk it started has ended.
        QVERIFY(!QFileInfo::exists(f.root + "/big"));
        QVERIFY(QFileInfo::exists(f.root + "/small/d"));
        QVERIFY(ended.wait(10000));
        QCOMPARE(f.row(0), QStringLiteral("small"));
    }

    // The hook holds up one removal while a timer in this thread presses Cancel. That works only
    // if the files are removed in another thread and deleteFolder() keeps processing events until
    // they are done.
    void aDeleteCancelledSaysWhatWentAndLeavesTheRest() {
        Fixture f;
        for (int i = 0; i < 40; ++i) writeFile(f.root + "/many/f" + QString::number(i), 10);
        QVERIFY(f.walk());
        const FolderNode* many = f.child(QStringLiteral("many"));
        QVERIFY(many);
        // The fifth file's removal waits until Cancel is pressed in the small
        // window, which shows while the tree goes.
        std::atomic<int> removals{0};
        // These flags are passed between the removing thread and this one, so they have to be
        // atomic.
        std::atomic<bool> waiting{false}, cancelled{false};
        // The name is compared first, so only unlinkat calls are counted. Returning 0 injects no
        // error: the held call then goes ahead and the fifth file is removed.
        sys::setFaultHook([&](const char* call, std::size_t) {
            if (std::string_view(call) == "unlinkat" && ++removals == 5) {
                waiting = true;
                // The wait is limited to about ten seconds, so if the window never appears the
                // test fails at the checks below and does not hang.
                for (int i = 0; i < 10000 && !cancelled; ++i) QThread::msleep(1);
            }
            return 0;
        });
        QString counterAtCancel;
        // deleteFolder() does not return until the delete is over, so Cancel has to be pressed
        // from a timer that fires meanwhile.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Nothing is pressed before the fifth removal is being held, and nothing is pressed
            // twice.
            if (!waiting || cancelled) return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* mini = qobject_cast<TfrmProgMini*>(w);
                    mini && mini->objectName() == QStringLiteral("deleteProgress") && mini->isVisible()) {
                    // The counter is brought up to date before it is read, so the text does not
                    // depend on when the window last refreshed itself.
                    mini->refresh();
                    counterAtCancel = mini->counterText();
                    mini->cancelButton()->click();
                    // Set only after the click. The hook lets the removal go on as soon as it sees
                    // this flag, so setting it earlier could let a sixth file go before the cancel
                    // had registered.
                    cancelled = true;
                }
        });
        poll.start(5);
        f.host.answers = {true};
        const bool gone = f.view.deleteFolder(many);
        // The hook captures local variables by reference, so it is taken out before any check
        // below can leave the function.
        sys::setFaultHook(nullptr);
        QVERIFY(cancelled);
        QVERIFY(!gone);
        // The fifth file was still held when the counter was read, so four were done.
        QCOMPARE(counterAtCancel, QStringLiteral("4"));
        // The held removal was completed after the cancel, so 5 of the 40 files are gone and 35
        // remain.
        QCOMPARE(QDir(f.root + "/many").entryList(QDir::Files).size(), 35);
        // A cancelled delete is reported as information and not as an error. No folder is counted,
        // because many still has files in it.
        QCOMPARE(f.host.infos.size(), std::size_t{1});
        const QString info = QString::fromStdString(f.host.infos.back());
        QVERIFY2(info.contains(QStringLiteral("was cancelled")) && info.contains(QStringLiteral("Deleted: 5 files")) &&
                     info.contains(QStringLiteral("and 0 folders")) && info.contains(QStringLiteral("still there")),
                 qPrintable(info));
        QVERIFY(f.host.errors.empty());
    }

    void aLaterWalkShowsTheChangeSinceTheLast() {
        Fixture f;
        const QString snaps = f.dir.path() + QStringLiteral("/snapshots/");
        // The function passed along gives the number of snapshots to keep, which the end of this
        // test relies on.
        f.view.setSnapshots(snaps.toStdString(), [] { return 5; });
        std::int64_t now = 1'800'000'000;
        // The view reads the time through this function. It refers to now, so adding to now moves
        // the view's clock without waiting.
        f.view.clock = [&now] { return now; };
        QVERIFY(f.walk());
        QCOMPARE(f.view.compareBox()->count(), 1);  // "(none)": nothing earlier
        QVERIFY(!f.view.compareBox()->isEnabled());
        // Three kinds of change for the next walk to tell apart: a folder that grew, one that is
        // new and one that is gone.
        writeFile(f.root + "/small/grown", 64000);
        writeFile(f.root + "/fresh/f", 9000);
        QVERIFY(QDir(f.root + "/big/inner").removeRecursively());
        now += 86400;
        QVERIFY(f.walk());
        QCOMPARE(f.view.compareBox()->count(), 2);
        // Without being asked, the second walk compares with the snapshot of the first: entry 0 is
        // "(none)" and entry 1 the earlier walk.
        QCOMPARE(f.view.compareBox()->currentIndex(), 1);
        TFolderSizesModel& m = *f.view.model();
        // The date is computed and not written out, because the day shown depends on the local
        // time zone.
        const QString since = QDateTime::fromSecsSinceEpoch(1'800'000'000).toString(QStringLiteral("d MMM"));
        QCOMPARE(m.headerData(TFolderSizesModel::colChange, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Change since ") + since);
        const QModelIndex top = m.index(0, 0);
        QString fresh, small;
        QModelIndex big;
        // The rows are found by name, since their order is not what is tested here. The index kept
        // for big is used before the next sort(), which may move rows.
        for (int r = 0; r < m.rowCount(top); ++r) {
            const QString name = m.index(r, 0, top).data().toString();
            const QString change = m.index(r, TFolderSizesModel::colChange, top).data().toString();
            if (name == QStringLiteral("fresh")) fresh = change;
            if (name == QStringLiteral("small")) small = change;
            if (name == QStringLiteral("big")) big = m.index(r, 0, top);
        }
        QVERIFY2(fresh.startsWith(QStringLiteral("new since ") + since + QStringLiteral(" (+")), qPrintable(fresh));
        // Only the sign and the date are compared, as the amount depends on the file system's
        // block size.
        QVERIFY2(small.startsWith(QStringLiteral("+")) && small.endsWith(QStringLiteral(" since ") + since),
                 qPrintable(small));
        // The folder that went is shown where it was, greyed, with no folder behind it.
        QVERIFY(big.isValid());
        // Children may be loaded only on demand, as when a user expands the row, so they are
        // fetched before the rows are counted.
        if (m.canFetchMore(big)) m.fetchMore(big);
        bool sawGone = false;
        for (int r = 0; r < m.rowCount(big); ++r)
            if (m.index(r, 0, big).data().toString() == QStringLiteral("inner")) {
                sawGone = true;
                // Such a row has no node, so code that calls nodeOf() has to be ready for null.
                QCOMPARE(m.nodeOf(m.index(r, 0, big)), nullptr);
                QVERIFY(m.index(r, TFolderSizesModel::colChange, big).data().toString().startsWith(
                    QStringLiteral("gone since ") + since + QStringLiteral(" (-")));
            }
        // The checks inside the loop run only if the row is found; without this one, a missing row
        // would pass unnoticed.
        QVERIFY(sawGone);
        // Sorted by the change, largest growth first: small (64,000 bytes) before fresh.
        m.sort(TFolderSizesModel::colChange, Qt::DescendingOrder);
        QCOMPARE(f.row(0), QStringLiteral("small"));
        // "(none)" takes the column away again.
        f.view.compareWith(0);
        QCOMPARE(f.view.model()->index(0, TFolderSizesModel::colChange, f.view.model()->index(0, 0)).data(), QVariant());
        // Only the newest 5 of the folder stay.
        for (int i = 0; i < 6; ++i) {
            // Each walk gets a time of its own, a minute after the one before.
            now += 60;
            QVERIFY(f.walk());
        }
        // Two walks above and six in the loop make eight, of which five snapshots are left.
        QCOMPARE(listSnapshots(snaps.toStdString(), f.view.rootNode()->path()).size(), std::size_t{5});
    }

    void theDisksPageButtonsCheckWhatTheyAreGiven() {
        pgr::test::Shell s;
        TpgDisks* page = s.win->pgDisks();
        // With the rows removed no drive can be selected, whatever drives the machine running the
        // test has.
        pgr::test::child<QTableWidget>(page, "gridDrives")->setRowCount(0);
        pgr::test::child<QPushButton>(page, "btnDriveSizes")->click();
        QCOMPARE(s.host.errors, std::vector<std::string>{std::string(messageText(Msg::SelectDriveOrFolder))});
        // The lists are compared whole, so the error of the previous step has to be cleared first.
        s.host.clear();
        page->setLargeFolder(QStringLiteral("/no/such/folder"));
        pgr::test::child<QPushButton>(page, "btnFolderSizes")->click();
        QCOMPARE(s.host.errors, std::vector<std::string>{std::string(messageText(Msg::FoldersNotAccessible))});
        s.host.clear();
        QTemporaryDir d;
        writeFile(d.path() + "/x/y", 100);
        page->setLargeFolder(d.path());
        auto* sizes = pgr::test::child<TFolderSizesView>(page, "folderSizes");
        QSignalSpy ended(sizes, &TFolderSizesView::walkEnded);
        pgr::test::child<QPushButton>(page, "btnFolderSizes")->click();
        QVERIFY(ended.wait(10000));
        QVERIFY(s.host.errors.empty());
        // The folder was given without a slash at the end, and the walk's root carries one.
        QCOMPARE(QString::fromStdString(sizes->rootNode()->path()), d.path() + "/");
    }
};

QTEST_MAIN(ShellFolderSizes)
#include "shell_folder_sizes_test.moc"
