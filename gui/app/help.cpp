#include "gui/app/help.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/host/host.h"
#include "gui/host/qt_host.h"

namespace pgr::gui {

QString helpPageOf(int context) {
    switch (context) {
        case hcMainWindow:
            return QStringLiteral("main_window.html");
        case hcPager:
            return QStringLiteral("disks_overview.html");
        case hcSearchParameters:
            return QStringLiteral("search_parameters.html");
        case hcExtParameters:
            return QStringLiteral("ext_parameters.html");
        case hcFoundFiles:
            return QStringLiteral("found_files.html");
        case hcOptions:
            return QStringLiteral("options.html");
        default:
            return QStringLiteral("index.html");
    }
}

bool installHelp(const QString& helpFolder) {
    if (!QDir().mkpath(helpFolder)) return false;
    bool ok = true;
    QDirIterator it(QStringLiteral(":/help"));
    while (it.hasNext()) {
        const QString src = it.next();
        QFile in(src);
        if (!in.open(QIODevice::ReadOnly)) {
            ok = false;
            continue;
        }
        const QByteArray data = in.readAll();
        const QString dst = QDir(helpFolder).filePath(QFileInfo(src).fileName());
        QFile existing(dst);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == data) continue;
        // A new version of a page replaces the old one whole or not at all.
        QSaveFile out(dst);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) ok = false;
    }
    return ok;
}

bool openHelp(int context, const std::string& dataPath, DesktopServices& desktop) {
    const QString folder = fromBytes(dataPath) + QStringLiteral("help");
    if (!installHelp(folder)) return false;
    return desktop.openWithDefault(toBytes(QDir(folder).filePath(helpPageOf(context))));
}

}  // namespace pgr::gui
