#pragma once
// The folder tree of a folder-size walk as an item model: "Folder", "Size"
// (the bytes on the disk), "Share" (of the parent, drawn as a bar), "Files",
// "Last change" and, against an earlier snapshot, "Change". Rows come from the walk's nodes as they are read; a
// folder's rows are made when it is expanded (fetchMore), so a tree of a
// million folders costs only what is shown. refresh(), called a few times a
// second while the walk runs, adds the rows that have appeared, re-sorts and
// repaints with the totals as they stand.
#include <QAbstractItemModel>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/disks/folder_sizes.h"
#include "core/disks/size_snapshots.h"

namespace pgr::gui {

class TFolderSizesModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Column { colFolder = 0, colSize, colShare, colFiles, colChanged, colChange, kColumns };
    // The share of the parent (0..1) behind the "Share" cell's bar.
    static constexpr int kShareRole = Qt::UserRole + 1;

    explicit TFolderSizesModel(QObject* parent = nullptr);
    ~TFolderSizesModel() override;

    // Shows the tree below root (null: nothing); the walk must outlive the
    // model's use of it (until the next setRoot).
    void setRoot(const FolderNode* root);
    const FolderNode* root() const;
    void refresh();

    // Compares with an earlier snapshot (null: none): the "Change" column
    // shows each folder's change "since" the given day, folders that are new
    // say so, and those that went are shown greyed where they were.
    void setComparison(std::shared_ptr<const SizeSnapshot> then, const QString& since);
    const SizeSnapshot* comparison() const { return then_.get(); }

    // Null for a folder that went since the snapshot compared.
    const FolderNode* nodeOf(const QModelIndex& index) const;
    // The index of node, making the rows on its way as needed; invalid when
    // node is not (yet) in the tree shown.
    QModelIndex indexOf(const FolderNode* node);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order) override;

  private:
    struct Item;
    Item* itemOf(const QModelIndex& index) const;
    QModelIndex indexOfItem(Item* item, int column = 0) const;
    void populate(Item* item);
    void sortChildren(Item* item);
    bool less(const Item* a, const Item* b) const;

    FolderChange changeOfItem(const Item* item) const;
    QString changeText(const FolderChange& ch) const;
    QVariant goneData(const Item& item, int column, int role) const;

    std::unique_ptr<Item> root_;
    std::shared_ptr<const SizeSnapshot> then_;
    QString since_;
    // The folders of the snapshot by their parent's path: what may have gone.
    std::unordered_map<std::string, std::vector<std::pair<std::string, FolderTotals>>> thenChildren_;
    int sortColumn_ = colSize;
    Qt::SortOrder order_ = Qt::DescendingOrder;
};

}  // namespace pgr::gui
