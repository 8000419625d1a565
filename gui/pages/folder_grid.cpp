/*
 * Lets the user edit a list of folders, each with two check boxes, through a folder dialog, drag
 * and drop, clicks and the Delete key. The table items are the only store: folders() reads them
 * back, and sorting reads them, orders them and rebuilds the rows through setFolders. Code that
 * writes items sets updating_ first, so that applyEdit answers the user's clicks and not the
 * grid's own writes. An empty grid still has one row without a path, which folders() skips and the
 * next added folder fills.
 */
#include "gui/pages/folder_grid.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <algorithm>

#include "core/host/host.h"
#include "core/host/messages.h"
#include "gui/pages/page_widgets.h"

namespace pgr::gui {

QString withTrailingSlash(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
    return path + QLatin1Char('/');
}

FolderGrid::FolderGrid(Host& host, bool exclusions, QWidget* parent)
    : QTableWidget(0, 3, parent), host_(host) {
    setHorizontalHeaderLabels({exclusions ? QStringLiteral("Excl.") : QStringLiteral("Search"),
                               QStringLiteral("Drive/Folder"), QStringLiteral("Subdir.")});
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // Tab leaves the grid for the next control; the arrow keys move between cells.
    setTabKeyNavigation(false);
    // A long path keeps its start and its last folder readable in a narrow grid.
    setTextElideMode(Qt::ElideMiddle);
    setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    // Two of these stand side by side on the extended page, which must fit the smallest window.
    setMinimumSize(100, 60);
    setDragDropMode(QAbstractItemView::DropOnly);
    horizontalHeader()->setHighlightSections(false);
    // getExistingDirectory gives an empty text when the user cancels, which chooseRowFolder takes
    // as "no change".
    chooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Select Folder"), start);
    };
    connect(this, &QTableWidget::itemChanged, this, &FolderGrid::applyEdit);
    connect(this, &QTableWidget::cellDoubleClicked, this, &FolderGrid::chooseRowFolder);
    ensureOneRow();
    fitColumns();
}

QString FolderGrid::pathAt(int row) const {
    const QTableWidgetItem* it = item(row, colPath);
    return it != nullptr ? it->text() : QString();
}

int FolderGrid::folderCount() const {
    int n = 0;
    for (int r = 0; r < rowCount(); ++r)
        if (!pathAt(r).isEmpty()) ++n;
    return n;
}

std::vector<GridFolder> FolderGrid::folders() const {
    std::vector<GridFolder> out;
    for (int r = 0; r < rowCount(); ++r) {
        const QString p = pathAt(r);
        if (p.isEmpty()) continue;
        // A row with a path got all three items from setRow, so the boxes are read without a null
        // test.
        out.push_back({p, item(r, colUse)->checkState() == Qt::Checked,
                       item(r, colSubdir)->checkState() == Qt::Checked});
    }
    return out;
}

// Puts three new items into the row; the table owns them and deletes the ones they replace.
// setItem raises itemChanged, so callers hold updating_ during the call.
void FolderGrid::setRow(int row, const GridFolder& f) {
    auto* use = new QTableWidgetItem;
    auto* path = new QTableWidgetItem(f.path);
    auto* sub = new QTableWidgetItem;
    use->setCheckState(f.use ? Qt::Checked : Qt::Unchecked);
    sub->setCheckState(f.subdir ? Qt::Checked : Qt::Unchecked);
    path->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    setItem(row, colUse, use);
    setItem(row, colPath, path);
    setItem(row, colSubdir, sub);
    applyRowRules(row);
}

