#pragma once
// The treemap of one folder: a rectangle per subfolder and per large file,
// each as large as the bytes it takes on the disk, subfolders drawn with
// their own content inside down to a few levels, coloured by depth in shades
// that suit the palette (light or dark). Hovering names a rectangle's path
// and size; a click picks the folder, a double click zooms into it.
#include <QWidget>

#include <vector>

#include "core/disks/folder_sizes.h"

namespace pgr::gui {

class TTreemapView : public QWidget {
    Q_OBJECT
  public:
    explicit TTreemapView(QWidget* parent = nullptr);

    // The folder shown (null: nothing); its walk must outlive the use.
    void setFolder(const FolderNode* folder);
    const FolderNode* folder() const { return folder_; }
    // The folder drawn with a frame (the tree's selection).
    void setMarked(const FolderNode* folder);
    // Lays the map out anew with the totals as they stand.
    void refresh();

    // One rectangle of the map, for the tests and the tooltip.
    struct Cell {
        QRectF rect;
        const FolderNode* folder = nullptr;  // the folder, or the file's folder
        bool isFile = false;
        QString name;  // a file's name; "(other files)" for the rest
        std::int64_t bytes = 0;
        int depth = 0;
    };
    const std::vector<Cell>& cells() const { return cells_; }
    // The deepest rectangle at pos; null for none.
    const Cell* cellAt(const QPointF& pos) const;
    // The path and size the tooltip shows for a cell.
    static QString cellText(const Cell& c);

  signals:
    void folderClicked(const pgr::FolderNode* folder);
    void folderActivated(const pgr::FolderNode* folder);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

  private:
    void layOut(const FolderNode& folder, const QRectF& r, int depth);
    QColor fillOf(const Cell& c) const;

    const FolderNode* folder_ = nullptr;
    const FolderNode* marked_ = nullptr;
    std::vector<Cell> cells_;
};

}  // namespace pgr::gui
