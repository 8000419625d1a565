// The "Disks Overview" page from a fixture drive list: what the grid shows,
// the filters, the red "Free" cell, numeric sorting, the used-share bar, and
// the largest-files search with its checks.
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include "core/host/messages.h"
#include "gui/pages/disks_page.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

namespace {

// The page counts its GB the same way: 900 * kGiB is expected to read "900.00 GB".
constexpr std::int64_t kGiB = 1073741824;

// Only what the tests vary; fixtureDrives() derives the other fields or gives them fixed values.
struct FixtureDrive {
    const char* name;
    std::uint8_t type;
    std::int64_t total, free;
};

// Builds a list the caller owns, with the drives in the order given; each drive is moved into the
// list.
std::unique_ptr<TDriveList> fixtureDrives(std::initializer_list<FixtureDrive> drives) {
    auto list = std::make_unique<TDriveList>();
    for (const FixtureDrive& f : drives) {
        auto d = std::make_unique<TmyDrive>();
        d->driveName = f.name;
        // The root path ends in exactly one slash: "/data" becomes "/data/", while "/" stays as it
        // is.
        d->rootPath = std::string(f.name) + (std::string(f.name) == "/" ? "" : "/");
        d->driveType = f.type;
        d->driveTypeText = std::string(driveTypeText(f.type));
        d->volumeInfoOk = true;
        d->fileSystem = f.type == kDriveCdRom ? "iso9660" : "ext4";
        d->serialText = "1A2B:3C4D";
        // The last digit is the drive's place in the list, counted before it is added, so "/data",
        // the second drive of machine(), ends in 1. The tests rely on that, and on fewer than
        // eleven drives to keep the usual length.
        d->uuid = "1a2b3c4d-0000-4000-8000-00000000000" + std::to_string(list->getCount());
        d->totalBytes = f.total;
        d->freeBytes = f.free;
        d->label = std::string("label of ") + f.name;
        d->displayName = d->label + " (" + f.name + ")";
        list->add(std::move(d));
    }
    return list;
}

// The drives of every test: a system disk, a nearly full data disk, a USB
// stick, a network share and a DVD.
std::unique_ptr<TDriveList> machine() {
    // The order matters: the filter tests expect the unsorted grid in this order, and the UUID of
    // "/data" follows from its place.
    return fixtureDrives({
        {"/", kDriveFixed, 1000 * kGiB, 110 * kGiB},           // 11 % free
        {"/data", kDriveFixed, 900 * kGiB, 81 * kGiB},         // 9 % free
        {"/media/u/USB", kDriveRemovable, 16 * kGiB, 8 * kGiB},
        {"/mnt/nas", kDriveNetwork, 4000 * kGiB, 1000 * kGiB},
        {"/media/u/DVD", kDriveCdRom, 4 * kGiB, 0},
    });
}

// The window and page of one test, with shortcuts to their widgets. The shell must stay the first
// member, because page and grid are looked up in its window while the members are initialised in
// order.
struct DisksView {
    pgr::test::Shell s;
    TpgDisks* page;
    std::vector<std::pair<QString, int>> largest;
    QTableWidget* grid;
    DisksView() : page(s.win->pgDisks()), grid(pgr::test::child<QTableWidget>(page, "gridDrives")) {
        // Set before any refresh, so the drives of the machine running the tests never reach the
        // grid. A source hands over its list, so each call builds a new one.
        page->setDriveSource([] { return machine(); });
        QObject::connect(s.win.get(), &TfrmMain::searchRequested,
                         [this](AppState st, bool, const TSearchLists&) {
                             // The signal serves other searches as well, so the state is checked;
                             // the count is read at the moment of the signal, as a receiver would
                             // see it.
                             if (st == AppState::LargestFiles)
                                 largest.emplace_back(QString(), s.ctx->largeCount);
                         });
    }
    // Starts a refresh and waits until the grid is filled; false after five seconds without a
    // signal. wait() sees only signals that come after it is called, so drivesRefreshed has to
    // arrive through the event loop and not inside refreshDrives().
    bool refresh() {
        QSignalSpy spy(page, &TpgDisks::drivesRefreshed);
        page->refreshDrives();
        return spy.wait(5000);
    }
    // The cell texts from top to bottom as the grid stands now, after filters and sorting.
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r) out << grid->item(r, c)->text();
        return out;
    }
    QCheckBox* box(const char* name) const { return pgr::test::child<QCheckBox>(page, name); }
    QTimer* refreshTimer() const { return pgr::test::child<QTimer>(page, "timerRefreshDiskOverview"); }
    QSpinBox* count() const { return pgr::test::child<QSpinBox>(page, "spinLarge"); }
    // Gives -1 for a drive the filters hide. Sorting moves rows, so look the row up again after
    // it.
    int rowOf(const QString& drive) const { return static_cast<int>(column(TpgDisks::colDrive).indexOf(drive)); }
};

}  // namespace

