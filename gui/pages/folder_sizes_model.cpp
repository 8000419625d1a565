/*
 * Shows a tree of FolderNode totals in a Qt view, one row for each folder, and can compare it with
 * an earlier snapshot. A row is an Item whose address is the internal pointer of its indexes; a
 * hidden root item stands for the invalid index. Child rows are made on demand: fetchMore builds
 * them, or marks a folder that has not been read, and refresh() builds those later. setComparison
 * groups the snapshot by parent folder, from which populate adds rows for folders that are gone.
 * The nodes are not owned here and must stay alive as long as the model points at them.
 */
#include "gui/pages/folder_sizes_model.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "core/base/size_text.h"
#include "core/filelist/list_texts.h"
#include "core/platform/datetime.h"
#include "core/platform/numfmt.h"
#include "gui/host/qt_host.h"

namespace pgr::gui {

// Children are held by pointer, so an Item keeps its address when the vector around it is sorted
// or moved; the indexes rely on that. row repeats the Item's position in parent->children and must
// be renewed after every reorder.
struct TFolderSizesModel::Item {
    const FolderNode* node = nullptr;  // null for a folder that went
    std::string path;                  // with a final "/"
    std::string goneName;
    FolderTotals goneTotals;
    Item* parent = nullptr;
    int row = 0;
    // Set once the child rows were built, even if there were none, so that the folder is not asked
    // for again.
    bool populated = false;
    bool wanted = false;  // fetchMore was asked before the folder was read
    std::vector<std::unique_ptr<Item>> children;
};

namespace {

QString changedText(std::int64_t ns) {
    // Zero or less counts as "no time known" and leaves the cell blank. Otherwise 1'500'000'000 ns
    // becomes 1 s and 500'000'000 ns.
    if (ns <= 0) return {};
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return fromBytes(defaultDateText(timeToDayCount(ts)));
}

}  // namespace

TFolderSizesModel::TFolderSizesModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<Item>()) {
    root_->populated = true;
}

// Defined here because Item is complete only in this file, and unique_ptr needs the full type to
// delete it.
TFolderSizesModel::~TFolderSizesModel() = default;

// Throws away every Item, so indexes from before are void; the reset tells the views. A null root
// leaves the model empty. The top folder is the hidden root's only child, which makes its default
// row of 0 right.
void TFolderSizesModel::setRoot(const FolderNode* root) {
    beginResetModel();
    root_ = std::make_unique<Item>();
    root_->populated = true;
    if (root) {
        auto top = std::make_unique<Item>();
        top->node = root;
        top->path = root->path();
        top->parent = root_.get();
        root_->children.push_back(std::move(top));
    }
    endResetModel();
}

void TFolderSizesModel::setComparison(std::shared_ptr<const SizeSnapshot> then, const QString& since) {
    // Has to be read first: setRoot below replaces the items that root() looks at.
    const FolderNode* top = root();
    then_ = std::move(then);
    since_ = since;
    thenChildren_.clear();
    if (then_)
        for (const auto& [path, totals] : then_->folders) {
            if (path.size() < 2) continue;
            // Splits the path at the slash before the last one. "/home/a/b/" has 10 characters, so
            // the search starts at 8 and finds cut = 7: parent "/home/a/", name "b". The path "/"
            // has no parent and was skipped above.
            const std::size_t cut = path.rfind('/', path.size() - 2);
            if (cut == std::string::npos) continue;
            thenChildren_[path.substr(0, cut + 1)].emplace_back(path.substr(cut + 1, path.size() - cut - 2), totals);
        }
    // The rows are made again, with the folders that went among them.
    setRoot(top);
    emit headerDataChanged(Qt::Horizontal, colChange, colChange);
}

const FolderNode* TFolderSizesModel::root() const {
    return root_->children.empty() ? nullptr : root_->children[0]->node;
}

TFolderSizesModel::Item* TFolderSizesModel::itemOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : root_.get();
}

FolderChange TFolderSizesModel::changeOfItem(const Item* item) const {
    if (!then_) return {};
    // A missing side is passed as nullopt: the present for a folder that went, the past for one
    // the snapshot does not hold.
    if (item->node == nullptr) return changeOf(std::nullopt, item->goneTotals);
    auto it = then_->folders.find(item->path);
    return changeOf(item->node->totals(),
                    it == then_->folders.end() ? std::nullopt : std::optional<FolderTotals>(it->second));
}

const FolderNode* TFolderSizesModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? itemOf(index)->node : nullptr;
}

