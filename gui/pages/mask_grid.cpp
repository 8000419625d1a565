/*
 * Shows file name masks as editable rows and hands them out as a trimmed list. An edit arrives
 * through itemChanged in applyEdit, which trims the text and, in an exclusion grid, blanks a mask
 * that would exclude everything. The flag updating_ keeps applyEdit quiet while the grid changes
 * its own cells. It does not block Qt's signals, so listeners outside still hear those changes.
 */
#include "gui/pages/mask_grid.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "core/search/criteria.h"
#include "gui/host/qt_host.h"
#include "gui/pages/page_widgets.h"

namespace pgr::gui {

MaskGrid::MaskGrid(bool exclusions, QWidget* parent) : QTableWidget(0, 1, parent), exclusions_(exclusions) {
    setHorizontalHeaderLabels({QStringLiteral("Filename")});
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the grid for the next control; the arrow keys move between cells.
    setTabKeyNavigation(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    setMinimumSize(100, 50);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    connect(this, &QTableWidget::itemChanged, this, &MaskGrid::applyEdit);
    setToolTip(maskToolTip());
    fillRows();
}

QString MaskGrid::maskToolTip() {
    return QStringLiteral(
        "File name masks, several in one row separated by \";\" (*.jpg; *.png).\n"
        "* matches any characters, also none; ? matches one character (also a \";\" in a name).\n"
        "* matches every name; *.* only names that hold a dot.\n"
        "A mask matches names only, never a folder path.");
}

// Only adds rows and items and never shrinks the grid. It clears updating_ at its end, so a caller
// that needs the flag afterwards must set it again, as setMasks does.
void MaskGrid::fillRows() {
    updating_ = true;
    const int old = rowCount();
    if (old < kMaskGridRows) setRowCount(kMaskGridRows);
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, 0) == nullptr) setItem(r, 0, new QTableWidgetItem);
    updating_ = false;
}

QStringList MaskGrid::masks() const {
    QStringList out;
    for (int r = 0; r < rowCount(); ++r) {
        const QTableWidgetItem* it = item(r, 0);
        if (it == nullptr) continue;
        const QString t = it->text().trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Dropping all rows first discards the old texts. Masks beyond the last row are ignored.
void MaskGrid::setMasks(const QStringList& list) {
    updating_ = true;
    setRowCount(0);
    updating_ = false;
    fillRows();
    updating_ = true;
    for (int r = 0; r < list.size() && r < rowCount(); ++r) item(r, 0)->setText(list[r]);
    updating_ = false;
}

// "*.bak;*" is refused for its second piece. Each piece must hold "*" itself: in "?;*.bak" the
// piece "?" would otherwise match the one-character name "*".
bool MaskGrid::excludesEverything(const QString& mask) {
    if (!mask.contains(QLatin1Char('*'))) return false;
    for (const auto& m : maskPieces(toBytes(mask)))
        if (m.find('*') != std::string::npos && (matchMask(m, "*") || matchMask(m, "*.*"))) return true;
    return false;
}

// setText emits itemChanged again; the flag ends that second call at once.
void MaskGrid::applyEdit(QTableWidgetItem* it) {
    if (updating_ || it == nullptr) return;
    const QString t = it->text().trimmed();
    updating_ = true;
    if (exclusions_ && excludesEverything(t))
        it->setText(QString());
    else if (t != it->text())
        it->setText(t);
    updating_ = false;
}

void MaskGrid::removeSelectedRows() {
    updating_ = true;
    removeChosenRows(*this);
    updating_ = false;
    fillRows();
}

void MaskGrid::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        removeSelectedRows();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

void MaskGrid::resizeEvent(QResizeEvent* e) {
    QTableWidget::resizeEvent(e);
}

}  // namespace pgr::gui