// Each test builds its own DisksView, so rows, filters and recorded requests do not pass from one
// to the next.
class ShellDisks : public QObject {
    Q_OBJECT
  private slots:
    void theGridShowsEveryColumn() {
        DisksView v;
        QVERIFY(v.refresh());
        const int r = v.rowOf(QStringLiteral("/data"));
        QVERIFY(r >= 0);
        QTableWidget* g = v.grid;
        QCOMPARE(g->item(r, TpgDisks::colType)->text(), QStringLiteral("fixed"));
        QCOMPARE(g->item(r, TpgDisks::colCapacity)->text(), QStringLiteral("900.00 GB"));
        QCOMPARE(g->item(r, TpgDisks::colFreeGb)->text(), QStringLiteral("81.00 GB"));
        QCOMPARE(g->item(r, TpgDisks::colFileSystem)->text(), QStringLiteral("ext4"));
        QCOMPARE(g->item(r, TpgDisks::colLabel)->text(), QStringLiteral("label of /data"));
        // The file system's own label and UUID, not the mount point or a made-up serial.
        QCOMPARE(g->item(r, TpgDisks::colSerial)->text(), QStringLiteral("1a2b3c4d-0000-4000-8000-000000000001"));
        // 900 - 81 = 819 GB used, and 819 / 900 is 91 %.
        QCOMPARE(g->item(r, TpgDisks::colUsed)->text(), QStringLiteral("91 %"));
        QVERIFY(g->isColumnHidden(TpgDisks::colTotal));
        QVERIFY(g->isColumnHidden(TpgDisks::colFree));
        QCOMPARE(g->horizontalHeaderItem(TpgDisks::colDrive)->text(), QStringLiteral("Drive"));
        QCOMPARE(g->horizontalHeaderItem(TpgDisks::colSerial)->text(), QStringLiteral("Volume Serial"));
        // The Drive column is as wide as its widest mount point.
        QVERIFY(g->columnWidth(TpgDisks::colDrive) >=
                g->fontMetrics().horizontalAdvance(QStringLiteral("/media/u/USB")));
    }

    void filtersHideDrives_data() {
        QTest::addColumn<bool>("ignoreCd");
        QTest::addColumn<bool>("hardDisksOnly");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("defaults") << true << false
                                  << QStringList{"/", "/data", "/media/u/USB", "/mnt/nas"};
        QTest::newRow("with CD/DVD") << false << false
                                     << QStringList{"/", "/data", "/media/u/USB", "/mnt/nas", "/media/u/DVD"};
        QTest::newRow("hard disks") << true << true << QStringList{"/", "/data"};
        // Allowing discs does not bring the DVD back, since it is no hard disk; the USB stick and
        // the network share are left out for the same reason.
        QTest::newRow("hard disks, CD allowed") << false << true << QStringList{"/", "/data"};
    }
    void filtersHideDrives() {
        QFETCH(bool, ignoreCd);
        QFETCH(bool, hardDisksOnly);
        QFETCH(QStringList, shown);
        DisksView v;
        QVERIFY(v.box("cbIgnoreCD")->isChecked());  // the default
        QVERIFY(!v.box("cbInternal")->isChecked());
        QVERIFY(v.refresh());
        // A click on a box shows its effect at once.
        if (v.box("cbIgnoreCD")->isChecked() != ignoreCd) v.box("cbIgnoreCD")->click();
        // click() toggles, so a box is clicked only if it is not yet in the wanted state. The grid
        // is read right afterwards, with no wait for another refresh.
        if (v.box("cbInternal")->isChecked() != hardDisksOnly) v.box("cbInternal")->click();
        QCOMPARE(v.column(TpgDisks::colDrive), shown);
        // The label turns bold while this filter hides drives, and back when it is off.
        QCOMPARE(v.box("cbInternal")->font().bold(), hardDisksOnly);
    }

