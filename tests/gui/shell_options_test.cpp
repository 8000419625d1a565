// The "Options" page: what a first start shows, every box writing its option
// at once, the archive grid's marks and switch, the exclusion lists, the tray
// icon following its option, and "Restore ALL previous settings".
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>

#include "core/base/options.h"
#include "core/config/options_store.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/mask_grid.h"
#include "gui/pages/options_page.h"
#include "shell_support.h"
#include "temp_dir.h"

using namespace pgr;
using namespace pgr::gui;

namespace {

// The main window with its Options page open, plus lookups by object name for the page's controls.
// Member order matters: page is initialised from s.win, so s must be declared first.
struct OptionsView {
    pgr::test::Shell s;
    TpgOptions* page;
    OptionsView() : page(s.win->pgOptions()) { s.win->mainBtnOptionsClick(); }
    // A reference to the live record, not a copy, so a check made right after a click sees what
    // the page has just written.
    TOptionsRec& opt() { return *s.ctx->options; }
    QCheckBox* box(const char* name) const { return pgr::test::child<QCheckBox>(page, name); }
    QPushButton* button(const char* name) const { return pgr::test::child<QPushButton>(page, name); }
    MaskGrid* exclFiles() const { return pgr::test::child<MaskGrid>(page, "exclFilesOpt"); }
    FolderGrid* exclFolders() const { return pgr::test::child<FolderGrid>(page, "gridExcl"); }
    // The grid has many more rows than masks, so empty rows are skipped; a cell that never
    // received an item returns null and is skipped too.
    QStringList maskRows() const {
        QStringList out;
        for (int r = 0; r < exclFiles()->rowCount(); ++r) {
            auto* it = exclFiles()->item(r, 0);
            if (it && !it->text().isEmpty()) out << it->text();
        }
        return out;
    }
};

}  // namespace

// Each test builds its own window, so options changed in one do not reach the next. The tests
// drive the controls and then read the record behind them, or the other way round.
class ShellOptions : public QObject {
    Q_OBJECT
  private slots:
    void aFirstStartShowsTheDefaults() {
        OptionsView v;
        QCOMPARE(v.s.win->pgMain()->currentWidget(), static_cast<QWidget*>(v.page));
        QVERIFY(v.s.win->mainBtnOptions->isChecked());
        // Pairs each box with its expected state, so one loop can check both the tick and the bold
        // font, and a failure names the box by its caption.
        const struct {
            QCheckBox* box;
            bool on;
        } cases[] = {{v.box("cbProgress"), true},    {v.box("cbShowProgrFiles"), false},
                     {v.box("cbExclHidden"), false}, {v.box("cbExclSystem"), false},
                     {v.box("cbZero"), true},        {v.box("cbFolders"), false},
                     {v.box("cbSysTray"), true},     {v.box("cbMTSearch"), true},
                     {v.box("cbArchives"), true},     {v.box("cbSearchTrash"), false}};
        for (const auto& c : cases) {
            QVERIFY2(c.box->isChecked() == c.on, qPrintable(c.box->text()));
            QVERIFY2(c.box->font().bold() == c.on, qPrintable(c.box->text()));  // bold while ticked
        }
        std::vector<GridFolder> expected;
        // The expected rows come from the record itself, with both flags set, so the test holds
        // for whatever folders the defaults contain.
        for (const ExclFolder& e : exclFolderList(v.opt())) expected.push_back({QString::fromStdString(e.folder), true, true});
        // Keeps the comparison below from passing with two empty or nearly empty lists.
        QVERIFY(expected.size() >= 3);
        // Shown sorted by folder.
        std::sort(expected.begin(), expected.end(), [](const GridFolder& a, const GridFolder& b) { return a.path < b.path; });
        QCOMPARE(v.exclFolders()->folders(), expected);
        QCOMPARE(v.maskRows().size(), 12);
        QCOMPARE(v.maskRows().front(), QStringLiteral("*.DLL"));
        QCOMPARE(v.exclFiles()->rowCount(), 101);
        // Archive types count from 1 to 8 and functions from 1 to 3 throughout these calls.
        for (int a = 1; a <= 8; ++a) QVERIFY(!v.page->archiveRowStruck(a));
        for (int f = 1; f <= 3; ++f) QVERIFY(!v.page->archiveColumnStruck(f));
    }

