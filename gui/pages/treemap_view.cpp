/*
 * Draws a folder tree as nested rectangles whose areas follow allocated bytes. refresh() rebuilds
 * cells_ through the recursive layOut(); painting, clicks and tool tips then work from that list
 * alone. Its order matters: a parent stands before its contents, so contents are painted over it
 * and the last hit is the deepest. The view and its cells hold plain pointers into the tree, so
 * the tree must stay alive while shown, and refresh() must follow any change to it.
 */
#include "gui/pages/treemap_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "core/base/size_text.h"
#include "core/disks/treemap_layout.h"
#include "core/platform/numfmt.h"
#include "gui/host/qt_host.h"

namespace pgr::gui {

namespace {

// Below these a rectangle is not split further or labelled.
constexpr double kMinSplit = 24;
// Depth counts from 0, so cells have depths 0 to 3: one at depth 2 is still split (2 + 1 < 4), one
// at depth 3 is not.
constexpr int kMaxDepth = 4;
constexpr double kFrame = 2;
// Height of the strip at the top of a folder's rectangle that keeps its name clear of its
// contents.
constexpr double kHeader = 14;

bool darkPalette(const QPalette& p) {
    return p.color(QPalette::Window).lightness() < 128;
}

}  // namespace

TTreemapView::TTreemapView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("treemap"));
    setMouseTracking(true);
    setMinimumSize(120, 80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Null is allowed: it empties the map, and the prompt to choose a folder is painted instead.
void TTreemapView::setFolder(const FolderNode* folder) {
    folder_ = folder;
    refresh();
}

// Marking changes no rectangle, so a repaint is enough. A folder without a cell, such as the one
// being shown, gets no outline.
void TTreemapView::setMarked(const FolderNode* folder) {
    marked_ = folder;
    update();
}

void TTreemapView::refresh() {
    cells_.clear();
    // An outline drawn with a one pixel pen reaches one pixel past the rectangle's right and
    // bottom, so a 400 x 300 widget is laid out as 399 x 299.
    if (folder_ != nullptr && width() > 2 && height() > 2) layOut(*folder_, QRectF(rect()).adjusted(0, 0, -1, -1), 0);
    update();
}

// Lists the folder's parts, lays them out by size and descends into subfolders with enough room.
// For 100 bytes allocated, subfolders of 60 and 10 and one listed file of 20 leave a rest of 10,
// giving the sizes 60, 20, 10, 10.
void TTreemapView::layOut(const FolderNode& folder, const QRectF& r, int depth) {
    if (!folder.listed()) return;
    struct Part {
        const FolderNode* folder;
        bool isFile;
        QString name;
        std::int64_t bytes;
    };
    std::vector<Part> parts;
    std::int64_t rest = folder.totals().allocated;
    for (const auto& c : folder.children()) {
        const std::int64_t b = c->totals().allocated;
        rest -= b;
        if (b > 0) parts.push_back({c.get(), false, {}, b});
    }
    for (const FolderFile& f : folder.largestFiles()) {
        rest -= f.allocated;
        if (f.allocated > 0) parts.push_back({&folder, true, fromBytes(f.name), f.allocated});
    }
    // The folder's other files (and its own entry) as one rectangle.
    if (rest > 0) parts.push_back({&folder, true, QStringLiteral("(other files)"), rest});
    // Stable, so parts of equal size keep their order: subfolders, then files, then the rest.
    std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.bytes > b.bytes; });
    std::vector<std::int64_t> sizes;
    sizes.reserve(parts.size());
    for (const Part& p : parts) sizes.push_back(p.bytes);
    const auto rects = layoutTreemap(sizes, MapRect{r.x(), r.y(), r.width(), r.height()});
    // Relies on layoutTreemap() giving one rectangle for each size, in the same order.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const QRectF cr(rects[i].x, rects[i].y, rects[i].w, rects[i].h);
        // A part thinner than a pixel is dropped together with everything inside it.
        if (cr.width() < 1 || cr.height() < 1) continue;
        // A file's cell carries the folder that holds it, so clicking a file reports that folder.
        cells_.push_back(Cell{cr, parts[i].folder, parts[i].isFile, parts[i].name, parts[i].bytes, depth});
        // The inner area loses the header and frame: a 100 x 39 cell passes (39 > 38) and leaves
        // 96 x 23 for its contents.
        if (!parts[i].isFile && depth + 1 < kMaxDepth && cr.width() > kMinSplit && cr.height() > kMinSplit + kHeader)
            layOut(*parts[i].folder, cr.adjusted(kFrame, kHeader, -kFrame, -kFrame), depth + 1);
    }
}

