#pragma once
// A folder grid of the parameter pages: "Search" (or "Excl."), "Drive/Folder",
// "Subdir.". At most 100 folders, each path ending in "/", no path twice.
#include <QTableWidget>
#include <functional>
#include <vector>

namespace pgr {
class Host;
}

namespace pgr::gui {

inline constexpr int kGridFolderLimit = 100;

struct GridFolder {
    QString path;
    bool use = false;     // "Search" / "Excl."
    bool subdir = false;  // "Subdir."
    bool operator==(const GridFolder&) const = default;
};

class FolderGrid : public QTableWidget {
    Q_OBJECT
  public:
    enum Column { colUse = 0, colPath = 1, colSubdir = 2 };

    FolderGrid(Host& host, bool exclusions, QWidget* parent = nullptr);

    // The folders in row order; the one empty row of an empty grid is not a folder.
    std::vector<GridFolder> folders() const;
    // Replaces every row (at most 100 are taken); an empty list leaves one empty row.
    void setFolders(const std::vector<GridFolder>& list);
    int folderCount() const;

    // Adds a folder with both boxes ticked. False when the path is empty, the
    // grid already holds exactly that path, or the grid is full (no message).
    bool addFolderRow(const QString& path, bool sort);
    // Adds folders in order; a full grid shows message 0 with 100 and stops.
    // Sorted by path afterwards. Returns the number added.
    int addFolderList(const QStringList& paths);
    // The double-click rule: a chosen path replaces row's path unless some row
    // already holds it (ignoring case); both boxes ticked; sorted.
    bool replaceFolderRow(int row, const QString& path);
    void removeSelectedRows();
    void sortByPath();

    // The folder dialog of a double click; returns the chosen folder or an
    // empty text. Tests replace it.
    std::function<QString(const QString& start)> chooseFolder;

  signals:
    void foldersChanged();

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void setRow(int row, const GridFolder& f);
    void applyRowRules(int row);
    void applyEdit(QTableWidgetItem* item);
    void chooseRowFolder(int row, int column);
    void fitColumns();
    QString pathAt(int row) const;
    void ensureOneRow();

    Host& host_;
    bool updating_ = false;
};

// path with a trailing "/" (empty stays empty).
QString withTrailingSlash(const QString& path);

}  // namespace pgr::gui