QModelIndex TFolderSizesModel::indexOfItem(Item* item, int column) const {
    if (item == nullptr || item == root_.get()) return {};
    return createIndex(item->row, column, item);
}

// Climbs from node to the top, then walks the same chain down through the Items, making rows where
// needed. The result is invalid when node hangs under another root, or when a folder on the way
// has not been read: fetchMore then only marks it, and no child matches.
QModelIndex TFolderSizesModel::indexOf(const FolderNode* node) {
    if (node == nullptr || root() == nullptr) return {};
    std::vector<const FolderNode*> chain;
    for (const FolderNode* n = node; n; n = n->parent()) chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    if (chain.front() != root()) return {};
    Item* item = root_->children[0].get();
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!item->populated) fetchMore(indexOfItem(item));
        auto it = std::find_if(item->children.begin(), item->children.end(),
                               [&](const auto& c) { return c->node == chain[i]; });
        if (it == item->children.end()) return {};
        item = it->get();
    }
    return indexOfItem(item);
}

QModelIndex TFolderSizesModel::index(int row, int column, const QModelIndex& parent) const {
    Item* p = itemOf(parent);
    if (row < 0 || column < 0 || column >= kColumns || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, column, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex TFolderSizesModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    // The top folder's parent is the hidden root, which indexOfItem turns into the invalid index,
    // as Qt expects for a top-level row.
    return indexOfItem(itemOf(child)->parent);
}

int TFolderSizesModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention for trees, only column 0 has children.
    if (parent.column() > 0) return 0;
    return static_cast<int>(itemOf(parent)->children.size());
}

int TFolderSizesModel::columnCount(const QModelIndex&) const {
    return kColumns;
}

bool TFolderSizesModel::hasChildren(const QModelIndex& parent) const {
    const Item* item = itemOf(parent);
    if (item == root_.get()) return !item->children.empty();
    if (parent.column() > 0 || item->node == nullptr) return false;
    // The snapshot's subfolders are enough for an answer here: even if none is left on the disk,
    // populate will add rows for those that went.
    if (!item->populated && thenChildren_.count(item->path)) return true;
    // Not read yet: it may have subfolders.
    return !item->node->listed() || !item->node->children().empty() || !item->children.empty();
}

bool TFolderSizesModel::canFetchMore(const QModelIndex& parent) const {
    const Item* item = itemOf(parent);
    // Stays true while a folder waits to be read, so a view may ask several times; fetchMore then
    // just sets wanted again.
    return item != root_.get() && item->node != nullptr && !item->populated;
}

void TFolderSizesModel::fetchMore(const QModelIndex& parent) {
    Item* item = itemOf(parent);
    if (item == root_.get() || item->node == nullptr || item->populated) return;
    if (!item->node->listed()) {
        item->wanted = true;  // refresh() adds its rows once it has been read
        return;
    }
    populate(item);
}

// Needs a node that has been read, and runs once for an Item; fetchMore and refresh() both check
// populated first. A second run would announce rows that the views already have.
void TFolderSizesModel::populate(Item* item) {
    const auto& nodes = item->node->children();
    item->populated = true;
    std::vector<std::unique_ptr<Item>> made;
    made.reserve(nodes.size());
    std::unordered_set<std::string_view> names;
    for (const auto& n : nodes) {
        auto c = std::make_unique<Item>();
        c->node = n.get();
        c->path = item->path + n->name() + "/";
        c->parent = item;
        names.insert(n->name());
        made.push_back(std::move(c));
    }
    // What the snapshot compared had here and the walk did not find.
    if (auto it = thenChildren_.find(item->path); it != thenChildren_.end())
        for (const auto& [name, totals] : it->second) {
            // Still there, so the row made from its node covers it; changeOfItem looks up the old
            // totals by path.
            if (names.count(name)) continue;
            auto c = std::make_unique<Item>();
            c->path = item->path + name + "/";
            c->goneName = name;
            c->goneTotals = totals;
            c->parent = item;
            made.push_back(std::move(c));
        }
    // With no rows the range would be 0 to -1, which beginInsertRows does not accept.
    if (made.empty()) return;
    // Rows are sorted and numbered before they are announced, so views get them in their final
    // order. item->children itself changes only between beginInsertRows and endInsertRows, as Qt
    // requires.
    std::stable_sort(made.begin(), made.end(), [this](const auto& a, const auto& b) { return less(a.get(), b.get()); });
    for (std::size_t i = 0; i < made.size(); ++i) made[i]->row = static_cast<int>(i);
    beginInsertRows(indexOfItem(item), 0, static_cast<int>(made.size()) - 1);
    item->children = std::move(made);
    endInsertRows();
}

