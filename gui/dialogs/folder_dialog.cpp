/*
 * Sets up Qt's file dialog for picking folders only, switches its list and tree to multiple
 * selection just before they appear, and returns the accepted choice as normalized paths without
 * duplicates.
 */
#include "gui/dialogs/folder_dialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QShowEvent>
#include <QUrl>

namespace pgr::gui {

FolderDialog::FolderDialog(QWidget* parent, const QString& start, const QStringList& places)
    : QFileDialog(parent, QStringLiteral("Select Folders"), start) {
    setObjectName(QStringLiteral("FolderDialog"));
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("&Add"));
    QList<QUrl> urls;
    for (const QString& p : places) urls << QUrl::fromLocalFile(p);
    setSidebarUrls(urls);
}

void FolderDialog::showEvent(QShowEvent* e) {
    // With several folders selected, the dialog hands all of them back.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
        if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QFileDialog::showEvent(e);
}

QStringList FolderDialog::chosenFolders() const {
    if (result() != QDialog::Accepted) return {};
    QStringList out;
    for (const QString& f : selectedFiles()) {
        // cleanPath() drops a trailing slash except from the root, so the test adds one to
        // "/home/a" but keeps "/" from turning into "//". Spellings made equal this way are listed
        // once.
        QString path = QDir::cleanPath(f);
        if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
        if (!out.contains(path)) out << path;
    }
    return out;
}

}  // namespace pgr::gui
