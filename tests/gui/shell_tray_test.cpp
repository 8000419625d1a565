// The tray icon: a double click or "Show" brings back the progress window
// while a search runs, and the main window otherwise.
#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

namespace {

QAction* showAction(TfrmMain& win) {
    const QList<QAction*> actions = win.trayIcon()->contextMenu()->actions();
    for (QAction* a : actions)
        if (a->text() == QStringLiteral("Show")) return a;
    return nullptr;
}

void doubleClick(TfrmMain& win) {
    emit win.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
}

}  // namespace

class ShellTray : public QObject {
    Q_OBJECT
  private slots:
    void showBringsBackTheProgressWindowWhileASearchRuns() {
        pgr::test::Shell s;
        QWidget progress;
        s.win->setProgressWindow(&progress);
        s.win->hide();  // during a search only the progress window is up
        QAction* show = showAction(*s.win);
        QVERIFY(show);
        show->trigger();
        QVERIFY(progress.isVisible());
        QVERIFY(!s.win->isVisible());
        // A double click hides it again and shows it again; the main window stays hidden.
        doubleClick(*s.win);
        QVERIFY(!progress.isVisible());
        doubleClick(*s.win);
        QVERIFY(progress.isVisible());
        QVERIFY(!s.win->isVisible());
    }

    void withoutASearchTheMainWindowComesBack() {
        pgr::test::Shell s;
        s.win->setProgressWindow(nullptr);
        s.win->hide();
        showAction(*s.win)->trigger();
        QVERIFY(s.win->isVisible());
        doubleClick(*s.win);
        QVERIFY(!s.win->isVisible());
        doubleClick(*s.win);
        QVERIFY(s.win->isVisible());
    }

    void aMinimisedProgressWindowIsRestored() {
        pgr::test::Shell s;
        QWidget progress;
        progress.show();
        progress.setWindowState(Qt::WindowMinimized);
        s.win->setProgressWindow(&progress);
        doubleClick(*s.win);
        QVERIFY(progress.isVisible());
        QVERIFY(!(progress.windowState() & Qt::WindowMinimized));
    }
};

QTEST_MAIN(ShellTray)
#include "shell_tray_test.moc"
