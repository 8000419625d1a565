#pragma once
// The page "Dup.Files by Set": copies of the files of the SOURCE folders
// among the SEARCH folders. Two folder grids, the source file filters, the
// files excluded from both sets, and the options of the comparison.
#include <QWidget>

#include "core/dups/dup_set_par.h"

class QPushButton;

namespace pgr {
class Host;
}

namespace pgr::gui {

class DupBoxes;
class FolderGrid;
class MaskGrid;

class TpgDupSet : public QWidget {
    Q_OBJECT
  public:
    explicit TpgDupSet(Host& host, QWidget* parent = nullptr);

    // Record side to page: both folder grids, both mask grids (101 rows),
    // the three boxes.
    void showPage(const DupSetPage& page);
    // The page as it stands (blank mask rows left out).
    DupSetPage page() const;
    // After saving: "Same Content" ticked again when both options were off.
    void pageSaved(const DupSetPage& page);

    // The two folder lists of the page.
    enum class Folders { Source, Search };
    // Adds folders chosen in the folder dialog to a list.
    void addFolders(Folders list, const QStringList& folders);

  signals:
    // "Add..." beside a list: the owner asks for folders and adds them.
    void foldersWanted(pgr::gui::TpgDupSet::Folders list);
    // "&Search" and "Help".
    void searchRequested();
    void helpRequested();

  private:
    FolderGrid *dupSourcePaths, *dupSearchPaths;
    MaskGrid *dupFiles, *dupFilesExcl;
    DupBoxes* grpDupSet;
    QPushButton *btnAddSource, *btnRemoveSource, *btnAddSearch, *btnRemoveSearch, *btnRemoveFiles,
        *btnRemoveExcl, *btnSearchDup, *btnHelp;
};

}  // namespace pgr::gui
