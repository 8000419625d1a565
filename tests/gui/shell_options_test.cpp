// The "Options" page: what a first start shows, every box writing its option
// at once, the archive grid's marks and switch, the exclusion lists, the tray
// icon following its option, and "Restore ALL previous settings".
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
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

using namespace pgr;
using namespace pgr::gui;

namespace {

struct OptionsView {
    pgr::test::Shell s;
    TpgOptions* page;
    OptionsView() : page(s.win->pgOptions()) { s.win->mainBtnOptionsClick(); }
    TOptionsRec& opt() { return *s.ctx->options; }
    QStringList maskRows() const {
        QStringList out;
        for (int r = 0; r < page->exclFilesOpt->rowCount(); ++r) {
            auto* it = page->exclFilesOpt->item(r, 0);
            if (it && !it->text().isEmpty()) out << it->text();
        }
        return out;
    }
};

}  // namespace

class ShellOptions : public QObject {
    Q_OBJECT
  private slots:
    void aFirstStartShowsTheDefaults() {
        OptionsView v;
        QCOMPARE(v.s.win->pgMain()->currentWidget(), static_cast<QWidget*>(v.page));
        QVERIFY(v.s.win->mainBtnOptions->isChecked());
        const struct {
            QCheckBox* box;
            bool on;
        } cases[] = {{v.page->cbProgress, true},    {v.page->cbShowProgrFiles, false},
                     {v.page->cbExclHidden, false}, {v.page->cbExclSystem, false},
                     {v.page->cbZero, true},        {v.page->cbFolders, false},
                     {v.page->cbSysTray, true},     {v.page->cbMTSearch, true},
                     {v.page->cbArchives, true}};
        for (const auto& c : cases) {
            QVERIFY2(c.box->isChecked() == c.on, qPrintable(c.box->text()));
            QVERIFY2(c.box->font().bold() == c.on, qPrintable(c.box->text()));  // bold while ticked
        }
        std::vector<GridFolder> expected;
        for (const ExclFolder& e : exclFolderList(v.opt())) expected.push_back({QString::fromStdString(e.folder), true, true});
        QVERIFY(expected.size() >= 3);
        // Shown sorted by folder.
        std::sort(expected.begin(), expected.end(), [](const GridFolder& a, const GridFolder& b) { return a.path < b.path; });
        QCOMPARE(v.page->gridExcl->folders(), expected);
        QCOMPARE(v.maskRows().size(), 12);
        QCOMPARE(v.maskRows().front(), QStringLiteral("*.DLL"));
        QCOMPARE(v.page->exclFilesOpt->rowCount(), 101);
        for (int a = 1; a <= 8; ++a) QVERIFY(!v.page->archiveRowStruck(a));
        for (int f = 1; f <= 3; ++f) QVERIFY(!v.page->archiveColumnStruck(f));
    }