// A folder that went counts as zero in files, size and date, so it sorts below any folder with
// more. Only the change column uses its old totals.
bool TFolderSizesModel::less(const Item* a, const Item* b) const {
    const FolderTotals ta = a->node ? a->node->totals() : FolderTotals{};
    const FolderTotals tb = b->node ? b->node->totals() : FolderTotals{};
    const std::string& na = a->node ? a->node->name() : a->goneName;
    const std::string& nb = b->node ? b->node->name() : b->goneName;
    int c = 0;
    switch (sortColumn_) {
        case colFolder:
            c = na.compare(nb);
            break;
        case colChange: {
            const std::int64_t da = changeOfItem(a).allocated, db = changeOfItem(b).allocated;
            c = da < db ? -1 : da > db;
            break;
        }
        case colFiles:
            c = ta.files < tb.files ? -1 : ta.files > tb.files;
            break;
        case colChanged:
            c = ta.newestNs < tb.newestNs ? -1 : ta.newestNs > tb.newestNs;
            break;
        default:  // size and share
            // Rows compared here are siblings and share one parent, so ordering by size also
            // orders them by share.
            c = ta.allocated < tb.allocated ? -1 : ta.allocated > tb.allocated;
            break;
    }
    // Equal values fall back to the name, ascending in both directions. For "a" and "b" in
    // descending order the comparison -1 is flipped to 1, and c > 0 below still puts "a" first.
    if (c == 0) c = na.compare(nb) * (order_ == Qt::DescendingOrder ? -1 : 1);
    return order_ == Qt::AscendingOrder ? c < 0 : c > 0;
}

void TFolderSizesModel::sortChildren(Item* item) {
    if (item->children.size() > 1)
        std::stable_sort(item->children.begin(), item->children.end(),
                         [this](const auto& a, const auto& b) { return less(a.get(), b.get()); });
    for (auto& c : item->children) sortChildren(c.get());
}

void TFolderSizesModel::sort(int column, Qt::SortOrder order) {
    // Stored because populate sorts rows made later by the same column and direction.
    sortColumn_ = column;
    order_ = order;
    refresh();
}

// Call it after the walk has read more folders or totals have changed. It first inserts rows for
// folders that were waiting, then sorts the whole tree again with the current totals and moves the
// persistent indexes along.
void TFolderSizesModel::refresh() {
    // Folders expanded before they were read get their rows now.
    std::vector<Item*> waiting;
    std::vector<Item*> stack{root_.get()};
    while (!stack.empty()) {
        Item* it = stack.back();
        stack.pop_back();
        if (it->wanted && !it->populated && it->node && it->node->listed()) waiting.push_back(it);
        for (auto& c : it->children) stack.push_back(c.get());
    }
    // Done before the layout change begins, because populate announces its own row insertions and
    // the two kinds of change must not be nested.
    for (Item* it : waiting) populate(it);
    if (root_->children.empty()) return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal, since views and proxies may create persistent indexes in answer to
    // it. Their Items are noted before sorting; the Items stay where they are in memory while
    // their row numbers change.
    const QModelIndexList before = persistentIndexList();
    std::vector<Item*> items;
    items.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before) items.push_back(itemOf(i));
    sortChildren(root_.get());
    // The rows are numbered anew before the new indexes are built, because indexOfItem reads
    // item->row.
    stack.assign(1, root_.get());
    while (!stack.empty()) {
        Item* it = stack.back();
        stack.pop_back();
        for (std::size_t k = 0; k < it->children.size(); ++k) {
            it->children[k]->row = static_cast<int>(k);
            stack.push_back(it->children[k].get());
        }
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (int k = 0; k < before.size(); ++k) after.push_back(indexOfItem(items[static_cast<std::size_t>(k)], before[k].column()));
    // Selection and expansion hang on these indexes: a selected folder that moves from row 2 to
    // row 0 stays selected.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QVariant TFolderSizesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Item* item = itemOf(index);
    if (item->node == nullptr) return goneData(*item, index.column(), role);
    const FolderNode& n = *item->node;
    const FolderTotals t = n.totals();
    const NumberSeparators seps = userNumberSeparators();
    // The part of the parent's disk space: 30 of 120 gives 0.25, shown as "25.0 %". The top folder
    // is 1, a parent of size zero gives 0, and the clamp keeps the result within 0 and 1 whatever
    // the totals say.
    const auto share = [&]() -> double {
        if (n.parent() == nullptr) return 1.0;
        const std::int64_t whole = n.parent()->totals().allocated;
        return whole > 0 ? std::clamp(static_cast<double>(t.allocated) / static_cast<double>(whole), 0.0, 1.0) : 0.0;
    };
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case colFolder:
                    return fromBytes(n.name());
                case colSize:
                    return fromBytes(sizeToText(false, t.allocated, seps)).trimmed();
                case colShare:
                    return QStringLiteral("%1 %").arg(share() * 100, 0, 'f', 1);
                case colFiles:
                    return fromBytes(countToText(t.files, seps));
                case colChanged:
                    return changedText(t.newestNs);
                case colChange:
                    // Without a snapshot the cell is blank, not zero.
                    return then_ ? changeText(changeOfItem(item)) : QVariant();
            }
            break;
        case kShareRole:
            return index.column() == colShare ? QVariant(share()) : QVariant();
        case Qt::TextAlignmentRole:
            if (index.column() == colSize || index.column() == colFiles || index.column() == colChange)
                return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            break;
        case Qt::DecorationRole:
            // unreadable() is an error number, used with strerror in the tool tip, and is looked
            // at only once the folder has been listed.
            if (index.column() == colFolder)
                return QApplication::style()->standardIcon(n.listed() && n.unreadable() != 0
                                                               ? QStyle::SP_MessageBoxWarning
                                                               : QStyle::SP_DirIcon);
            break;
        case Qt::ToolTipRole: {
            QString tip = fromBytes(n.path()) + QLatin1Char('\n') +
                          QStringLiteral("%1 on the disk, %2 of data, %3 files, %4 folders")
                              .arg(fromBytes(sizeToText(false, t.allocated, seps)).trimmed(),
                                   fromBytes(sizeToText(false, t.apparent, seps)).trimmed(),
                                   fromBytes(countToText(t.files, seps)), fromBytes(countToText(t.folders, seps)));
            if (n.listed() && n.unreadable() != 0)
                tip += QStringLiteral("\nCould not be read wholly: %1").arg(QString::fromLocal8Bit(std::strerror(n.unreadable())));
            return tip;
        }
    }
    return {};
}

