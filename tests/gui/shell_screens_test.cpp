// Renders every view and dialog offscreen into PNG files below the build
// folder (screenshots/), for a person to look at, in the desktop's light
// palette and in a dark one ("_dark"); checks only that each picture was written.
#include <QDir>
#include <QScopeGuard>
#include <QTabWidget>
#include <QtTest>

#include <QComboBox>
#include <QSignalSpy>

#include "gui/app/help.h"
#include "gui/app/splash.h"
#include "gui/dialogs/about_dialogs.h"
#include "gui/dialogs/criteria_dialogs.h"
#include "gui/dialogs/folder_dialog.h"
#include "gui/dialogs/text_dialog.h"
#include "gui/pages/easy_page.h"
#include "gui/pages/disks_page.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/options_page.h"
#include "dark_palette.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

// One pass drives a fresh main window through its functions by calling its click handlers
// directly, then shows the dialogs one by one, handing each state to shot(), which writes the
// picture. The pass runs once per palette row, with the file-name suffix shared through a static.
// The order matters: each picture shows whatever the calls before it left on screen, and made-up
// drives and folders go in before the pictures that show them.
class ShellScreens : public QObject {
    Q_OBJECT
  private slots:
    void renderEveryView_data();
    void renderEveryView();
};

// Read by shot() and set by each run; empty in the light run, so the two runs never overwrite each
// other's pictures.
static QString shotSuffix;  // "_dark" while the dark palette is on

// A failed check returns from this helper only, so the test is marked as failed but the caller
// goes on to the remaining pictures.
static void shot(QWidget& w, const QString& name) {
    QDir().mkpath(QStringLiteral(PGR_SCREENSHOT_DIR));
    w.show();
    // Lets pending layout and show events run, so the grab gets the laid-out widget.
    QApplication::processEvents();
    // In the dark run "start_view" becomes start_view_dark.png.
    const QString file = QStringLiteral(PGR_SCREENSHOT_DIR "/") + name + shotSuffix + QStringLiteral(".png");
    QVERIFY2(w.grab().save(file), qPrintable(file));
}

