/*
 * Copies the built-in help pages to disk and shows the one that belongs to a context. Opening a
 * page first brings the copies up to date, then tries the desktop's browser, and falls back to a
 * single window of the program's own. Two things last between calls: the pointer to that window,
 * and the answer to whether a browser exists, which a replacement check can override.
 */
#include "gui/app/help.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "core/host/host.h"
#include "gui/host/qt_host.h"

// The pages are compiled into the GUI's static library, whose resource table
// is only linked into the program and registered when something asks for it.
static void initHelpResources() {
    // The macro declares a function of the global namespace, so this call has to stay outside
    // pgr::gui.
    Q_INIT_RESOURCE(resources);
}

namespace pgr::gui {

QString helpPageOf(int context) {
    switch (context) {
        case hcMainWindow:
            return QStringLiteral("main_window.html");
        case hcPager:
            return QStringLiteral("disks_overview.html");
        case hcDupSet:
            return QStringLiteral("dup_set.html");
        case hcSearchParameters:
            return QStringLiteral("search_parameters.html");
        case hcExtParameters:
            return QStringLiteral("ext_parameters.html");
        case hcFoundFiles:
            return QStringLiteral("found_files.html");
        case hcOptions:
        case hcOptionsSubPager:
            return QStringLiteral("options.html");
        default:
            return QStringLiteral("index.html");
    }
}

QStringList helpFileNames() {
    initHelpResources();
    QStringList names;
    // Lists the top level of the folder only; a page in a subfolder would not be found.
    QDirIterator it(QStringLiteral(":/help"));
    while (it.hasNext()) names << QFileInfo(it.next()).fileName();
    names.sort();
    return names;
}

bool installHelp(const QString& helpFolder) {
    const QStringList names = helpFileNames();
    if (names.isEmpty()) return false;
    if (!QDir().mkpath(helpFolder)) return false;
    bool ok = true;
    for (const QString& name : names) {
        QFile in(QStringLiteral(":/help/") + name);
        if (!in.open(QIODevice::ReadOnly)) {
            // One unreadable page does not stop the others from being installed, but the result is
            // still false.
            ok = false;
            continue;
        }
        const QByteArray data = in.readAll();
        const QString dst = QDir(helpFolder).filePath(name);
        QFile existing(dst);
        // Comparing the bytes avoids rewriting unchanged pages on every opening, and it also
        // restores a page that was edited or cut short.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == data) continue;
        // A new version of a page replaces the old one whole or not at all.
        QSaveFile out(dst);
        // The tests run in order, so commit() is reached only after a full write. Without it
        // QSaveFile drops its temporary file and the old page stays.
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) ok = false;
    }
    return ok;
}

namespace {

std::function<bool()>& browserCheck() {
    static std::function<bool()> check;
    return check;
}

bool askXdgMime() {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // Both tools are needed: one answers the question, the other is what opens a page.
    if (xdgOpen.isEmpty() || xdgMime.isEmpty()) return false;
    QProcess p;
    p.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    // Also false when the process could not start. A hanging tool holds the caller for about 4
    // seconds at most: 3 for the answer and 1 after the kill.
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    // A normal exit is not enough, since empty output means that no program is registered for
    // HTML.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
           !p.readAllStandardOutput().trimmed().isEmpty();
}

QPointer<QDialog>& helpDialog() {
    static QPointer<QDialog> dlg;
    return dlg;
}

void showInHelpWindow(const QString& page) {
    QPointer<QDialog>& dlg = helpDialog();
    if (!dlg) {
        dlg = new QDialog;
        dlg->setObjectName(QStringLiteral("helpWindow"));
        // Closing deletes the dialog, and the QPointer then turns null by itself, so the next call
        // builds a new window instead of using a dangling pointer.
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setWindowTitle(QStringLiteral("Pelagrin Help"));
        dlg->resize(720, 560);
        auto* lay = new QVBoxLayout(dlg);
        auto* browser = new QTextBrowser;
        browser->setObjectName(QStringLiteral("helpBrowser"));
        browser->setOpenLinks(true);
        browser->setOpenExternalLinks(false);
        lay->addWidget(browser);
        auto* close = new QPushButton(QStringLiteral("&Close"));
        QObject::connect(close, &QPushButton::clicked, dlg, &QDialog::close);
        lay->addWidget(close, 0, Qt::AlignRight);
    }
    auto* browser = dlg->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"));
    browser->setSource(QUrl::fromLocalFile(page));
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
}

}  // namespace

void setBrowserCheck(std::function<bool()> check) {
    browserCheck() = std::move(check);
}

bool desktopHasBrowser() {
    // A replacement is asked on every call, and setting an empty function brings the real question
    // back.
    if (browserCheck()) return browserCheck()();
    // Asked at the first call that gets here and kept for the run, so a browser installed later is
    // noticed only after a restart.
    static const bool has = askXdgMime();
    return has;
}

bool openHelp(int context, const std::string& dataPath, DesktopServices& desktop) {
    const QString folder = fromBytes(dataPath) + QStringLiteral("help");
    if (!installHelp(folder)) return false;
    const QString page = QDir(folder).filePath(helpPageOf(context));
    // A browser that is registered but fails to start also leads to the help window below.
    if (desktopHasBrowser() && desktop.openWithDefault(toBytes(page))) return true;
    showInHelpWindow(page);
    return true;
}

QWidget* helpWindow() {
    return helpDialog().data();
}

}  // namespace pgr::gui
