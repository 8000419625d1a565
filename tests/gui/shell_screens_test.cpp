// Renders every view and dialog offscreen into PNG files below the build
// folder (screenshots/), for a person to look at; checks only that each
// picture was written.
#include <QDir>
#include <QTabWidget>
#include <QtTest>

#include <QComboBox>
#include "gui/app/splash.h"
#include "gui/dialogs/about_dialogs.h"
#include "gui/dialogs/criteria_dialogs.h"
#include "gui/dialogs/sel_dir_dialog.h"
#include "gui/dialogs/text_dialog.h"
#include "gui/pages/easy_page.h"
#include "gui/pages/folder_grid.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

class ShellScreens : public QObject {
    Q_OBJECT
  private slots:
    void renderEveryView();
};

static void shot(QWidget& w, const QString& name) {
    QDir().mkpath(QStringLiteral(PGR_SCREENSHOT_DIR));
    w.show();
    QApplication::processEvents();
    const QString file = QStringLiteral(PGR_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    QVERIFY2(w.grab().save(file), qPrintable(file));
}

void ShellScreens::renderEveryView() {
    pgr::test::Shell s;
    s.win->resize(652, 492);
    shot(*s.win, QStringLiteral("start_view"));
    const struct {
        void (TfrmMain::*open)();
        const char* name;
    } functions[] = {{&TfrmMain::mainBtnSearchClick, "search_files"},
                     {&TfrmMain::mainBtnTextClick, "search_text"},
                     {&TfrmMain::mainBtnSameClick, "find_duplicates"}};
    for (const auto& f : functions) {
        (s.win.get()->*f.open)();
        s.win->pgMain()->setCurrentIndex(0);
        shot(*s.win, QString::fromLatin1(f.name) + QStringLiteral("_quick"));
        s.win->pgMain()->setCurrentIndex(1);
        shot(*s.win, QString::fromLatin1(f.name) + QStringLiteral("_extended"));
    }
    s.win->showMaximized();
    s.win->resize(1280, 900);
    shot(*s.win, QStringLiteral("find_duplicates_extended_large"));
    s.win->showNormal();
    s.win->resize(652, 492);
    s.win->mainBtnSearchClick();
    s.win->pgMain()->setCurrentIndex(0);
    // The picture for the README shows folders any reader has, not this machine's mounts.
    s.win->pgEasy()->easyGrid->setFolders({{QStringLiteral("/"), false, false},
                                           {QStringLiteral("/home/"), true, true},
                                           {QStringLiteral("/media/usb-stick/"), true, false}});
    s.win->pgEasy()->edFile->setEditText(QStringLiteral("*.pdf"));
    shot(*s.win, QStringLiteral("main_window"));

    pgr::test::RecordingHost host;
    TfrmSplash splash;
    shot(splash, QStringLiteral("splash"));
    TfrmFileSize size(host, TSizeBlock{});
    shot(size, QStringLiteral("dialog_file_size"));
    TfrmFileDate date(host, TDateBlock{});
    shot(date, QStringLiteral("dialog_file_date"));
    TfrmText text(host, TTextPar{});
    shot(text, QStringLiteral("dialog_text_search"));
    TfrmSelDir dirs(s.ctx->drives, QDir::tempPath());
    shot(dirs, QStringLiteral("dialog_directories"));
    TfrmAbout about;
    shot(about, QStringLiteral("dialog_about"));
    TfrmDupWarning warning;
    shot(warning, QStringLiteral("dialog_dup_warning"));
}

QTEST_MAIN(ShellScreens)
#include "shell_screens_test.moc"
