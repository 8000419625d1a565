// The page "Dup.Files by Set": reached from the duplicates button's menu,
// its defaults, its option rules, the checks before a start, and the record
// "DupSet" kept between runs.
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "core/config/tini.h"
#include "core/dups/dup_set_par.h"
#include "core/host/messages.h"
#include "gui/pages/dupset_page.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/mask_grid.h"
#include "gui/pages/page_widgets.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

namespace {

void setMask(QTableWidget* grid, int row, const QString& text) {
    if (grid->item(row, 0) == nullptr) grid->setItem(row, 0, new QTableWidgetItem);
    grid->item(row, 0)->setText(text);
}

}  // namespace

class ShellDupSet : public QObject {
    Q_OBJECT
  private slots:
    void theMenuItemOpensThePageWithItsDefaults() {
        pgr::test::Shell s;
        QVERIFY(s.win->dupSetAction()->isEnabled());
        s.win->dupSetAction()->trigger();
        TpgDupSet* page = s.win->pgDupSet();
        QCOMPARE(int(s.win->appState()), int(AppState::DupSet));
        QCOMPARE(s.win->pgMain()->currentWidget(), static_cast<QWidget*>(page));
        QVERIFY(!s.win->pgMain()->isTabVisible(0));  // the parameter pages are hidden
        QVERIFY(!s.win->pgMain()->isTabVisible(1));
        QVERIFY(page->grpDupSet->cbSameContent->isChecked());
        QVERIFY(!page->grpDupSet->cbSameName->isChecked());
        QVERIFY(!page->grpDupSet->cbIgnoreExt->isChecked());
        QVERIFY(!page->grpDupSet->cbIgnoreExt->isEnabled());
        QCOMPARE(page->dupFiles->rowCount(), 101);
        QCOMPARE(page->dupFilesExcl->rowCount(), 101);
        // Both lists start with the home folder alone, never the whole system.
        const QString home = QString::fromLocal8Bit(qgetenv("HOME")) + QLatin1Char('/');
        for (const FolderGrid* grid : {page->dupSourcePaths, page->dupSearchPaths}) {
            QCOMPARE(grid->folders().size(), std::size_t{1});
            QCOMPARE(grid->folders()[0].path, home);
        }
        // The other views bring their own tabs back.
        s.win->mainBtnSearchClick();
        QVERIFY(s.win->pgMain()->isTabVisible(0));
        QVERIFY(!s.win->pgMain()->isTabVisible(s.win->pgMain()->indexOf(page)));
    }

    void optionRules() {
        pgr::test::Shell s;
        s.win->mainBtnDupSetClick();
        DupBoxes* g = s.win->pgDupSet()->grpDupSet;
        g->cbSameName->click();
        QVERIFY(g->cbIgnoreExt->isEnabled());
        g->cbSameContent->click();  // off, name still on
        QVERIFY(!g->cbSameContent->isChecked());
        g->cbSameName->click();  // clearing the other too ticks content again
        QVERIFY(g->cbSameContent->isChecked());
        QVERIFY(!g->cbIgnoreExt->isEnabled());
    }