    void everyBoxWritesItsOptionAtOnce_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("offset");
        const std::pair<const char*, int> boxes[] = {
            {"cbProgress", 25}, {"cbExclHidden", 26}, {"cbExclSystem", 27}, {"cbZero", 28},
            {"cbFolders", 29},  {"cbSysTray", 30},    {"cbMTSearch", 31},   {"cbShowProgrFiles", 46397},
        };
        for (auto [name, offset] : boxes) QTest::newRow(name) << QString::fromLatin1(name) << offset;
    }
    void everyBoxWritesItsOptionAtOnce() {
        QFETCH(QString, name);
        QFETCH(int, offset);
        OptionsView v;
        auto* box = v.page->findChild<QCheckBox*>(name);
        QVERIFY(box);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v.opt());
        const bool before = bytes[offset] != 0;
        QCOMPARE(box->isChecked(), before);
        box->click();
        QCOMPARE(bytes[offset] != 0, !before);
        QCOMPARE(box->font().bold(), !before);
    }

    void archiveMarksAndSwitch() {
        OptionsView v;
        // Unticking "Search Text" for all eight types strikes its header out.
        for (int a = 1; a <= 8; ++a) v.page->setArchiveBox(3, a, false);
        QVERIFY(v.page->archiveColumnStruck(3));
        QVERIFY(!v.page->archiveColumnStruck(1));
        for (int a = 1; a <= 8; ++a) QVERIFY(!archiveAllowed(v.opt(), 3, a));
        QVERIFY(v.page->cbArchives->isChecked());
        // A type without any function is struck out.
        v.page->setArchiveBox(1, 5, false);
        v.page->setArchiveBox(2, 5, false);
        QVERIFY(v.page->archiveRowStruck(5));
        QVERIFY(!v.page->archiveRowStruck(4));
        // Every box off turns the switch off; ticking one turns it on again.
        for (int f = 1; f <= 3; ++f)
            for (int a = 1; a <= 8; ++a) v.page->setArchiveBox(f, a, false);
        QVERIFY(!v.page->cbArchives->isChecked());
        QCOMPARE(int(v.opt().optSearchArchives), 0);
        v.page->setArchiveBox(2, 1, true);
        QVERIFY(v.page->cbArchives->isChecked());
        QCOMPARE(int(v.opt().optSearchArchives), 1);
        QVERIFY(!v.page->archiveRowStruck(1));
        // The switch ticked while every box is off ticks all 24.
        v.page->setArchiveBox(2, 1, false);
        QVERIFY(!v.page->cbArchives->isChecked());
        v.page->cbArchives->click();
        for (int f = 1; f <= 3; ++f)
            for (int a = 1; a <= 8; ++a) QVERIFY(archiveAllowed(v.opt(), f, a));
        QVERIFY(!v.page->archiveColumnStruck(3));
        // ARJ, which this build cannot read, is not offered, and its boxes
        // alone do not count as searching inside archives.
        QVERIFY(v.page->gridOpt->isRowHidden(2));
        for (int a = 1; a <= 8; ++a) QCOMPARE(v.page->gridOpt->isRowHidden(a - 1), a == 3);
        for (int f = 1; f <= 3; ++f)
            for (int a = 1; a <= 8; ++a)
                if (a != 3) v.page->setArchiveBox(f, a, false);
        QVERIFY(archiveAllowed(v.opt(), 1, 3));
        QVERIFY(!v.page->cbArchives->isChecked());
        QVERIFY(v.page->archiveColumnStruck(1));
    }

    void exclusionListsWriteTheRecord() {
        OptionsView v;
        v.page->btnExclRemove->click();  // nothing selected: the current row
        v.page->gridExcl->selectAll();
        v.page->btnExclRemove->click();
        QVERIFY(exclFolderList(v.opt()).empty());
        v.page->btnExclDefaults->click();
        QVERIFY(exclFolderList(v.opt()).size() >= 3);
        // A mask that would exclude every file is refused; another is kept in its row.
        auto* grid = v.page->exclFilesOpt;
        grid->item(12, 0) ? grid->item(12, 0)->setText(QStringLiteral("*.*")) : grid->setItem(12, 0, new QTableWidgetItem(QStringLiteral("*.*")));
        QCOMPARE(textExclFileList(v.opt()).size(), std::size_t{12});
        grid->item(12, 0)->setText(QStringLiteral("  *.iso "));
        const auto masks = textExclFileList(v.opt());
        QCOMPARE(masks.size(), std::size_t{13});
        QCOMPARE(masks.back(), std::string("*.iso"));
        grid->selectAll();
        v.page->btnFilesRemove->click();
        QVERIFY(textExclFileList(v.opt()).empty());
        v.page->btnFilesDefaults->click();
        QCOMPARE(textExclFileList(v.opt()).size(), std::size_t{12});
    }

    void restoreReturnsToTheStoredOptions() {
        OptionsView v;
        QVERIFY(v.s.win->pgOptions()->cbZero->isChecked());
        v.page->cbZero->click();
        v.page->cbExclHidden->click();
        QVERIFY(v.s.ctx->saveOptions(v.s.host));  // as the program does at close
        v.page->cbZero->click();                  // changes after the save
        v.page->cbFolders->click();
        v.page->btnRestore->click();
        QCOMPARE(int(v.opt().optIgnoreZero), 0);
        QCOMPARE(int(v.opt().optExclHidden), 1);
        QCOMPARE(int(v.opt().optSearchFolders), 0);
        QVERIFY(!v.page->cbZero->isChecked());
        QVERIFY(!v.page->cbFolders->isChecked());
        QVERIFY(v.page->cbExclHidden->isChecked());
    }

    void trayIconFollowsItsOption() {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("no system tray on this platform");
        OptionsView v;
        v.page->cbSysTray->setChecked(true);
        QVERIFY(v.s.win->trayIcon()->isVisible());
        v.page->cbSysTray->click();
        QVERIFY(!v.s.win->trayIcon()->isVisible());
    }

    void trayIconCallbackFollowsItsOption() {
        OptionsView v;
        std::vector<bool> calls;
        v.page->sysTrayChanged = [&calls](bool on) { calls.push_back(on); };
        const bool before = v.page->cbSysTray->isChecked();
        v.page->cbSysTray->click();
        v.page->cbSysTray->click();
        QCOMPARE(calls, (std::vector<bool>{!before, before}));
    }

    void helpContextFollowsTheSubPage() {
        OptionsView v;
        const int contexts[] = {10045, 10046, 10047};
        for (int i = 0; i < 3; ++i) {
            v.page->subPager->setCurrentIndex(i);
            QCOMPARE(v.page->helpContext(), contexts[i]);
        }
    }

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
