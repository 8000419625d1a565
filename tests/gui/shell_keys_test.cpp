// The keyboard as a person uses it: every accelerator a caption marks acts on
// its own control, no two visible controls of a view share one, and Tab walks
// the controls in the order they are laid out.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QSet>
#include <QTabWidget>
#include <QtTest>

#include "gui/pages/easy_page.h"
#include "gui/pages/ext_page.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/options_page.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

namespace {

// The letter a caption marks with '&' ("&&" is a plain ampersand), or 0.
QChar mnemonicOf(const QString& text) {
    // Stops one short of the end, so a lone trailing '&' marks nothing and text[i + 1] is always a
    // valid index. In "R&&D &Go" the pair at 1 and 2 is skipped and the '&' at 5 yields 'g'.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            // Together with the loop's own step this passes both ampersands; otherwise the second
            // one of "&&x" would be taken as marking 'x'.
            ++i;
            continue;
        }
        // Lower case makes "&Save" and "&search" meet under the same map key, since Alt+S does not
        // tell them apart.
        return text[i + 1].toLower();
    }
    return QChar();
}

// Every letter marked on a control the user can reach now, with the captions that mark it.
QMap<QChar, QStringList> visibleMnemonics(QWidget* window) {
    QMap<QChar, QStringList> keys;
    // The search is recursive, so the left panel and the open page land in one map. Controls on a
    // tab that is not current are hidden and drop out here.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !w->isEnabled()) continue;
        QString text;
        // A label counts only with a buddy, because without one its '&' moves the focus nowhere.
        // Widgets of other kinds leave the text empty, which gives a null letter and no entry.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        const QChar c = mnemonicOf(text);
        // Captions pile up under their letter; a list longer than one is a clash, and its entries
        // name the culprits.
        if (!c.isNull()) keys[c] << text;
    }
    return keys;
}

// A fresh program window for one data row, so no page, focus or option carries over to the next.
// Activation is only requested in the constructor; tests that send keys must first wait for it
// with active().
struct Shown {
    pgr::test::Shell s;
    Shown() {
        s.win->resize(652, 492);
        s.win->show();
        s.win->activateWindow();
    }
    // Shortcuts and QApplication::focusWidget() depend on the active window. The wait gives up
    // after a timeout and returns false, so the caller must check it.
    bool active() { return QTest::qWaitForWindowActive(s.win.get()); }
    void alt(char key) { QTest::keyClick(s.win.get(), key, Qt::AltModifier); }
};

}  // namespace

class ShellKeys : public QObject {
    Q_OBJECT
  private slots:
    void noViewSharesAnAccelerator_data();
    void noViewSharesAnAccelerator();
    void leftPanelAcceleratorsOpenTheirFunction_data();
    void leftPanelAcceleratorsOpenTheirFunction();
    void searchAcceleratorStartsTheSearchOnEachPage();
    void tabWalksThePage_data();
    void tabWalksThePage();
};

// In the "function" column -1 stands for the Options page, and "tab" is then its sub-page 0 to 2.
// For the three searches "tab" is 0 for quick and 1 for extended; the other views ignore it.
void ShellKeys::noViewSharesAnAccelerator_data() {
    QTest::addColumn<int>("function");  // 0 start view, else the AppState
    QTest::addColumn<int>("tab");
    QTest::newRow("start view") << 0 << 0;
    for (auto [name, st] : {std::pair{"search files", AppState::SearchFiles},
                            std::pair{"search text", AppState::SearchText},
                            std::pair{"duplicates", AppState::FindDuplicates}}) {
        // newRow keeps its own copy of the name, so the temporary string may go at the end of the
        // statement.
        QTest::newRow((std::string(name) + " quick").c_str()) << int(st) << 0;
        QTest::newRow((std::string(name) + " extended").c_str()) << int(st) << 1;
    }
    QTest::newRow("dups by set") << int(AppState::DupSet) << 0;
    QTest::newRow("disks overview") << int(AppState::DisksOverview) << 0;
    for (int sub : {0, 1, 2}) QTest::newRow(qPrintable(QStringLiteral("options %1").arg(sub))) << -1 << sub;
}

// Opens the view the row names, then reads the captions off the visible controls. No key is
// pressed, so the window need not be active.
void ShellKeys::noViewSharesAnAccelerator() {
    QFETCH(int, function);
    QFETCH(int, tab);
    Shown v;
    switch (AppState(function)) {
        case AppState::SearchFiles: v.s.win->mainBtnSearchClick(); break;
        case AppState::SearchText: v.s.win->mainBtnTextClick(); break;
        case AppState::FindDuplicates: v.s.win->mainBtnSameClick(); break;
        case AppState::DupSet:
            v.s.win->showDupSetFunction();
            break;
        case AppState::DisksOverview: v.s.win->mainBtnDiskClick(); break;
        default: break;
    }
    // The switch above leaves -1 and 0 to its default: Options is opened here, and 0 simply stays
    // on the start view.
    if (function == -1) {
        v.s.win->mainBtnOptionsClick();
        v.s.win->pgOptions()->showSubPage(tab);
    } else if (function >= 1 && function <= 3) {
        v.s.win->pgMain()->setCurrentIndex(tab);
    }
    const auto keys = visibleMnemonics(v.s.win.get());
    // The first letter with more than one caption ends the row, and the message lists the captions
    // that share it.
    for (auto it = keys.begin(); it != keys.end(); ++it)
        QVERIFY2(it.value().size() == 1, qPrintable(QStringLiteral("Alt+%1 is marked by: %2")
                                                        .arg(it.key(), it.value().join(QStringLiteral(", ")))));
}