    // The offsets are byte positions inside TOptionsRec. A field inserted or moved in the record
    // shifts them, and this table must then follow.
    void everyBoxWritesItsOptionAtOnce_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("offset");
        const std::pair<const char*, int> boxes[] = {
            {"cbProgress", 25}, {"cbExclHidden", 26}, {"cbExclSystem", 27}, {"cbZero", 28},
            {"cbFolders", 29},  {"cbSysTray", 30},    {"cbMTSearch", 31},   {"cbShowProgrFiles", 46397},
            {"cbSearchTrash", 46399},
            {"cbTrustCache", 46401},
        };
        for (auto [name, offset] : boxes) QTest::newRow(name) << QString::fromLatin1(name) << offset;
    }
    void everyBoxWritesItsOptionAtOnce() {
        QFETCH(QString, name);
        QFETCH(int, offset);
        OptionsView v;
        // Looked up directly because the name arrives as a QString; the check that follows stops
        // the row before a null pointer is used.
        auto* box = v.page->findChild<QCheckBox*>(name);
        QVERIFY(box);
        // Points into the live record, so the same pointer shows the new value after the click.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v.opt());
        const bool before = bytes[offset] != 0;
        QCOMPARE(box->isChecked(), before);
        // click() acts as the user does. The row relies on no particular default: it checks that
        // the byte, read as zero or non-zero, flips along with the bold font.
        box->click();
        QCOMPARE(bytes[offset] != 0, !before);
        QCOMPARE(box->font().bold(), !before);
    }

    // "Duplicate Files": the cache is on by default, 256 MB, not trusted;
    // its controls write the record; "Clear cache" removes its files only.
    void theFingerprintCacheSettings() {
        OptionsView v;
        auto* size = pgr::test::child<QSpinBox>(v.page, "spHashCacheSize");
        QVERIFY(v.box("cbHashCache")->isChecked());
        QCOMPARE(size->value(), 256);
        QVERIFY(!v.box("cbTrustCache")->isChecked());
        size->setValue(100);
        QCOMPARE(v.opt().hashCacheMegabytes, 100);
        // The setting counts megabytes of 1 << 20 bytes, so 100 becomes 104857600. The 64-bit
        // operand keeps large sizes from overflowing a 32-bit shift.
        QCOMPARE(hashCacheBytes(v.opt()), std::int64_t{100} << 20);
        v.box("cbHashCache")->click();
        // The stored flag is the reverse of the box: unticking writes 1, ticking writes 0. While
        // the cache is off its size and trust controls are disabled.
        QCOMPARE(int(v.opt().optNoHashCache), 1);
        QVERIFY(!size->isEnabled());
        QVERIFY(!v.box("cbTrustCache")->isEnabled());
        v.box("cbHashCache")->click();
        QCOMPARE(int(v.opt().optNoHashCache), 0);
        QVERIFY(v.box("cbTrustCache")->isEnabled());
        pgr::test::TempDir cache;
        // Two files share the folder, so the test can tell removing the cache's own file from
        // emptying the folder.
        cache.writeFile("dup-hashes.bin", "fingerprints");
        cache.writeFile("someone-else.db", "kept");
        // Must come before the click, so that the button works on the temporary folder.
        v.page->setHashCacheFolder(cache.path());
        pgr::test::child<QPushButton>(v.page, "btnClearCache")->click();
        QVERIFY(!pgr::test::exists(cache.at("dup-hashes.bin")));
        QVERIFY(pgr::test::exists(cache.at("someone-else.db")));
    }

    // Arguments of setArchiveBox are the function, the type and the new state. The steps build on
    // each other, so their order matters.
    void archiveMarksAndSwitch() {
        OptionsView v;
        // Unticking "Search Text" for all eight types strikes its header out.
        for (int a = 1; a <= 8; ++a) v.page->setArchiveBox(3, a, false);
        QVERIFY(v.page->archiveColumnStruck(3));
        QVERIFY(!v.page->archiveColumnStruck(1));
        for (int a = 1; a <= 8; ++a) QVERIFY(!archiveAllowed(v.opt(), 3, a));
        // Functions 1 and 2 still have ticked boxes, so the switch stays on although one whole
        // column is empty.
        QVERIFY(v.box("cbArchives")->isChecked());
        // A type without any function is struck out.
        v.page->setArchiveBox(1, 5, false);
        // Function 3 was already cleared for every type, so clearing 1 and 2 leaves type 5 with
        // nothing. Type 4 still has those two and is not struck out.
        v.page->setArchiveBox(2, 5, false);
        QVERIFY(v.page->archiveRowStruck(5));
        QVERIFY(!v.page->archiveRowStruck(4));
        // Every box off turns the switch off; ticking one turns it on again.
        for (int f = 1; f <= 3; ++f)
            for (int a = 1; a <= 8; ++a) v.page->setArchiveBox(f, a, false);
        QVERIFY(!v.box("cbArchives")->isChecked());
        QCOMPARE(int(v.opt().optSearchArchives), 0);
        // One box is enough to bring the switch back, in the page and in the record, and it also
        // lifts the strike from its row.
        v.page->setArchiveBox(2, 1, true);
        QVERIFY(v.box("cbArchives")->isChecked());
        QCOMPARE(int(v.opt().optSearchArchives), 1);
        QVERIFY(!v.page->archiveRowStruck(1));
        // The switch ticked while every box is off ticks all 24.
        v.page->setArchiveBox(2, 1, false);
        QVERIFY(!v.box("cbArchives")->isChecked());
        // The boxes are all off at this point, so the click has no earlier choice to bring back
        // and sets every one.
        v.box("cbArchives")->click();
        for (int f = 1; f <= 3; ++f)
            for (int a = 1; a <= 8; ++a) QVERIFY(archiveAllowed(v.opt(), f, a));
        QVERIFY(!v.page->archiveColumnStruck(3));
        // ARJ, which this build cannot read, is not offered, and its boxes
        // alone do not count as searching inside archives.
        QVERIFY(pgr::test::child<QTableWidget>(v.page, "gridOpt")->isRowHidden(2));
        // Rows count from 0 and types from 1, so type 3 is row 2, the one row expected to be
        // hidden.
        for (int a = 1; a <= 8; ++a)
            QCOMPARE(pgr::test::child<QTableWidget>(v.page, "gridOpt")->isRowHidden(a - 1), a == 3);
        for (int f = 1; f <= 3; ++f)
            for (int a = 1; a <= 8; ++a)
                if (a != 3) v.page->setArchiveBox(f, a, false);
        // The hidden type's box is still on in the record, yet the switch is off and the column is
        // struck out: both go by the types that are offered.
        QVERIFY(archiveAllowed(v.opt(), 1, 3));
        QVERIFY(!v.box("cbArchives")->isChecked());
        QVERIFY(v.page->archiveColumnStruck(1));
    }

    void exclusionListsWriteTheRecord() {
        OptionsView v;
        v.button("AdvToolButton2")->click();  // nothing selected: the current row
        // Selecting everything makes one click empty the whole list, which the record must show at
        // once.
        v.exclFolders()->selectAll();
        v.button("AdvToolButton2")->click();
        QVERIFY(exclFolderList(v.opt()).empty());
        // This button fills the emptied list again with at least the three folders a first start
        // has.
        v.button("AdvToolButton3")->click();
        QVERIFY(exclFolderList(v.opt()).size() >= 3);
        // A mask that would exclude every file is refused; another is kept in its row.
        auto* grid = v.exclFiles();
        // The 12 default masks fill rows 0 to 11, so row 12 is the first free one. Its cell may
        // have no item yet, hence the two ways of writing the text.
        grid->item(12, 0) ? grid->item(12, 0)->setText(QStringLiteral("*.*")) : grid->setItem(12, 0, new QTableWidgetItem(QStringLiteral("*.*")));
        QCOMPARE(textExclFileList(v.opt()).size(), std::size_t{12});
        // The blanks are trimmed on the way in: "  *.iso " is stored as "*.iso", the 13th and last
        // mask.
        grid->item(12, 0)->setText(QStringLiteral("  *.iso "));
        const auto masks = textExclFileList(v.opt());
        QCOMPARE(masks.size(), std::size_t{13});
        QCOMPARE(masks.back(), std::string("*.iso"));
        grid->selectAll();
        v.button("AdvToolButton6")->click();
        QVERIFY(textExclFileList(v.opt()).empty());
        v.button("AdvToolButton5")->click();
        QCOMPARE(textExclFileList(v.opt()).size(), std::size_t{12});
    }

    // Saves one state, changes it further, then restores. cbZero is off in the saved state and on
    // again before the restore; cbFolders is ticked only after the save. Both must end up off.
    void restoreReturnsToTheStoredOptions() {
        OptionsView v;
        QVERIFY(v.box("cbZero")->isChecked());
        v.box("cbZero")->click();
        v.box("cbExclHidden")->click();
        QVERIFY(v.s.ctx->saveOptions(v.s.host));  // as the program does at close
        v.box("cbZero")->click();                 // changes after the save
        v.box("cbFolders")->click();
        v.button("AdvGlowButton1")->click();
        // The record is checked first and the boxes after it, since a restore that reloads one
        // without the other would leave the page showing wrong options.
        QCOMPARE(int(v.opt().optIgnoreZero), 0);
        QCOMPARE(int(v.opt().optExclHidden), 1);
        QCOMPARE(int(v.opt().optSearchFolders), 0);
        QVERIFY(!v.box("cbZero")->isChecked());
        QVERIFY(!v.box("cbFolders")->isChecked());
        QVERIFY(v.box("cbExclHidden")->isChecked());
    }

    void trayIconFollowsItsOption() {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("no system tray on this platform");
        OptionsView v;
        // Brings the option to a known state first, so the click after it is certain to switch the
        // icon off.
        v.box("cbSysTray")->setChecked(true);
        QVERIFY(v.s.win->trayIcon()->isVisible());
        v.box("cbSysTray")->click();
        QVERIFY(!v.s.win->trayIcon()->isVisible());
    }

    // Checks the signal rather than the icon, so it also runs where no system tray exists.
    void trayIconCallbackFollowsItsOption() {
        OptionsView v;
        // The spy records only what is emitted after it is attached, so it has to stand before the
        // clicks.
        QSignalSpy toggled(v.page, &TpgOptions::sysTrayToggled);
        const bool before = v.box("cbSysTray")->isChecked();
        v.box("cbSysTray")->click();
        v.box("cbSysTray")->click();
        QCOMPARE(toggled.size(), 2);
        QCOMPARE(toggled[0][0].toBool(), !before);
        QCOMPARE(toggled[1][0].toBool(), before);
    }

    void helpContextFollowsTheSubPage() {
        OptionsView v;
        // The index is the sub-page number, so sub-page 0 must report 10045 and sub-page 2 must
        // report 10047.
        const int contexts[] = {10045, 10046, 10047};
        for (int i = 0; i < 3; ++i) {
            v.page->showSubPage(i);
            QCOMPARE(v.page->helpContext(), contexts[i]);
        }
    }

    // Options is itself a page of pgMain, so it could be taken for the last page used. Going back
    // to the search must reopen the extended page instead.
    void leavingOptionsDoesNotStoreItAsTheLastPage() {
        pgr::test::Shell s;
        s.win->mainBtnSearchClick();
        s.win->pgMain()->setCurrentIndex(1);  // Ext.Parameters
        s.win->mainBtnOptionsClick();
        s.win->mainBtnSearchClick();
        QCOMPARE(s.win->activePageName(), QStringLiteral("pgExtended"));
    }
};

QTEST_MAIN(ShellOptions)
#include "shell_options_test.moc"
