/*
 * Sets up a read-only table that selects whole rows and filters how mouse input changes that
 * selection. Key, mouse and resize events go to QTableView first and are announced by signals
 * afterwards, so a listener finds selection and geometry already up to date. The pop-up shortcut
 * is the exception: it is consumed before the base class sees it. The view opens no menu and
 * counts nothing itself, it only emits.
 */
#include "gui/filelist/found_files_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace pgr {

FoundFilesView::FoundFilesView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    // Lets a column shrink to nothing; the style's own minimum could otherwise push the columns
    // past the edge, with no scroll bar to reach them.
    horizontalHeader()->setMinimumSectionSize(0);
}

QItemSelectionModel::SelectionFlags FoundFilesView::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
    // NoUpdate still lets the row become current; only the selection stays as it was.
    if (index.isValid() && !(model()->flags(index) & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    // The right button opens the pop-up menu for the selection as it is: it
    // only makes the row under it current (the folder commands' row), so the
    // menu's commands, Ctrl-kept selections included, act on what was selected.
    if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                  event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonDblClick)) {
        const auto* m = static_cast<const QMouseEvent*>(event);
        // In a move event button() is NoButton and the held buttons are in buttons() alone.
        // Without the second test, dragging with the right button would change the selection.
        if (m->button() == Qt::RightButton || (m->buttons() & Qt::RightButton)) return QItemSelectionModel::NoUpdate;
    }
    return QTableView::selectionCommand(index, event);
}

void FoundFilesView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    // The keypad modifier tells the keypad's minus from the one on the main keys, which goes on to
    // the base class.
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

}  // namespace pgr