void ShellScreens::renderEveryView_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void ShellScreens::renderEveryView() {
    QFETCH(bool, dark);
    const QPalette light = QApplication::palette();
    if (dark) QApplication::setPalette(pgr::test::darkPalette());
    shotSuffix = dark ? QStringLiteral("_dark") : QString();
    // Also runs when a failed check leaves the test early. Being declared before the Shell and the
    // dialogs, it is destroyed after them, so the light palette returns once they are gone.
    const auto restore = qScopeGuard([&light] {
        QApplication::setPalette(light);
        shotSuffix.clear();
    });
    pgr::test::Shell s;
    s.win->resize(652, 492);
    shot(*s.win, QStringLiteral("start_view"));
    // Each function is pictured on tab 0 and tab 1, so three rows give six pictures.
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
    s.win->showDupSetFunction();
    shot(*s.win, QStringLiteral("dup_files_by_set"));
    s.win->mainBtnOptionsClick();
    for (int sub : {0, 1, 2}) {
        s.win->pgOptions()->showSubPage(sub);
        shot(*s.win, QStringLiteral("options_%1").arg(sub));
    }
    // The disks of a machine any reader might have, not this one's mounts.
    s.win->pgDisks()->setDriveSource([] {
        auto list = std::make_unique<TDriveList>();
        const struct {
            const char *name, *fs, *label, *serial;
            std::uint8_t type;
            double totalGb, freeGb;
        } drives[] = {{"/", "ext4", "system", "5E1D:0A2C", kDriveFixed, 475.9, 212.4},
                      {"/home", "btrfs", "home", "9B3F:11D0", kDriveFixed, 1863.0, 141.7},
                      {"/media/user/USB-STICK", "vfat", "USB-STICK", "1A2B:3C4D", kDriveRemovable, 29.8, 22.1},
                      {"/mnt/nas", "nfs4", "nas:/export", "0000:0035", kDriveNetwork, 3726.0, 1544.0}};
        for (const auto& d : drives) {
            auto drive = std::make_unique<TmyDrive>();
            drive->driveName = d.name;
            // "/home" becomes "/home/", while "/" stays as it is instead of turning into "//".
            drive->rootPath = std::string(d.name) + (std::string(d.name) == "/" ? "" : "/");
            drive->driveType = d.type;
            drive->driveTypeText = std::string(driveTypeText(d.type));
            drive->fileSystem = d.fs;
            drive->displayName = d.label;
            drive->serialText = d.serial;
            // Sizes are given in units of 2^30 bytes and the fraction of a byte is cut off: 29.8
            // gives 31997506355, too large for 32 bits.
            drive->totalBytes = static_cast<std::int64_t>(d.totalGb * 1073741824.0);
            drive->freeBytes = static_cast<std::int64_t>(d.freeGb * 1073741824.0);
            list->add(std::move(drive));
        }
        return list;
    });
    {
        // wait() counts only signals that arrive after it is called, so the refresh has to come
        // through the event loop and not from within the click.
        QSignalSpy refreshed(s.win->pgDisks(), &TpgDisks::drivesRefreshed);
        s.win->mainBtnDiskClick();
        QVERIFY(refreshed.wait(5000));
    }
    shot(*s.win, QStringLiteral("disks_overview"));
    s.win->resize(900, 560);
    shot(*s.win, QStringLiteral("disks_overview_wide"));
    s.win->resize(652, 492);
    s.win->showMaximized();
    s.win->resize(1280, 900);
    shot(*s.win, QStringLiteral("find_duplicates_extended_large"));
    s.win->showNormal();
    s.win->resize(652, 492);
    // Leaves the disks view for the quick tab of Search Files, whose folder grid and mask field
    // are filled next.
    s.win->mainBtnSearchClick();
    s.win->pgMain()->setCurrentIndex(0);
    // The picture for the README shows folders any reader has, not this machine's mounts.
    pgr::test::child<FolderGrid>(s.win->pgEasy(), "easyGrid")
        ->setFolders({{QStringLiteral("/"), false, false},
                      {QStringLiteral("/home/"), true, true},
                      {QStringLiteral("/media/usb-stick/"), true, false}});
    pgr::test::child<QComboBox>(s.win->pgEasy(), "edFile")->setEditText(QStringLiteral("*.pdf"));
    shot(*s.win, QStringLiteral("main_window"));

    // Declared before the dialogs that are given it, so it outlives them.
    pgr::test::RecordingHost host;
    TfrmSplash splash;
    shot(splash, QStringLiteral("splash"));
    TfrmFileSize size(host, TSizeBlock{});
    shot(size, QStringLiteral("dialog_file_size"));
    TfrmFileDate date(host, TDateBlock{});
    shot(date, QStringLiteral("dialog_file_date"));
    TfrmText text(host, TTextPar{});
    shot(text, QStringLiteral("dialog_text_search"));
    FolderDialog dirs(nullptr, QDir::tempPath(), {QDir::tempPath(), QStringLiteral("/")});
    // A native dialog is drawn by the platform and would leave nothing in the widget to grab; the
    // option has to be set before the dialog is shown.
    dirs.setOption(QFileDialog::DontUseNativeDialog);
    shot(dirs, QStringLiteral("dialog_folders"));
    TfrmAbout about;
    shot(about, QStringLiteral("dialog_about"));
    TfrmDupWarning warning;
    shot(warning, QStringLiteral("dialog_dup_warning"));
    setBrowserCheck([] { return false; });
    QVERIFY(openHelp(hcOptions, s.dataPath(), s.desktop));
    shot(*helpWindow(), QStringLiteral("help_window"));
    // Unlike the dialogs, this window is no local variable, so it is deleted by hand while the
    // Shell it was opened with still exists.
    delete helpWindow();
    setBrowserCheck(nullptr);
}

QTEST_MAIN(ShellScreens)
#include "shell_screens_test.moc"
