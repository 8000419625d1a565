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

// The check boxes are looked up by name inside the page, so a renamed widget has to be renamed in
// these tests too.
QCheckBox* box(const TpgDupSet* page, const char* name) {
    return pgr::test::child<QCheckBox>(page, name);
}

}  // namespace

// Qt Test runs the private slots as tests, and startIsCheckedFirst once for each row that its
// _data slot adds. A test that needs the page builds its own Shell, so no settings or options set
// in one test reach the next.
class ShellDupSet : public QObject {
    Q_OBJECT
  private slots:
    void theMenuItemOpensThePageWithItsDefaults() {
        pgr::test::Shell s;
        QVERIFY(s.win->dupSetAction()->isEnabled());
        // Triggering the action covers the way from the menu item to the page; the other tests
        // call showDupSetFunction() directly.
        s.win->dupSetAction()->trigger();
        TpgDupSet* page = s.win->pgDupSet();
        QCOMPARE(int(s.win->appState()), int(AppState::DupSet));
        QCOMPARE(s.win->pgMain()->currentWidget(), static_cast<QWidget*>(page));
        QVERIFY(!s.win->pgMain()->isTabVisible(0));  // the parameter pages are hidden
        QVERIFY(!s.win->pgMain()->isTabVisible(1));
        const DupSetPage shown = page->page();
        QVERIFY(shown.sameContent);
        QVERIFY(!shown.sameFilename);
        QVERIFY(!shown.ignoreExt);
        // Ignoring the extension only matters while names are compared, and by default only the
        // content is.
        QVERIFY(!box(page, "cbDupIgnExt")->isEnabled());
        QCOMPARE(pgr::test::child<MaskGrid>(page, "dupFiles")->rowCount(), 101);
        QCOMPARE(pgr::test::child<MaskGrid>(page, "dupFilesExcl")->rowCount(), 101);
        // Both lists start with the home folder alone, never the whole system.
        const std::string home = qgetenv("HOME").toStdString() + '/';
        for (const auto& rows : {shown.sourceRows, shown.searchRows}) {
            // The size is checked before rows[0] is read: a failed QCOMPARE leaves the test at
            // once, so an empty list is not indexed.
            QCOMPARE(rows.size(), std::size_t{1});
            // Folders are kept with a slash at the end, which is why one was appended to HOME for
            // this comparison.
            QCOMPARE(rows[0].folder, home);
        }
        // The other views bring their own tabs back.
        s.win->mainBtnSearchClick();
        QVERIFY(s.win->pgMain()->isTabVisible(0));
        // The tab is only hidden and stays in the tab widget, so indexOf() still finds it.
        QVERIFY(!s.win->pgMain()->isTabVisible(s.win->pgMain()->indexOf(page)));
    }

    // The clicks build on each other from the defaults, content on and name off. They give both
    // on, then name alone, then for a moment neither, which the page does not allow.
    void optionRules() {
        pgr::test::Shell s;
        s.win->showDupSetFunction();
        const TpgDupSet* page = s.win->pgDupSet();
        // click() toggles the box and emits clicked() as a user's click does; setChecked() would
        // not emit clicked().
        box(page, "cbDupName")->click();
        QVERIFY(box(page, "cbDupIgnExt")->isEnabled());
        box(page, "cbDupContent")->click();  // off, name still on
        QVERIFY(!box(page, "cbDupContent")->isChecked());
        box(page, "cbDupName")->click();  // clearing the other too ticks content again
        QVERIFY(box(page, "cbDupContent")->isChecked());
        QVERIFY(!box(page, "cbDupIgnExt")->isEnabled());
    }