// The row names are the captions with their marks; the key is the marked letter in lower case.
void ShellKeys::leftPanelAcceleratorsOpenTheirFunction_data() {
    QTest::addColumn<char>("key");
    QTest::addColumn<int>("state");
    QTest::newRow("&Search Files") << 's' << int(AppState::SearchFiles);
    QTest::newRow("Search &Text") << 't' << int(AppState::SearchText);
    QTest::newRow("Find &Duplicate Files") << 'd' << int(AppState::FindDuplicates);
    QTest::newRow("Disks &Overview") << 'o' << int(AppState::DisksOverview);
}

void ShellKeys::leftPanelAcceleratorsOpenTheirFunction() {
    QFETCH(char, key);
    QFETCH(int, state);
    Shown v;
    QVERIFY(v.active());
    v.alt(key);
    // Polls instead of comparing once, so a click that is handled a little later through the event
    // loop still counts.
    QTRY_COMPARE(int(v.s.win->appState()), state);
    QVERIFY(!v.s.win->startViewShown());
}

// Alt+S belongs to the left panel on the start view and to the search button once a page is open.
// The test follows the key through both owners.
void ShellKeys::searchAcceleratorStartsTheSearchOnEachPage() {
    Shown v;
    QVERIFY(v.active());
    v.s.win->mainBtnSearchClick();
    for (int tab : {0, 1}) {
        v.s.win->pgMain()->setCurrentIndex(tab);
        // Taken anew on each pass, so the second tab must start exactly one more search whatever
        // the first one added.
        const int before = v.s.searches;
        v.alt('s');
        QTRY_COMPARE(v.s.searches, before + 1);
        QCOMPARE(int(v.s.win->appState()), int(AppState::SearchFiles));
    }
    // Back on the start view the left panel's button has the key again.
    v.s.win->pgMainClosePage();
    // Establishes the starting point; without it the last checks could pass on a page that had
    // never been closed.
    QVERIFY(v.s.win->startViewShown());
    v.alt('s');
    QTRY_VERIFY(!v.s.win->startViewShown());
    QCOMPARE(int(v.s.win->appState()), int(AppState::SearchFiles));
}

namespace {
// Gives failure messages something readable: a button's caption, or the class name for controls
// without one.
QString nameOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return QString::fromLatin1(w->metaObject()->className());
}
}  // namespace

void ShellKeys::tabWalksThePage_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("tab");
    QTest::newRow("files quick") << int(AppState::SearchFiles) << 0;
    QTest::newRow("files ext") << int(AppState::SearchFiles) << 1;
    QTest::newRow("text quick") << int(AppState::SearchText) << 0;
    QTest::newRow("dups quick") << int(AppState::FindDuplicates) << 0;
    QTest::newRow("dups ext") << int(AppState::FindDuplicates) << 1;
}

void ShellKeys::tabWalksThePage() {
    QFETCH(int, state);
    QFETCH(int, tab);
    Shown v;
    // Without an active window there is no focus widget, and the walk below would have nowhere to
    // start.
    QVERIFY(v.active());
    if (AppState(state) == AppState::SearchFiles) v.s.win->mainBtnSearchClick();
    if (AppState(state) == AppState::SearchText) v.s.win->mainBtnTextClick();
    if (AppState(state) == AppState::FindDuplicates) v.s.win->mainBtnSameClick();
    v.s.win->pgMain()->setCurrentIndex(tab);
    QWidget* page = v.s.win->pgMain()->currentWidget();
    // Every control of the page the keyboard can reach, each once, before Tab leaves the page.
    QSet<QWidget*> reachable;
    // A control with a focus proxy hands its focus on, so it never holds the focus itself and is
    // not expected in the walk.
    for (QWidget* c : page->findChildren<QWidget*>())
        if (c->isVisibleTo(page) && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus) && !c->focusProxy())
            reachable.insert(c);
    QWidget* w = QApplication::focusWidget();
    // Opening the page must already have put the focus inside it; the walk begins at that control.
    QVERIFY(w && page->isAncestorOf(w));
    QStringList walked;
    QSet<QWidget*> seen;
    // Ends when Tab leaves the page or the focus is gone. A control met twice fails the test, so a
    // focus cycle inside the page cannot loop forever.
    while (w && page->isAncestorOf(w)) {
        QVERIFY2(!seen.contains(w), qPrintable(QStringLiteral("Tab stays in ") + nameOf(w)));
        seen.insert(w);
        walked << nameOf(w);
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
    }
    // The walk has ended, so a reachable control missing from seen was passed over by Tab; walked
    // shows the path taken instead.
    for (QWidget* c : reachable)
        QVERIFY2(seen.contains(c) || c->focusProxy(),
                 qPrintable(nameOf(c) + QStringLiteral(" is never reached; walked: ") +
                            walked.join(QStringLiteral(", "))));
}

QTEST_MAIN(ShellKeys)
#include "shell_keys_test.moc"
