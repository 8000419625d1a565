// Help as a person opens it: F1 on the main window writes the pages into the
// data folder and opens the section of the page shown, in the desktop's browser when it has
// one and in the program's own help window when it has none; every page a
// help page links to is there.
#include <QDir>
#include <functional>
#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QtTest>

#include "gui/app/help.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

namespace {

// The data path already ends in a slash, so the folder name is appended directly.
QString helpFolderOf(const pgr::test::Shell& s) {
    return QString::fromStdString(s.dataPath()) + QStringLiteral("help");
}

// Gives the files a page refers to, without their anchors: href="options.html#top" gives
// options.html. A link such as href="#top" is left out because nothing stands before the #, and
// addresses with a scheme are left out because of their colon.
QStringList linksOf(const QString& file) {
    QFile f(file);
    // An unreadable page gives an empty list, which the caller treats as a failure.
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString html = QString::fromUtf8(f.readAll());
    QStringList links;
    static const QRegularExpression re(QStringLiteral(R"re((?:href|src)="([^"#:]+)(?:#[^"]*)?")re"));
    for (auto it = re.globalMatch(html); it.hasNext();) links << it.next().captured(1);
    return links;
}

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this after each test, also after a failed one. The browser check and the help
    // window belong to the whole program and not to a Shell, so they would otherwise carry over
    // into the next test.
    void cleanup() {
        setBrowserCheck(nullptr);
        delete helpWindow();
    }

    void f1OpensTheSectionOfThePageShownInTheBrowser() {
        // The check is replaced so that the outcome does not depend on whether the machine has a
        // browser.
        setBrowserCheck([] { return true; });
        pgr::test::Shell s;
        s.win->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.win.get()));
        const QDir folder(helpFolderOf(s));
        // The steps share one window and run in order. Selecting tab 1 gives the extended
        // parameters only because the step before it opened the search view; the first step does
        // nothing and tests the window as it starts.
        struct Step {
            std::function<void()> go;
            const char* page;
        } steps[] = {
            {[] {}, "main_window.html"},
            {[&s] { s.win->mainBtnSearchClick(); }, "search_parameters.html"},
            {[&s] { s.win->pgMain()->setCurrentIndex(1); }, "ext_parameters.html"},
            {[&s] { s.win->showDupSetFunction(); }, "dup_set.html"},
            {[&s] { s.win->mainBtnDiskClick(); }, "disks_overview.html"},
            {[&s] { s.win->mainBtnOptionsClick(); }, "options.html"},
        };
        std::vector<std::string> expected;
        for (const Step& step : steps) {
            step.go();
            QTest::keyClick(s.win.get(), Qt::Key_F1);
            expected.push_back(folder.filePath(QString::fromLatin1(step.page)).toStdString());
        }
        // Checked before the list of opened pages, so that a failure prints the program's own
        // error text. front() is read only when there is an error, since the message can be
        // evaluated even if the check passes.
        QVERIFY2(s.host.errors.empty(), s.host.errors.empty() ? "" : s.host.errors.front().c_str());
        // Comparing the whole list also catches a page opened twice or in the wrong order.
        QCOMPARE(s.desktop.opened, expected);
        QVERIFY(helpWindow() == nullptr);
    }

    void everyLinkOfEveryPageIsWritten() {
        setBrowserCheck([] { return true; });
        pgr::test::Shell s;
        // Only the contents page is asked for, yet this one call has to write all the pages.
        QVERIFY(openHelp(hcContents, s.dataPath(), s.desktop));
        const QDir folder(helpFolderOf(s));
        const QStringList pages = folder.entryList({QStringLiteral("*.html")}, QDir::Files);
        QVERIFY(pages.contains(QStringLiteral("index.html")));
        // A lower bound, so that adding a help page does not break the test.
        QVERIFY(pages.size() >= 7);
        for (const QString& page : pages) {
            const QStringList links = linksOf(folder.filePath(page));
            // Without this check, a page that could not be read, or whose links the pattern
            // missed, would pass the loop below with nothing tested.
            QVERIFY2(!links.isEmpty(), qPrintable(page));
            for (const QString& link : links)
                QVERIFY2(QFile::exists(folder.filePath(link)), qPrintable(page + QStringLiteral(" -> ") + link));
        }
        // Every context a window asks for has its page.
        for (int context : {int(hcContents), int(hcMainWindow), int(hcPager), int(hcDupSet), int(hcSearchParameters),
                            int(hcExtParameters), int(hcFoundFiles), int(hcOptions), int(hcOptionsSubPager)})
            QVERIFY2(QFile::exists(folder.filePath(helpPageOf(context))), qPrintable(helpPageOf(context)));
    }

    void withoutABrowserTheHelpWindowShowsThePage() {
        setBrowserCheck([] { return false; });
        pgr::test::Shell s;
        s.win->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.win.get()));
        QTest::keyClick(s.win.get(), Qt::Key_F1);
        QVERIFY(s.host.errors.empty());
        QVERIFY(s.desktop.opened.empty());
        QWidget* w = helpWindow();
        QVERIFY(w != nullptr);
        QVERIFY(w->isVisible());
        auto* browser = w->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"));
        QVERIFY(browser != nullptr);
        // Only the file name is compared, because the folder differs from one run to the next.
        QCOMPARE(browser->source().fileName(), QStringLiteral("main_window.html"));
        // Shows that the page was really loaded; source() alone would not prove that there is text
        // to read.
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Contents")));
        // A second page replaces the first in the same window.
        QVERIFY(openHelp(hcOptions, s.dataPath(), s.desktop));
        QCOMPARE(helpWindow(), w);
        QCOMPARE(browser->source().fileName(), QStringLiteral("options.html"));
    }

    void aBrowserThatDoesNotStartFallsBackToTheHelpWindow() {
        setBrowserCheck([] { return true; });
        // The check reports a browser but opening always fails, so only the failed opening can
        // lead to the help window.
        struct NoOpen : pgr::test::RecordingDesktop {
            bool openWithDefault(const std::string&) override { return false; }
        } desktop;
        pgr::test::Shell s;
        // Help shown in the program's own window still counts as opened, so the result is true.
        QVERIFY(openHelp(hcFoundFiles, s.dataPath(), desktop));
        QVERIFY(helpWindow() != nullptr);
    }

    void anUnwritableDataFolderIsReported() {
        setBrowserCheck([] { return true; });
        pgr::test::Shell s;
        // A file with the folder's name stops the folder from being made even for a user whom file
        // permissions would not hold back. It has to be there before F1, which is when the pages
        // are written.
        QFile blocker(helpFolderOf(s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
        blocker.close();
        s.win->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.win.get()));
        QTest::keyClick(s.win.get(), Qt::Key_F1);
        QCOMPARE(s.host.errors.size(), std::size_t{1});
        // The browser must not be sent to a page that could not be written.
        QVERIFY(s.desktop.opened.empty());
    }
};

QTEST_MAIN(HelpTest)
#include "shell_help_test.moc"