    // An empty list in the problems column means that the search has to start. Otherwise the
    // column holds the messages in the order in which the page reports them.
    void startIsCheckedFirst_data() {
        QTest::addColumn<bool>("source");
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("exclude");
        QTest::addColumn<QStringList>("problems");
        // The two fixed messages come from the program's own table, so a new wording there does
        // not break the rows. The contradiction message is written out because it quotes the
        // masks.
        const QString m64 = QString::fromLatin1(messageText(Msg::NoSourceFolder).data());
        const QString m65 = QString::fromLatin1(messageText(Msg::NoDupSearchFolder).data());
        QTest::newRow("valid") << true << true << QString() << QString() << QStringList{};
        QTest::newRow("no search folder") << true << false << QString() << QString() << QStringList{m65};
        QTest::newRow("no folders") << false << false << QString() << QString() << QStringList{m64, m65};
        // The masks differ only in case, so this row needs a comparison that ignores case and a
        // message that quotes both masks as they were typed.
        QTest::newRow("contradicting masks")
            << true << true << QStringLiteral("*.doc") << QStringLiteral("*.DOC")
            << QStringList{QStringLiteral("Source file filter *.doc and Exclude file *.DOC are contradicting.")};
        // Everything except *.doc is a sensible request, so the pair has to pass.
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
        // A start is observed through the signal the main window emits, and requests from other
        // views are not counted.
        QObject::connect(s.win.get(), &TfrmMain::searchRequested,
                         [&started](AppState st, bool, const TSearchLists&) {
                             if (st == AppState::DupSet) ++started;
                         });
        s.win->showDupSetFunction();
        TpgDupSet* page = s.win->pgDupSet();
        // The row's values go into a fresh DupSetPage, so showPage() replaces the home folder the
        // lists start with. Without that, the rows with a missing folder would find one.
        DupSetPage shown;
        if (source) shown.sourceRows.push_back({s.dataPath() + "a/"});
        if (search) shown.searchRows.push_back({s.dataPath() + "b/"});
        if (!filter.isEmpty()) shown.sourceFilters.push_back(filter.toStdString());
        if (!exclude.isEmpty()) shown.exclFiles.push_back(exclude.toStdString());
        page->showPage(shown);
        pgr::test::child<QPushButton>(page, "btnSearchDup")->click();
        if (problems.isEmpty()) {
            QVERIFY(s.host.errors.empty());
            QCOMPARE(started, 1);
        } else {
            QCOMPARE(s.host.errors.size(), std::size_t{1});  // one box with every problem
            // For "no folders" the expected text is both messages with a line break between them;
            // trimmed() drops white space around the whole text.
            QCOMPARE(QString::fromStdString(s.host.errors[0]).trimmed(), problems.join(QLatin1Char('\n')));
            QCOMPARE(started, 0);
        }
    }

    // A round trip in one Shell: fill the page, leave it, read the record, blank the page and
    // return to it.
    void thePageIsStoredAndComesBack() {
        pgr::test::Shell s;
        s.win->showDupSetFunction();
        TpgDupSet* page = s.win->pgDupSet();
        DupSetPage shown;
        shown.sourceRows.push_back({s.dataPath() + "src/"});
        shown.searchRows.push_back({s.dataPath() + "copies/"});
        shown.sourceFilters.push_back("*.jpg");
        shown.exclFiles.push_back("thumbs.db");
        page->showPage(shown);
        // Name has to be clicked before content. The other way round, clearing content while it is
        // the only one ticked would tick it again, and both would end up on.
        box(page, "cbDupName")->click();
        box(page, "cbDupContent")->click();
        // Leaving the view stores the record.
        s.win->mainBtnSearchClick();
        // Reading the record straight from the settings checks what was stored without relying on
        // the page to show it.
        const TDupSetPar stored = loadDupSetPar(*s.ctx->ini);
        QCOMPARE(QString::fromUtf8(stored.sourceFilters[0]), QStringLiteral("*.jpg"));
        QCOMPARE(QString::fromUtf8(stored.exclFiles[0]), QStringLiteral("thumbs.db"));
        QCOMPARE(int(stored.sameContent), 0);
        QCOMPARE(int(stored.sameFilename), 1);
        // Coming back shows it.
        page->showPage(DupSetPage{});
        // The page was blanked just before this call, so whatever it shows now has to come from
        // the record.
        s.win->showDupSetFunction();
        const DupSetPage back = page->page();
        QCOMPARE(back.sourceRows.size(), std::size_t{1});
        QCOMPARE(back.sourceRows[0].folder, s.dataPath() + "src/");
        QCOMPARE(back.searchRows[0].folder, s.dataPath() + "copies/");
        QCOMPARE(back.sourceFilters, std::vector<std::string>{"*.jpg"});
        // Both flags are the opposite of the defaults, so a page that merely fell back to its
        // defaults would fail here.
        QVERIFY(back.sameFilename);
        QVERIFY(!back.sameContent);
    }
};

QTEST_MAIN(ShellDupSet)
#include "shell_dupset_test.moc"
