#pragma once
// The "Options" page: the options record on four sub-pages, "General",
// "Archives" (which archive types each function opens), "Exclusions"
// (folders excluded from every search, files excluded from text search) and
// "Duplicate Files" (the cache of fingerprints between runs).
// Every control writes its option into the record at once; the record is
// stored when the program closes.
#include <QWidget>
#include <string>
#include <utility>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QSpinBox;
class QTableWidget;

namespace pgr {
class Host;
struct TOptionsRec;
}  // namespace pgr

namespace pgr::gui {

class FolderGrid;
class MaskGrid;

class TpgOptions : public QWidget {
    Q_OBJECT
  public:
    TpgOptions(Host& host, TOptionsRec& options, QWidget* parent = nullptr);

    // Record to page.
    void showOptions();
    // Grid to record.
    void storeExclFolders();
    void storeTextExclFiles();
    // Restyles the archive grid from the record: a type row and a function
    // column with nothing ticked in italic, struck out. With setSwitch, or
    // when all 24 are off, "Search inside archives" is ticked exactly when
    // at least one type is on.
    void refreshArchiveMarks(bool setSwitch);
    // Whether the archive grid shows row (1..8) or column (1..3) as struck out.
    bool archiveRowStruck(int type) const;
    bool archiveColumnStruck(int func) const;
    // The archive grid's box of type 1..8 for function 1..3.
    void setArchiveBox(int func, int type, bool on);

    // Adds folders chosen in the folder dialog to the excluded folders.
    void addExclFolders(const QStringList& folders);
    // Shows a sub-page: 0 "General", 1 "Archives", 2 "Exclusions", 3 "Duplicate Files".
    void showSubPage(int index);
    // The help context of the sub-page shown.
    int helpContext() const;
    // The folder "Clear cache" empties of the cache's files (the user's cache
    // folder's pelagrin/ unless set).
    void setHashCacheFolder(std::string folder) { hashCacheFolder_ = std::move(folder); }

  signals:
    // "Restore ALL previous settings": the owner loads the stored record into
    // the options and shows them again (showOptions).
    void restoreRequested();
    // "Minimize to System Tray" ticked or cleared.
    void sysTrayToggled(bool on);
    // "Add" of the excluded folders: the owner asks for folders (addExclFolders).
    void exclFoldersWanted();
    void helpRequested(int context);

  private:
    QTabWidget* subPager;
    QCheckBox *cbProgress, *cbShowProgrFiles, *cbExclHidden, *cbExclSystem, *cbZero, *cbFolders, *cbSysTray, *cbSearchTrash,
        *cbMTSearch, *cbArchives;
    QSpinBox* spinSnapshots;
    QTableWidget* gridOpt;
    FolderGrid* gridExcl;
    MaskGrid* exclFilesOpt;
    QPushButton *btnRestore, *btnHelp, *btnExclAdd, *btnExclRemove, *btnExclDefaults, *btnFilesRemove,
        *btnFilesDefaults;
    // "Duplicate Files": the cache of fingerprints between runs.
    QCheckBox *cbHashCache, *cbTrustCache;
    QSpinBox* spHashCacheSize;  // MB
    QPushButton* btnClearCache;
    std::string hashCacheFolder_;

    QWidget* buildGeneral();
    QWidget* buildArchives();
    QWidget* buildExclusions();
    QWidget* buildDuplicates();
    void storeArchiveBox(int row, int column);

    Host& host_;
    TOptionsRec& opt_;
    bool updating_ = false;
};

}  // namespace pgr::gui