const TTreemapView::Cell* TTreemapView::cellAt(const QPointF& pos) const {
    // Cells are listed parents first, so the last that holds pos is the deepest.
    const Cell* found = nullptr;
    for (const Cell& c : cells_)
        if (c.rect.contains(pos)) found = &c;
    return found;
}

QString TTreemapView::cellText(const Cell& c) {
    const QString path = fromBytes(c.folder->path()) + (c.isFile ? c.name : QString());
    return path + QStringLiteral("\n") + fromBytes(sizeToText(false, c.bytes, userNumberSeparators())).trimmed();
}

QColor TTreemapView::fillOf(const Cell& c) const {
    // One hue per depth; files paler than folders; dark palettes get dark shades.
    const int hue = (205 + c.depth * 47) % 360;
    const bool dark = darkPalette(palette());
    const int sat = c.isFile ? 40 : (dark ? 140 : 110);
    const int val = dark ? (c.isFile ? 95 : 125) : (c.isFile ? 245 : 225);
    return QColor::fromHsv(hue, sat, val);
}

void TTreemapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (cells_.empty()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter,
                   folder_ ? QStringLiteral("Nothing to show yet") : QStringLiteral("Choose a folder to see its map"));
        return;
    }
    const QColor border = palette().color(QPalette::Mid);
    const QColor text = palette().color(QPalette::Text);
    for (const Cell& c : cells_) {
        p.fillRect(c.rect, fillOf(c));
        p.setPen(border);
        p.drawRect(c.rect);
        if (c.rect.width() > 40 && c.rect.height() > kHeader) {
            p.setPen(text);
            const QString label = c.isFile ? c.name : fromBytes(c.folder->name());
            const QRectF tr = c.rect.adjusted(3, 0, -3, 0);
            const QRectF line(tr.x(), tr.y(), tr.width(), kHeader);
            // A folder's name stays in the header strip, as its contents cover the area below; a
            // file has nothing inside, so its name is centred over the full height.
            p.drawText(c.isFile ? tr : line, Qt::AlignLeft | (c.isFile ? Qt::AlignVCenter : Qt::AlignTop),
                       p.fontMetrics().elidedText(label, Qt::ElideMiddle, static_cast<int>(tr.width())));
        }
    }
    // A second pass, so that cells painted later cannot cover the outline. File cells are skipped
    // because they carry the same folder pointer.
    if (marked_ != nullptr)
        for (const Cell& c : cells_)
            if (!c.isFile && c.folder == marked_) {
                p.setPen(QPen(palette().color(QPalette::Highlight), 3));
                p.drawRect(c.rect.adjusted(1, 1, -1, -1));
            }
}

void TTreemapView::resizeEvent(QResizeEvent*) {
    refresh();
}

void TTreemapView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // A slot may call setFolder(), which clears cells_, so c must not be used after the signal.
    if (const Cell* c = cellAt(e->position())) emit folderClicked(c->folder);
}

// Qt delivers a normal press first, so a double click emits folderClicked() and then
// folderActivated(). The cell is looked up anew, in whatever map the first signal left.
void TTreemapView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (const Cell* c = cellAt(e->position())) emit folderActivated(c->folder);
}

// The tip depends on the cell under the mouse, so it is made on request instead of being set once
// for the widget.
bool TTreemapView::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (const Cell* c = cellAt(help->pos()))
            QToolTip::showText(help->globalPos(), cellText(*c), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

}  // namespace pgr::gui