    void freeCellIsRedBelowTenPercent() {
        DisksView v;
        v.box("cbIgnoreCD")->click();  // the DVD too
        QVERIFY(v.refresh());
        // Below ten percent is red: "/data" has 9 % free, "/" has 11 % and the stick 50 %. The DVD
        // has nothing free and still stays plain, so the share alone does not decide.
        const struct {
            const char* drive;
            bool red;
        } cases[] = {{"/data", true}, {"/", false}, {"/media/u/USB", false}, {"/media/u/DVD", false}};
        for (const auto& c : cases) {
            const int r = v.rowOf(QString::fromLatin1(c.drive));
            QVERIFY2(r >= 0, c.drive);
            QVERIFY2(v.page->freeCellRed(r) == c.red, c.drive);
        }
    }

    void capacityAndFreeSortAsNumbers() {
        DisksView v;
        QVERIFY(v.refresh());
        QHeaderView* h = v.grid->horizontalHeader();
        emit h->sectionClicked(TpgDisks::colCapacity);  // descending first: the direction toggles
        // Now ascending. As text, "1000.00 GB" would come before "16.00 GB".
        emit h->sectionClicked(TpgDisks::colCapacity);
        QCOMPARE(v.column(TpgDisks::colCapacity),
                 (QStringList{"16.00 GB", "900.00 GB", "1000.00 GB", "4000.00 GB"}));
        // Again descending; as text, "81.00 GB" would come first and "1000.00 GB" last.
        emit h->sectionClicked(TpgDisks::colFreeGb);
        QCOMPARE(v.column(TpgDisks::colFreeGb),
                 (QStringList{"1000.00 GB", "110.00 GB", "81.00 GB", "8.00 GB"}));
        // The fourth click in a row sorts upwards. The direction alternates over all the clicks,
        // even when the column changes, so a click added above would turn the order expected here.
        emit h->sectionClicked(TpgDisks::colDrive);
        QCOMPARE(v.column(TpgDisks::colDrive), (QStringList{"/", "/data", "/media/u/USB", "/mnt/nas"}));
    }

    void doubleClickOpensTheDrive() {
        DisksView v;
        QVERIFY(v.refresh());
        const int r = v.rowOf(QStringLiteral("/mnt/nas"));
        // The click falls on the Type cell, yet the drive of that row is opened, by its mount
        // point and without the closing slash of rootPath.
        emit v.grid->cellDoubleClicked(r, TpgDisks::colType);
        QCOMPARE(v.s.desktop.shown, std::vector<std::string>{"/mnt/nas"});
    }

    void propertiesWithoutAFileManagerShowTheDrivesFigures() {
        DisksView v;
        QVERIFY(v.refresh());
        std::vector<std::string> asked;
        // The return value says whether the properties were shown; on false the page puts its own
        // figures into an information message.
        v.page->setPropertiesShower([&asked](const std::string& p) {
            asked.push_back(p);
            return false;  // no file manager answers
        });
        v.page->drivePropertiesOfRow(v.rowOf(QStringLiteral("/data")));
        QCOMPARE(asked, std::vector<std::string>{"/data"});
        QCOMPARE(v.s.host.infos.size(), std::size_t{1});
        const QString text = QString::fromStdString(v.s.host.infos[0]);
        // Unlike the grid, which shows the UUID in its serial column, this text gives both the
        // serial and the UUID.
        for (const char* part : {"Drive: /data", "Type: fixed", "File system: ext4", "Capacity: 900.00 GB",
                                 "Free: 81.00 GB", "Used: 91 %", "Volume Serial: 1A2B:3C4D",
                                 "UUID: 1a2b3c4d-0000-4000-8000-000000000001"})
            QVERIFY2(text.contains(QString::fromLatin1(part)), qPrintable(text));
        v.page->setPropertiesShower([](const std::string&) { return true; });
        v.page->drivePropertiesOfRow(0);
        v.page->drivePropertiesOfRow(-1);  // no row: nothing
        // Still the one message from before: a shower that returns true needs no substitute text,
        // and row -1 is ignored.
        QCOMPARE(v.s.host.infos.size(), std::size_t{1});
    }