// Check boxes only where there is a path; "Subdir." only while the row is in
// use; an unused row's path in silver.
void FolderGrid::applyRowRules(int row) {
    // Changing flags, check state or colour raises itemChanged again, which would lead back here
    // through applyEdit. The old value is restored, not cleared, because setRow runs this while
    // its caller still needs updating_ set.
    const bool saved = updating_;
    updating_ = true;
    QTableWidgetItem* use = item(row, colUse);
    QTableWidgetItem* path = item(row, colPath);
    QTableWidgetItem* sub = item(row, colSubdir);
    if (use != nullptr && path != nullptr && sub != nullptr) {
        const bool hasPath = !path->text().isEmpty();
        const bool inUse = use->checkState() == Qt::Checked;
        const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        use->setFlags(hasPath ? base | Qt::ItemIsUserCheckable : Qt::ItemIsSelectable);
        sub->setFlags(hasPath && inUse ? base | Qt::ItemIsUserCheckable : Qt::ItemIsSelectable);
        if (!hasPath) {
            // An invalid value removes the check box itself; Qt::Unchecked would still draw an
            // empty one.
            use->setData(Qt::CheckStateRole, QVariant());
            sub->setData(Qt::CheckStateRole, QVariant());
        }
        path->setForeground(hasPath && !inUse ? QBrush(QColor(0xC0, 0xC0, 0xC0)) : QBrush());
    }
    updating_ = saved;
}

void FolderGrid::ensureOneRow() {
    if (rowCount() > 0) return;
    updating_ = true;
    setRowCount(1);
    setRow(0, {});
    updating_ = false;
}

void FolderGrid::setFolders(const std::vector<GridFolder>& list) {
    updating_ = true;
    setRowCount(0);
    // Entries past the limit are dropped without a message: of 130 folders the first 100 are kept.
    const int n = std::min<int>(static_cast<int>(list.size()), kGridFolderLimit);
    setRowCount(n);
    for (int r = 0; r < n; ++r) setRow(r, list[static_cast<std::size_t>(r)]);
    updating_ = false;
    ensureOneRow();
    fitColumns();
    emit foldersChanged();
}

bool FolderGrid::addFolderRow(const QString& rawPath, bool sort) {
    // The slash is added before the comparison, so "/home/a" is refused when "/home/a/" is already
    // listed.
    const QString path = withTrailingSlash(rawPath);
    if (path.isEmpty()) return false;
    for (int r = 0; r < rowCount(); ++r)
        if (pathAt(r) == path) return false;  // exact text: paths differ by case on Linux
    if (folderCount() >= kGridFolderLimit) return false;
    updating_ = true;
    int row = 0;
    // A first row without a path is the placeholder and gets filled. Otherwise a row is appended:
    // with 3 folders, row is 3 and the row count becomes 4.
    if (!(rowCount() >= 1 && pathAt(0).isEmpty())) {
        row = rowCount();
        setRowCount(row + 1);
    }
    setRow(row, {path, true, true});
    updating_ = false;
    if (sort) sortByPath();
    fitColumns();
    emit foldersChanged();
    return true;
}

int FolderGrid::addFolderList(const QStringList& paths) {
    int added = 0;
    for (const QString& p : paths) {
        // The limit is tested here and not read from addFolderRow's result, because false can also
        // mean an empty or repeated path, and those must not end the loop.
        if (folderCount() >= kGridFolderLimit) {
            host_.errorBox(formatMessage(messageText(Msg::MaxFolders), {std::to_string(kGridFolderLimit)}));
            break;
        }
        if (addFolderRow(p, false)) ++added;
    }
    // One sort after the loop is enough. It emits nothing itself; addFolderRow has already
    // reported each added folder.
    sortByPath();
    return added;
}

bool FolderGrid::replaceFolderRow(int row, const QString& rawPath) {
    const QString path = withTrailingSlash(rawPath);
    if (path.isEmpty() || row < 0 || row >= rowCount()) return false;
    // The row's own path is compared too, so choosing the same folder again changes nothing and
    // its boxes keep their state.
    for (int r = 0; r < rowCount(); ++r)
        if (pathAt(r).compare(path, Qt::CaseInsensitive) == 0) return false;
    updating_ = true;
    setRow(row, {path, true, true});
    updating_ = false;
    if (folderCount() > 1) sortByPath();
    emit foldersChanged();
    return true;
}

