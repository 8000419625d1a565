/*
 * Sets up a read-only grid of whole rows and decides which input may change its selection. Bulk
 * changes go through selectRows, which replaces the old selection; clicks and keys go through
 * selectionCommand, which can answer NoUpdate. Releases and resizes reach QTableView first and are
 * signalled afterwards, so a listener sees the state they left.
 */
#include "gui/filelist/found_files_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <vector>

#include "gui/filelist/found_files_model.h"

namespace pgr::gui {

FoundFilesView::FoundFilesView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without this scroll bar a column beyond the right edge is out of the mouse's reach, so the
    // widths have to be fitted to the viewport.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(0);
}

void FoundFilesView::selectRows(const std::function<bool(int)>& selected) {
    QAbstractItemModel* m = model();
    QItemSelectionModel* sm = selectionModel();
    if (m == nullptr || sm == nullptr) return;
    QItemSelection selection;
    const int rows = m->rowCount();
    const int last = m->columnCount() - 1;
    // Neighbouring rows are joined into one range to keep the selection small: rows 1, 2 and 4
    // give the ranges 1-2 and 4-4. The row that ends a run is asked about twice (here row 3), so
    // selected() must answer the same each time.
    for (int r = 0; r < rows;) {
        if (!selected(r)) {
            ++r;
            continue;
        }
        int end = r;
        while (end + 1 < rows && selected(end + 1)) ++end;
        selection.select(m->index(r, 0), m->index(end, last));
        r = end + 1;
    }
    // Cleared first, then selected: the model compares the old and the new
    // selection range by range, which for many ranges at once takes their product.
    sm->clearSelection();
    sm->select(selection, QItemSelectionModel::Select);
}

void FoundFilesView::selectAll() {
    auto* m = qobject_cast<FoundFilesModel*>(model());
    if (m == nullptr) return;
    const std::vector<int>& skip = m->unselectableRows();
    // The binary search relies on unselectableRows() being in ascending order; out of order, a row
    // to be skipped could get selected.
    selectRows([&skip](int r) { return !std::binary_search(skip.begin(), skip.end(), r); });
}

QItemSelectionModel::SelectionFlags FoundFilesView::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
    if (index.isValid() && !(model()->flags(index) & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    // The right button opens the pop-up menu for the selection as it is: it
    // only makes the row under it current (the folder commands' row), so the
    // menu's commands, Ctrl-kept selections included, act on what was selected.
    if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                  event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonDblClick)) {
        const auto* m = static_cast<const QMouseEvent*>(event);
        // For a move event button() is Qt::NoButton, so a drag with the right button held is
        // recognised only through buttons().
        if (m->button() == Qt::RightButton || (m->buttons() & Qt::RightButton)) return QItemSelectionModel::NoUpdate;
    }
    return QTableView::selectionCommand(index, event);
}

void FoundFilesView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    // Minus counts only with the keypad modifier; Ctrl with the main keyboard's minus goes on to
    // QTableView.
    if (ctrl && (event->key() == Qt::Key_M || (keypad && event->key() == Qt::Key_Minus))) {
        emit popupRequested();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void FoundFilesView::keyReleaseEvent(QKeyEvent* event) {
    QTableView::keyReleaseEvent(event);
    emit inputReleased();
}

void FoundFilesView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    emit inputReleased();
}

void FoundFilesView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    emit resized();
}

}  // namespace pgr::gui
