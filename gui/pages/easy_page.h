#pragma once
// The quick page "Search Parameters": one file mask with its history and the
// drives and folders to search.
#include <QWidget>

#include "core/pages/stored_pages.h"
#include "core/base/request_records.h"

class QComboBox;
class QPushButton;

namespace pgr {
class Host;
}  // namespace pgr

namespace pgr::gui {

class FolderGrid;
class DupBoxes;
class TextBox;

class TpgEasy : public QWidget {
    Q_OBJECT
  public:
    TpgEasy(Host& host, QWidget* parent = nullptr);

    // Copies the page into the record (the stored mask, the history, the
    // folders, the duplicate boxes). The text-search parameters stay.
    void saveEasyPar(TEasyPar& par);
    // Puts a record onto the page.
    void showEasyPar(const TEasyPar& par);
    // A function without a stored record: the home folder, both boxes ticked.
    void setEasyDefaults();
    // What the page shows, as the page model holds it, and back.
    EasyPage page() const;
    void showPage(const EasyPage& pg);
    // After the page was saved into its record: the history and the
    // duplicate boxes as the save left them.
    void pageSaved(const EasyPage& pg);
    // Shows the duplicate or the text group for the function.
    void setFunction(AppState state);
    void showTextLabel(const TTextPar& par);

    // Adds folders chosen in the folder dialog.
    void addFolders(const QStringList& folders);
    // Folders given on the command line: each is in the grid, ticked with
    // its subfolders, and every other row is unticked; a full grid gives the
    // last rows that are not among them up for them.
    void searchOnlyIn(const QStringList& folders);
    // The mask field takes the focus.
    void focusMask();
    // "&Search" enabled or not; tip says why not (empty when it is).
    void setSearchAllowed(bool allowed, const QString& tip);

  signals:
    void searchRequested();
    // "Change..." of the text to be searched.
    void textRequested();
    // "&Add...": the owner asks for folders (addFolders).
    void foldersWanted();
    void helpRequested();

  private:
    QComboBox* edFile;
    FolderGrid* easyGrid;
    QPushButton *btnAdd, *btnRemove, *btnSearch, *btnHelp;
    DupBoxes* grpSame;
    TextBox* grpText;
    Host& host_;
};

}  // namespace pgr::gui