void FolderGrid::sortByPath() {
    std::vector<GridFolder> list = folders();
    // Byte order of the UTF-8 paths, as the file system would list them.
    std::stable_sort(list.begin(), list.end(), [](const GridFolder& a, const GridFolder& b) {
        // Upper case sorts before lower case: "/B/" (0x42) comes before "/a/" (0x61).
        return a.path.toUtf8() < b.path.toUtf8();
    });
    // setFolders emits foldersChanged, but a mere change of order is not reported; callers emit
    // the signal for their own change. The earlier blocking state is put back in case the grid was
    // already blocked from outside.
    const bool sig = signalsBlocked();
    blockSignals(true);
    setFolders(list);
    blockSignals(sig);
}

void FolderGrid::removeSelectedRows() {
    updating_ = true;
    removeChosenRows(*this);
    updating_ = false;
    // Removing the last folder leaves no rows, so the placeholder is made again.
    ensureOneRow();
    fitColumns();
    emit foldersChanged();
}

void FolderGrid::applyEdit(QTableWidgetItem* it) {
    if (updating_ || it == nullptr) return;
    // Only the first column governs other cells. Clearing it greys the path and disables
    // "Subdir.", whose tick is kept for when the row is used again.
    if (it->column() == colUse) applyRowRules(it->row());
    emit foldersChanged();
}

void FolderGrid::chooseRowFolder(int row, int column) {
    if (column != colPath || !chooseFolder) return;
    const QString chosen = chooseFolder(pathAt(row));
    if (!chosen.isEmpty()) replaceFolderRow(row, chosen);
}

void FolderGrid::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete) {
        removeSelectedRows();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

namespace {
QStringList droppedFolders(const QMimeData* md) {
    QStringList out;
    if (md == nullptr || !md->hasUrls()) return out;
    for (const QUrl& u : md->urls()) {
        if (!u.isLocalFile()) continue;
        const QString p = u.toLocalFile();
        // Plain files are left out; a link to a folder passes, since isDir follows links.
        if (QFileInfo(p).isDir()) out << p;
    }
    return out;
}
}  // namespace

void FolderGrid::dragEnterEvent(QDragEnterEvent* e) {
    if (!droppedFolders(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void FolderGrid::dragMoveEvent(QDragMoveEvent* e) {
    // Called over and over while the mouse moves, so it looks only for URLs and leaves the disk
    // alone. dropEvent filters the folders again.
    if (e->mimeData() != nullptr && e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void FolderGrid::dropEvent(QDropEvent* e) {
    const QStringList list = droppedFolders(e->mimeData());
    if (list.isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    for (const QString& p : list) {
        if (folderCount() >= kGridFolderLimit) {
            host_.errorBox(formatMessage(messageText(Msg::MaxFolders), {std::to_string(kGridFolderLimit)}));
            break;
        }
        // Sorts after each folder, so the rows are in order even when the limit ends the loop
        // early.
        addFolderRow(p, true);
    }
}

void FolderGrid::resizeEvent(QResizeEvent* e) {
    QTableWidget::resizeEvent(e);
    fitColumns();
}

// The check-box columns as wide as their caption plus a margin; the path takes the rest.
void FolderGrid::fitColumns() {
    const QFontMetrics fm = horizontalHeader()->fontMetrics();
    const int wUse = fm.horizontalAdvance(horizontalHeaderItem(colUse)->text()) + 14;
    const int wSub = fm.horizontalAdvance(horizontalHeaderItem(colSubdir)->text()) + 14;
    setColumnWidth(colUse, wUse);
    setColumnWidth(colSubdir, wSub);
    // With a viewport of 300 and check-box columns of 60 each, the path gets 180. In a very narrow
    // grid it keeps 40, and the columns then run past the edge, as the scroll bar is off.
    int rest = viewport()->width() - wUse - wSub;
    setColumnWidth(colPath, std::max(rest, 40));
}

}  // namespace pgr::gui