    void startIsCheckedFirst_data() {
        QTest::addColumn<bool>("source");
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("exclude");
        QTest::addColumn<QStringList>("problems");
        const QString m64 = QString::fromLatin1(messageText(Msg::NoSourceFolder).data());
        const QString m65 = QString::fromLatin1(messageText(Msg::NoDupSearchFolder).data());
        QTest::newRow("valid") << true << true << QString() << QString() << QStringList{};
        QTest::newRow("no search folder") << true << false << QString() << QString() << QStringList{m65};
        QTest::newRow("no folders") << false << false << QString() << QString() << QStringList{m64, m65};
        QTest::newRow("contradicting masks")
            << true << true << QStringLiteral("*.doc") << QStringLiteral("*.DOC")
            << QStringList{QStringLiteral("Source file filter *.doc and Exclude file *.DOC are contradicting.")};
        QTest::newRow("a star never contradicts")
            << true << true << QStringLiteral("*") << QStringLiteral("*.doc") << QStringList{};
    }
    void startIsCheckedFirst() {
        QFETCH(bool, source);
        QFETCH(bool, search);
        QFETCH(QString, filter);
        QFETCH(QString, exclude);
        QFETCH(QStringList, problems);
        pgr::test::Shell s;
        int started = 0;
        QObject::connect(s.win.get(), &TfrmMain::searchRequested,
                         [&started](AppState st, bool, const TSearchLists&) {
                             if (st == AppState::DupSet) ++started;
                         });
        s.win->mainBtnDupSetClick();
        TpgDupSet* page = s.win->pgDupSet();
        const QString folder = QString::fromStdString(s.dataPath());
        page->dupSourcePaths->setFolders({});
        page->dupSearchPaths->setFolders({});
        if (source) page->dupSourcePaths->addFolderRow(folder + QStringLiteral("a/"), true);
        if (search) page->dupSearchPaths->addFolderRow(folder + QStringLiteral("b/"), true);
        if (!filter.isEmpty()) setMask(page->dupFiles, 0, filter);
        if (!exclude.isEmpty()) setMask(page->dupFilesExcl, 0, exclude);
        page->btnSearchDup->click();
        if (problems.isEmpty()) {
            QVERIFY(s.host.errors.empty());
            QCOMPARE(started, 1);
        } else {
            QCOMPARE(s.host.errors.size(), std::size_t{1});  // one box with every problem
            QCOMPARE(QString::fromStdString(s.host.errors[0]).trimmed(), problems.join(QLatin1Char('\n')));
            QCOMPARE(started, 0);
        }
    }

    void thePageIsStoredAndComesBack() {
        pgr::test::Shell s;
        s.win->mainBtnDupSetClick();
        TpgDupSet* page = s.win->pgDupSet();
        const QString folder = QString::fromStdString(s.dataPath());
        page->dupSourcePaths->setFolders({});
        page->dupSearchPaths->setFolders({});
        page->dupSourcePaths->addFolderRow(folder + QStringLiteral("src/"), true);
        page->dupSearchPaths->addFolderRow(folder + QStringLiteral("copies/"), true);
        setMask(page->dupFiles, 0, QStringLiteral("*.jpg"));
        setMask(page->dupFilesExcl, 0, QStringLiteral("thumbs.db"));
        page->grpDupSet->cbSameName->click();
        page->grpDupSet->cbSameContent->click();
        // Leaving the view stores the record.
        s.win->mainBtnSearchClick();
        const TDupSetPar stored = loadDupSetPar(*s.ctx->ini);
        QCOMPARE(QString::fromUtf8(stored.sourceFilters[0]), QStringLiteral("*.jpg"));
        QCOMPARE(QString::fromUtf8(stored.exclFiles[0]), QStringLiteral("thumbs.db"));
        QCOMPARE(int(stored.sameContent), 0);
        QCOMPARE(int(stored.sameFilename), 1);
        // Coming back shows it.
        page->showPage(DupSetPage{});
        s.win->mainBtnDupSetClick();
        QCOMPARE(page->dupSourcePaths->folders().size(), std::size_t{1});
        QCOMPARE(page->dupSourcePaths->folders()[0].path, folder + QStringLiteral("src/"));
        QCOMPARE(page->dupSearchPaths->folders()[0].path, folder + QStringLiteral("copies/"));
        QCOMPARE(page->dupFiles->masks(), QStringList{QStringLiteral("*.jpg")});
        QVERIFY(page->grpDupSet->cbSameName->isChecked());
        QVERIFY(!page->grpDupSet->cbSameContent->isChecked());
    }
};

QTEST_MAIN(ShellDupSet)
#include "shell_dupset_test.moc"
