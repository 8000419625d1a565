#pragma once
// The "Disks Overview" page: the drives with type, capacity, free space (in
// red below 10 %), a bar of the used share, file system, label and serial;
// refreshed on demand or every minute; a drive opened in the file manager or
// its properties shown; the search for the largest files of a folder; and
// below them the folder sizes of a drive or a folder.
// The drive list is read on a thread of its own with the drive list's time
// limits, so a drive that does not answer never freezes the page; the page
// keeps its own list, so a search that runs meanwhile keeps the one it uses.
#include <QWidget>
#include <functional>
#include <memory>

#include "core/disks/drive_list.h"
#include "gui/progress/work_aside.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class QToolButton;
class QMenu;

namespace pgr {
class Host;
class DesktopServices;
}

namespace pgr::gui {

class TFolderSizesView;

class TpgDisks : public QWidget {
    Q_OBJECT
  public:
    // Column of the drives grid; Total and Free hold the numbers the
    // "Capacity" and "Free" columns sort by, and are hidden.
    enum Column {
        colTotal = 0,
        colFree,
        colDrive,
        colType,
        colCapacity,
        colFreeGb,
        colFileSystem,
        colLabel,
        colSerial,
        colUsed,
        kColumns
    };

    explicit TpgDisks(Host& host, QWidget* parent = nullptr);
    ~TpgDisks() override;

    // Reads the drive list (the drive source) on a thread and fills the grid when
    // it is there; a refresh asked for while one runs is done after it.
    void refreshDrives();
    // Fills the grid from the list the page holds.
    void fillGrid();
    // The page is shown: refresh, the timer as "Auto-refresh every minute"
    // says, the first drive into the folder of the largest files.
    void pageShown();
    // The page is left: the timer stops.
    void pageLeft();
    bool refreshing() const { return refreshing_; }
    const TDriveList& drives() const { return *drives_; }
    // The drive of a grid row (null for none).
    const TmyDrive* driveOfRow(int row) const;
    // Whether row's "Free" cell is drawn in red.
    bool freeCellRed(int row) const;
    // "Properties...": the file manager's, else the drive's figures in a box.
    void drivePropertiesOfRow(int row);
    // The text of that box.
    static QString propertiesText(const TmyDrive& d);

    // The folder of the largest files, as its field shows it.
    QString largeFolder() const;
    void setLargeFolder(const QString& folder);

    // What the page reads the drives with and asks the file manager's
    // properties through; tests give fixtures.
    using DriveSource = std::function<std::unique_ptr<TDriveList>()>;
    using PropertiesShower = std::function<bool(const std::string& path)>;
    void setDriveSource(DriveSource source) { buildDrives_ = std::move(source); }
    void setPropertiesShower(PropertiesShower shower) { showProperties_ = std::move(shower); }
    // The folder sizes view below: the desktop it opens items with, and
    // where its snapshots are kept (keep: how many per folder).
    void setDesktop(DesktopServices* desktop);
    void setSnapshots(std::string folder, std::function<int()> keep);

  signals:
    void drivesRefreshed();
    // "Find", once the folder is checked: the n largest files of folder.
    void largestFilesRequested(const QString& folder, int n);
    // A drive double-clicked, or "Open drive in File Manager".
    void driveOpenRequested(const std::string& mountPoint);
    // "..." beside the folder: the owner asks for one (setLargeFolder).
    void largeFolderWanted();
    void helpRequested(int context);

  private:
    // "Find": checks the folder (messages 38 and 47) and hands it on.
    void findLargestFiles();
    // "Folder Sizes" beside the drives: the selected drive's (message 38
    // when none is); beside the largest files: the folder there (38, 47).
    void showDriveSizes();
    void showFolderSizes();
    // The folder of the largest files when it is one; else its message is
    // shown, the field takes the focus and the text is empty.
    QString checkedLargeFolder();
    void sortByHeader(int column);
    void showPopup(const QPoint& pos);

    QCheckBox *cbIgnoreCD, *cbInternal, *cbRefresh;
    QTimer* timerRefreshDiskOverview;
    QPushButton *btnRefresh, *btnHelp, *btnFindLarge, *btnDriveSizes, *btnFolderSizes;
    TFolderSizesView* folderSizes;
    QToolButton* btnBrowse;
    QLineEdit* edLarge;
    QSpinBox* spinLarge;
    QTableWidget* gridDrives;
    DriveSource buildDrives_;
    PropertiesShower showProperties_;
    Host& host_;
    std::unique_ptr<TDriveList> drives_;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    // Set when the page goes: a list still being read is then dropped.
    StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
    Qt::SortOrder order_ = Qt::AscendingOrder;
    QMenu* popup_;
};

}  // namespace pgr::gui
