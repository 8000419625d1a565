/*
 * Converts folder and mask lists between the grids' Qt strings and the page model's byte strings,
 * and supplies widget behaviour for the parameter pages. The conversions build new lists in the
 * order of the rows given. The widgets keep themselves consistent through toggled signals: a
 * caption turns bold with its tick, and the two duplicate boxes correct each other.
 * DupBoxes::set() loads a state with those signals blocked, so it does the handlers' work itself.
 */
#include "gui/pages/page_widgets.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/host/qt_host.h"
#include "gui/pages/folder_grid.h"

namespace pgr::gui {

// The braces fill FolderRow by position, and the grid's use tick becomes the model's search;
// gridFolders() has to stay the exact reverse.
std::vector<FolderRow> folderRows(const std::vector<GridFolder>& rows) {
    std::vector<FolderRow> out;
    out.reserve(rows.size());
    for (const GridFolder& r : rows) out.push_back({toBytes(r.path), r.use, r.subdir});
    return out;
}

std::vector<GridFolder> gridFolders(const std::vector<FolderRow>& rows) {
    std::vector<GridFolder> out;
    out.reserve(rows.size());
    for (const FolderRow& r : rows) out.push_back({fromBytes(r.path), r.search, r.subdir});
    return out;
}

std::vector<std::string> maskList(const QStringList& masks) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(masks.size()));
    for (const QString& m : masks) out.push_back(toBytes(m));
    return out;
}

QStringList maskStrings(const std::vector<std::string>& masks) {
    QStringList out;
    for (const std::string& m : masks) out << fromBytes(m);
    return out;
}

// selectedRows() reports rows selected in full, so a single selected cell falls through to the
// current row. With no current row either (-1), nothing is removed.
void removeChosenRows(QTableWidget& grid) {
    QList<int> rows;
    for (const QModelIndex& i : grid.selectionModel()->selectedRows()) rows << i.row();
    if (rows.isEmpty() && grid.currentRow() >= 0) rows << grid.currentRow();
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows) grid.removeRow(r);
}

void setBold(QWidget* w, bool bold) {
    QFont f = w->font();
    if (f.bold() == bold) return;
    f.setBold(bold);
    w->setFont(f);
}

namespace {

// Children pass the Enter keys they do not use on to their parent, so the
// page sees them after every field had its chance.
class EnterClicks : public QObject {
  public:
    EnterClicks(QWidget* page, QAbstractButton* button) : QObject(page), button_(button) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(e);
            // The keypad's Enter arrives with KeypadModifier set, so that bit is dropped before
            // the test for no modifiers; Ctrl+Enter and Shift+Enter still pass through.
            const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
            // A button that is deleted, disabled or hidden leaves the key to the page's normal
            // handling.
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier &&
                button_ && button_->isEnabled() && button_->isVisible()) {
                button_->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

  private:
    QPointer<QAbstractButton> button_;
};

}  // namespace

void clickOnEnter(QWidget* page, QAbstractButton* button) {
    // The page owns the filter, so the two go together; a second call for the same page installs a
    // second filter.
    page->installEventFilter(new EnterClicks(page, button));
}

QCheckBox* optionBox(const QString& caption, QWidget* parent) {
    auto* b = new QCheckBox(caption, parent);
    QObject::connect(b, &QCheckBox::toggled, b, [b](bool on) { setBold(b, on); });
    return b;
}

DupBoxes::DupBoxes(QWidget* parent) : QGroupBox(QStringLiteral("Duplicate Files"), parent) {
    cbSameContent = optionBox(QStringLiteral("Same &Content"));
    cbSameName = optionBox(QStringLiteral("Same &Filename"));
    cbIgnoreExt = optionBox(QStringLiteral("&Ignore File extension"));
    textSame =
        new QLabel(QStringLiteral("Files are duplicates when they have the same content, or the same name."));
    textSame->setWordWrap(true);
    textSame->hide();
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(cbSameContent);
    lay->addWidget(cbSameName);
    lay->addWidget(cbIgnoreExt);
    lay->addWidget(textSame);
    // Clearing the last ticked box ticks the other. With content on and name off, clearing content
    // ticks name, whose own handler then enables cbIgnoreExt.
    connect(cbSameContent, &QCheckBox::toggled, this, [this](bool on) {
        if (!on && !cbSameName->isChecked()) cbSameName->setChecked(true);
    });
    connect(cbSameName, &QCheckBox::toggled, this, [this](bool on) {
        if (!on && !cbSameContent->isChecked()) cbSameContent->setChecked(true);
        cbIgnoreExt->setEnabled(on);
    });
    cbIgnoreExt->setEnabled(false);
}

void DupBoxes::set(bool content, bool name, bool ignoreExt) {
    if (!content && !name) content = true;
    // Both set before either handler could tick the other.
    const QSignalBlocker b1(cbSameContent), b2(cbSameName);
    cbSameContent->setChecked(content);
    cbSameName->setChecked(name);
    // The blocked signals also silence the bold and enable handlers, so their effects are applied
    // by hand here and below.
    setBold(cbSameContent, content);
    setBold(cbSameName, name);
    cbIgnoreExt->setChecked(ignoreExt);
    setBold(cbIgnoreExt, ignoreExt);
    cbIgnoreExt->setEnabled(name);
}

TextBox::TextBox(QWidget* parent) : QGroupBox(QStringLiteral("Text to be searched"), parent) {
    lText = new QLabel;
    // The text wraps rather than widening its column, which would squeeze
    // the Save/Load panel beside it at the window's smallest size.
    lText->setWordWrap(true);
    lText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With its default format the label could render a search text that looks like markup.
    lText->setTextFormat(Qt::PlainText);
    btnText = new QPushButton(QStringLiteral("&Change..."));
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(lText, 1);
    lay->addWidget(btnText);
}

}  // namespace pgr::gui
