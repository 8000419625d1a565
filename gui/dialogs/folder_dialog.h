#pragma once
// Choosing folders: the desktop's folder dialog, with its places (home, the
// mounted drives), a path field and the folder chosen last. Qt's own dialog,
// used where the desktop offers none, takes several folders at once.
#include <QFileDialog>
#include <QStringList>
#include <functional>

namespace pgr::gui {

class FolderDialog : public QFileDialog {
    Q_OBJECT
  public:
    // start: the folder it opens in; places: the folders beside the list
    // (the home folder first).
    FolderDialog(QWidget* parent, const QString& start, const QStringList& places);

    // The chosen folders, each ending in "/"; empty when the dialog was cancelled.
    QStringList chosenFolders() const;

  protected:
    // Qt's own dialog builds its views only when it is shown.
    void showEvent(QShowEvent* e) override;
};

// Asks for folders starting at start; empty when none was chosen. The main
// window's one picker; tests put a scripted one in its place.
using FolderPicker = std::function<QStringList(const QString& start)>;

}  // namespace pgr::gui