QString TFolderSizesModel::changeText(const FolderChange& ch) const {
    const NumberSeparators seps = userNumberSeparators();
    const std::int64_t d = ch.allocated;
    // The sign is written here and sizeToText gets the amount without it: -4096 becomes "-"
    // followed by the text for 4096.
    const QString amount = d == 0 ? QStringLiteral("0") : (d > 0 ? QStringLiteral("+") : QStringLiteral("-")) +
                                                              fromBytes(sizeToText(false, d > 0 ? d : -d, seps)).trimmed();
    switch (ch.kind) {
        case FolderChange::Kind::New:
            return QStringLiteral("new since %1 (%2)").arg(since_, amount);
        case FolderChange::Kind::Gone:
            return QStringLiteral("gone since %1 (%2)").arg(since_, amount);
        default:
            return QStringLiteral("%1 since %2").arg(amount, since_);
    }
}

// Serves rows that have no node, so it uses only the Item's own fields and the comparison. Size,
// share, files and date stay blank; the disabled text colour and the trash icon set the row apart.
QVariant TFolderSizesModel::goneData(const Item& item, int column, int role) const {
    switch (role) {
        case Qt::DisplayRole:
            if (column == colFolder) return fromBytes(item.goneName);
            if (column == colChange) return changeText(changeOfItem(&item));
            return {};
        case Qt::TextAlignmentRole:
            if (column == colChange) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case Qt::ForegroundRole:
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        case Qt::DecorationRole:
            if (column == colFolder) return QApplication::style()->standardIcon(QStyle::SP_TrashIcon);
            return {};
        case Qt::ToolTipRole:
            return fromBytes(item.path) + QStringLiteral("\nNo longer there; it took %1 on the disk then.")
                                               .arg(fromBytes(sizeToText(false, item.goneTotals.allocated,
                                                                         userNumberSeparators()))
                                                        .trimmed());
    }
    return {};
}

QVariant TFolderSizesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case colFolder:
            return QStringLiteral("Folder");
        case colSize:
            return QStringLiteral("Size");
        case colShare:
            return QStringLiteral("Share");
        case colFiles:
            return QStringLiteral("Files");
        case colChanged:
            return QStringLiteral("Last change");
        case colChange:
            // This title depends on the snapshot, which is why setComparison also emits
            // headerDataChanged for the column.
            return then_ ? QStringLiteral("Change since %1").arg(since_) : QStringLiteral("Change");
    }
    return {};
}

}  // namespace pgr::gui