    void showingThePageFillsTheFolderOfTheLargestFiles() {
        DisksView v;
        // Showing the page starts a refresh by itself, so the spy has to exist before the click.
        QSignalSpy spy(v.page, &TpgDisks::drivesRefreshed);
        v.s.win->mainBtnDiskClick();
        QVERIFY(spy.wait(5000));
        QCOMPARE(int(v.s.win->appState()), int(AppState::DisksOverview));
        QCOMPARE(v.s.win->pgMain()->currentWidget(), static_cast<QWidget*>(v.page));
        // The home folder, never the whole system, until the user picks a folder.
        QCOMPARE(v.page->largeFolder(), QString::fromLocal8Bit(qgetenv("HOME")) + QLatin1Char('/'));
        QCOMPARE(v.count()->value(), 10);
        QVERIFY(!v.refreshTimer()->isActive());
        v.box("cbRefresh")->click();
        // The box starts the timer, which was idle until now although the page was showing; its
        // interval of 60000 ms is one minute.
        QVERIFY(v.refreshTimer()->isActive());
        QCOMPARE(v.refreshTimer()->interval(), 60000);
        // Leaving the view stops it.
        v.s.win->pgMainClosePage();
        QVERIFY(!v.refreshTimer()->isActive());
    }

    void largestFilesChecksItsFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("error");
        // Blanks alone count as no folder. fromLatin1() gets a bare pointer here and reads up to a
        // zero byte, so the message texts must end in one.
        QTest::newRow("empty") << QStringLiteral("   ") << QString::fromLatin1(messageText(Msg::SelectDriveOrFolder).data());
        QTest::newRow("missing") << QStringLiteral("/no/such/folder") << QString::fromLatin1(messageText(Msg::FoldersNotAccessible).data());
        // The path exists but is no folder, and gets the same message as a missing one.
        QTest::newRow("a file") << QStringLiteral("/etc/hostname") << QString::fromLatin1(messageText(Msg::FoldersNotAccessible).data());
    }
    void largestFilesChecksItsFolder() {
        QFETCH(QString, folder);
        QFETCH(QString, error);
        DisksView v;
        v.page->setLargeFolder(folder);
        pgr::test::child<QPushButton>(v.page, "btnFindLarge")->click();
        QCOMPARE(v.s.host.errors, std::vector<std::string>{error.toStdString()});
        // The refusal must come before the request: an error together with a started search would
        // fail here.
        QVERIFY(v.largest.empty());
    }

    void largestFilesStartsWithItsNumber() {
        DisksView v;
        v.page->setLargeFolder(QString::fromStdString(v.s.dataPath()));
        v.count()->setValue(25);
        pgr::test::child<QPushButton>(v.page, "btnFindLarge")->click();
        QVERIFY(v.s.host.errors.empty());
        QCOMPARE(v.largest.size(), std::size_t{1});
        // The count was recorded while the signal ran, so the page must store it in the context
        // before it asks for the search.
        QCOMPARE(v.largest[0].second, 25);
        QCOMPARE(int(v.s.win->appState()), int(AppState::LargestFiles));
        // The request: the folder with its subfolders, every name.
        QCOMPARE(QString::fromLatin1(v.s.ctx->largeEasy->mask), QStringLiteral("*"));
        // Only the start is compared, which leaves room for a closing slash.
        QVERIFY(QString::fromUtf8(v.s.ctx->largeEasy->folders[0]).startsWith(QString::fromStdString(v.s.dataPath())));
        // The flags run parallel to the folders: index 0 belongs to folders[0].
        QCOMPARE(int(v.s.ctx->largeEasy->searchFlags[0]), 1);
        QCOMPARE(int(v.s.ctx->largeEasy->subdirFlags[0]), 1);
        // An empty second entry shows that the request names one folder only.
        QCOMPARE(v.s.ctx->largeEasy->folders[1][0], '\0');
    }

    void aRefreshDuringARefreshComesAfterIt() {
        DisksView v;
        int builds = 0;
        v.page->setDriveSource([&builds] {
            ++builds;
            return machine();
        });
        QSignalSpy spy(v.page, &TpgDisks::drivesRefreshed);
        v.page->refreshDrives();
        // Called while the first refresh is still running. It must be neither dropped nor merged
        // with it: two signals and two builds of the list are expected.
        v.page->refreshDrives();
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(builds, 2);
        // After the second signal nothing is left waiting, so the page must no longer count as
        // busy.
        QVERIFY(!v.page->refreshing());
    }
};

QTEST_MAIN(ShellDisks)
#include "shell_disks_test.moc"
