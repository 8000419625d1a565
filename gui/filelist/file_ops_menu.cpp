/*
 * Adds selection, copy, move, delete, link and rename commands to the popup menu of a found-files
 * page and carries them out on the page's list. Most commands turn the grid's selection into row
 * numbers, let core code or a dialog work on those, and then bring the grid up to date. Where that
 * work uses the list on another thread, the model is frozen first and thawed afterwards. Commands
 * that may have changed records follow with recordsChanged(). The totals of deleted files add up
 * over several delete dialogs and start again when the page shows another list.
 */
#include "gui/filelist/file_ops_menu.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/size_text.h"
#include "core/dups/verify_copies.h"
#include "core/filelist/found_check.h"
#include "core/filelist/rename_entry.h"
#include "core/filelist/selections.h"
#include "core/host/host.h"
#include "core/store/vlm.h"
#include "gui/filelist/copy_dialog.h"
#include "gui/filelist/delete_dialog.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/filelist/found_files_view.h"
#include "gui/filelist/link_dialog.h"
#include "gui/filelist/rename_dialog.h"
#include "gui/filelist/selections_dialog.h"
#include "gui/host/qt_host.h"
#include "gui/progress/main_window_hooks.h"
#include "gui/progress/prog_mini.h"

namespace pgr::gui {

namespace {

// The menu owns the new action. A null before appends it, as insertAction() does, so a menu with
// too few entries still gets its commands.
QAction* makeAction(QMenu* menu, QAction* before, const char* caption, const char* name) {
    auto* a = new QAction(QString::fromLatin1(caption), menu);
    a->setObjectName(QString::fromLatin1(name));
    menu->insertAction(before, a);
    return a;
}

}  // namespace

// The page is the QObject parent and deletes this object with itself. The dialogs below are run
// through execDialog, which starts out as a plain exec().
FileOpsMenu::FileOpsMenu(FoundFilesPage& page, MainWindowHooks& hooks)
    : QObject(&page), execDialog([](QDialog& d) { return d.exec(); }), page_(page), hooks_(hooks) {
    QMenu* menu = page.popupMenu();
    const QList<QAction*> existing = menu->actions();
    // The menu's first entry is taken to be the open command: the selection commands go above it
    // and the file commands right below. Inserting repeatedly before the same action keeps the
    // order of the calls. A menu of Open and X becomes selections, separator, Open, Copy to
    // Rename, X; with Open alone, afterOpen is null and the file commands are appended after it.
    QAction* open = existing.isEmpty() ? nullptr : existing.front();
    QAction* afterOpen = existing.size() > 1 ? existing[1] : nullptr;

    auto* grpNew = makeAction(menu, open, "Select in each group all except newest file", "selGrpNew");
    auto* grpOld = makeAction(menu, open, "Select in each group all except oldest file", "selGrpOld");
    auto* inFolder = makeAction(menu, open, "Select all Files in Folder", "selInFolder");
    auto* notInFolder = makeAction(menu, open, "Select all Files NOT in Folder", "selNotInFolder");
    auto* invert = makeAction(menu, open, "Invert selections", "selInvert");
    auto* more = makeAction(menu, open, "More Selections...", "selMore");
    menu->insertSeparator(open);
    auto* copy = makeAction(menu, afterOpen, "Copy...", "popCopy");
    auto* move = makeAction(menu, afterOpen, "Move...", "popMove");
    auto* del = makeAction(menu, afterOpen, "Delete...", "popDelete");
    auto* link = makeAction(menu, afterOpen, "Replace with Links...", "popLink");
    auto* rename = makeAction(menu, afterOpen, "Rename...", "popRename");
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    rename->setShortcut(QKeySequence(Qt::Key_F2));
    // The keys work in the grid while the menu is closed.
    for (QAction* a : {del, rename}) {
        // The default context would let the keys fire wherever the focus is in the window. This
        // one needs the focus in a widget the action was added to, or in one of its children.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        page.grid()->addAction(a);
    }

    connect(grpNew, &QAction::triggered, this, [this] { selectGroupsExcept(true); });
    connect(grpOld, &QAction::triggered, this, [this] { selectGroupsExcept(false); });
    connect(inFolder, &QAction::triggered, this, [this] {
        // Asks for the state of Ctrl at this moment, not at the last event received; held down, it
        // becomes the keep argument.
        selectByFolder(true, QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    });
    connect(notInFolder, &QAction::triggered, this, [this] {
        selectByFolder(false, QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    });
    connect(invert, &QAction::triggered, this, &FileOpsMenu::invertSelection);
    connect(more, &QAction::triggered, this, &FileOpsMenu::moreSelections);
    connect(copy, &QAction::triggered, this, [this] { copyMoveSelected(true); });
    connect(move, &QAction::triggered, this, [this] { copyMoveSelected(false); });
    connect(del, &QAction::triggered, this, &FileOpsMenu::deleteSelected);
    connect(link, &QAction::triggered, this, &FileOpsMenu::linkSelected);
    // Only the files of duplicate groups have copies to be linked to.
    connect(menu, &QMenu::aboutToShow, link, [this, link] {
        const FuncKind kind = page_.model()->funcKind();
        // Worked out each time the menu opens, because the page's list and its kind can change
        // after this constructor.
        link->setEnabled(page_.model()->list() && (kind == FuncKind::Same || kind == FuncKind::DupSet));
    });
    connect(rename, &QAction::triggered, this, [this] { renameEntry(page_.currentRow()); });
}

// Turns the selected ranges into a RowSelection, leaving out rows the model calls unselectable,
// which a range may span. The skip rows must be in ascending order, since they are searched by
// halving and then walked in step with r. For the range 2 to 6 and skip rows 0, 4 and 9, the
// search lands on 4; rows 2, 3, 5 and 6 are selected and next ends on 9.
RowSelection FileOpsMenu::gridSelection() const {
    RowSelection sel(page_.model()->rowCount());
    const std::vector<int>& skip = page_.model()->unselectableRows();
    for (const QItemSelectionRange& range : page_.grid()->selectionModel()->selection()) {
        auto next = std::lower_bound(skip.begin(), skip.end(), range.top());
        for (int r = range.top(); r <= range.bottom(); ++r) {
            if (next != skip.end() && *next == r) {
                ++next;
                continue;
            }
            sel.setSelected(r, true);
        }
    }
    return sel;
}

// The way back from gridSelection(). The counter is written here from sel, so the grid and the
// number shown come from the same source.
void FileOpsMenu::setGridSelection(const RowSelection& sel) {
    page_.grid()->selectRows([&sel](int r) { return sel.isSelected(r); });
    page_.setCounterText(ListCounter::SelFiles, QString::number(sel.selectedCount()));
}

// The frame shared by the selection commands: it takes the grid's present selection, lets fn
// change it on another thread and shows the result. As fn starts from that selection, it can add
// to it or replace it. A list with more rows than threshold gets the progress window.
template <class Fn>
void FileOpsMenu::runSelection(std::int64_t threshold, Fn fn) {
    TVLM* list = page_.model()->list();
    // Events are still handled while the walk runs, so another command could arrive; selecting_
    // turns it away.
    if (!list || selecting_) return;
    selecting_ = true;
    RowSelection sel = gridSelection();
    MiniProgress progress;
    MiniProgressView view(progress);
    // The walk polls this from its own thread. Relaxed order is enough, because the flag does not
    // announce any other data.
    SelectionContext ctx{view, [&progress] { return progress.stop.load(std::memory_order_relaxed); }};
    QWidget* main = hooks_.mainWindowWidget();
    hooks_.setStatusText(QString::fromLatin1(kSelectingStatus));
    // A large list shows the small window, whose "&Cancel" stops the walk;
    // a small one only disables the main window for the moment it takes.
    std::unique_ptr<TfrmProgMini> mini;
    // A list of exactly threshold rows still runs without the window.
    if (list->getCount() > threshold) {
        mini = std::make_unique<TfrmProgMini>(main);
        mini->setObjectName(QStringLiteral("selectionProgress"));
        mini->setModal(true);
        mini->follow(&progress);
        mini->show();
    } else if (main) {
        main->setEnabled(false);
    }
    // Null for a small list. It is cleared again below before mini is destroyed, so it does not
    // dangle.
    selectionWindow_ = mini.get();
    // The walk reads the list on another thread: the grid paints from the
    // rows it has read meanwhile.
    freezeGrid();
    // fn works on the local sel, which is read again below, so the call must not return before fn
    // has ended.
    runOffTheGuiThread(progress, [&] { fn(*list, sel, ctx); });
    page_.model()->setFrozen(false);
    selectionWindow_ = nullptr;
    if (mini) {
        // Detached from progress, a local of this function, and then removed before the main
        // window is activated, since a modal window would still block input to it.
        mini->follow(nullptr);
        mini->hide();
        mini.reset();
    }
    // A stop keeps what was selected so far; the grid and its counter show it.
    setGridSelection(sel);
    hooks_.setStatusText(QString());
    // Undoes the disabling done for a small list. Disabling a window also takes the focus from its
    // widgets, so the grid is given it again.
    if (main) {
        main->setEnabled(true);
        main->activateWindow();
        page_.grid()->setFocus();
    }
    selecting_ = false;
}

// Applies to lists of kind Same only; for other kinds, DupSet included, nothing happens.
void FileOpsMenu::selectGroupsExcept(bool newest) {
    if (page_.model()->funcKind() != FuncKind::Same) return;
    runSelection(kMiniProgressGroupRows, [newest](TVLM& list, RowSelection& sel, SelectionContext& ctx) {
        pgr::selectGroupsExcept(list, sel, newest, ctx);
    });
}

void FileOpsMenu::selectByFolder(bool inFolder, bool keep) {
    const int row = page_.currentRow();
    // The current row is what the folder commands start from, so without one there is nothing to
    // do.
    if (row < 0) return;
    runSelection(kMiniProgressRows, [=](TVLM& list, RowSelection& sel, SelectionContext& ctx) {
        pgr::selectByFolder(list, sel, row, inFolder, keep, ctx);
    });
}

void FileOpsMenu::invertSelection() {
    runSelection(kMiniProgressRows,
                 [](TVLM& list, RowSelection& sel, SelectionContext& ctx) { pgr::invertSelection(list, sel, ctx); });
}

void FileOpsMenu::moreSelections() {
    TVLM* list = page_.model()->list();
    if (!list) return;
    RowSelection sel = gridSelection();
    // The callback shows sel in the grid while the dialog is still open. It refers to sel, which
    // is declared before the dialog and therefore outlives it.
    TfrmSelections d(*list, sel, page_.currentRow(), hooks_.host(), [this, &sel] { setGridSelection(sel); },
                     hooks_.mainWindowWidget());
    // The dialog's selections read the list on another thread.
    freezeGrid();
    execDialog(d);
    page_.model()->setFrozen(false);
    page_.model()->recordsChanged();
    // The keys (Del, F2) go to the grid again, for the rows just selected.
    if (QWidget* main = hooks_.mainWindowWidget()) main->activateWindow();
    page_.grid()->setFocus();
}

// repaint() paints before it returns, whereas update() would leave the painting until after the
// freeze. Callers thaw the model themselves with setFrozen(false).
void FileOpsMenu::freezeGrid() {
    // Reading the selection may have put other rows in the model's pages than
    // the ones on screen: they are read again first, so the frozen grid still
    // shows them.
    page_.grid()->viewport()->repaint();
    page_.model()->setFrozen(true);
}

// The totals belong to one list, told apart by its pointer. As long as the page keeps that list,
// further deletions add to them.
void FileOpsMenu::forgetOldList() {
    if (countedList_ != page_.model()->list()) {
        countedList_ = page_.model()->list();
        delFiles_ = delSize_ = 0;
    }
}

void FileOpsMenu::showDeletedCounters() {
    const NumberSeparators seps = page_.model()->textFormat().seps;
    page_.setCounterText(ListCounter::DelFiles, QString::number(delFiles_));
    // A size of zero is written as a bare 0 without going through sizeToText().
    page_.setCounterText(ListCounter::DelSize,
                         delSize_ == 0 ? QStringLiteral("0") : fromBytes(sizeToText(false, delSize_, seps)));
}

void FileOpsMenu::deleteSelected() {
    TVLM* list = page_.model()->list();
    if (!list) return;
    const RowSelection sel = gridSelection();
    if (sel.selectedCount() == 0) {
        hooks_.host().errorMessage(Msg::SelectFile);
        return;
    }
    // Has to come before this dialog's figures are added, or they would be counted on top of an
    // earlier list's totals.
    forgetOldList();
    const FuncKind kind = page_.model()->funcKind();
    std::vector<std::int64_t> rows = sel.selectedRows();
    if (page_.trustedGroups()) {
        // Groups made from cached fingerprints: only files whose bytes equal
        // a file their group keeps are deleted.
        const std::atomic<bool> never{false};
        Host& host = hooks_.host();
        // This runs on the GUI thread, so the callback lets the host handle events during the
        // comparison. The flag passed in stays false throughout.
        VerifiedRows v = verifyCopies(*list, rows, never, [&host] { host.processEvents(); });
        if (v.leftOut > 0)
            host.infoBox(std::to_string(v.leftOut) +
                         " of the selected files are not deleted: their bytes differ from the file their group "
                         "keeps (the group came from cached fingerprints), or could not be compared.");
        // With no row left the dialog is not opened, and the grid's selection stays as it was.
        if (v.rows.empty()) return;
        rows = std::move(v.rows);
    }
    DesktopServices& desktop = hooks_.desktop();
    TfrmDelFIles d(*list, std::move(rows), kind == FuncKind::Same || kind == FuncKind::DupSet, hooks_.host(),
                   [&desktop](const TrashItem& item, std::string& err) { return desktop.moveToTrash(item, err); },
                   hooks_.mainWindowWidget());
    // Set before the dialog runs, because it is read when Delete is pressed.
    d.setGroupsByNameOnly(page_.groupsByNameOnly());
    // Its loop marks records on another thread.
    freezeGrid();
    execDialog(d);
    page_.model()->setFrozen(false);
    // Added however the dialog was closed, since a stopped run may already have deleted something.
    // If dialogCount() is 3 for one dialog and 2 for the next on the same list, the counter shows
    // 5.
    delFiles_ += d.deleter().dialogCount();
    delSize_ += d.deleter().dialogSize();
    page_.model()->recordsChanged();
    // When nothing was deleted the selection is kept, so the user can try again without selecting
    // anew.
    if (d.deleter().deletedSomething()) {
        page_.grid()->clearSelection();
        page_.setCounterText(ListCounter::SelFiles, QStringLiteral("0"));
    }
    showDeletedCounters();
}

// Checks the list kind itself, because the menu entry is updated only when the menu opens. The
// steps are those of deleteSelected(), but the totals of deleted files are left alone.
void FileOpsMenu::linkSelected() {
    TVLM* list = page_.model()->list();
    const FuncKind kind = page_.model()->funcKind();
    if (!list || (kind != FuncKind::Same && kind != FuncKind::DupSet)) return;
    const RowSelection sel = gridSelection();
    if (sel.selectedCount() == 0) {
        hooks_.host().errorMessage(Msg::SelectFile);
        return;
    }
    std::vector<std::int64_t> rows = sel.selectedRows();
    if (page_.trustedGroups()) {
        // Groups made from cached fingerprints: a file becomes a link only
        // once its bytes equal a file its group keeps.
        const std::atomic<bool> never{false};
        Host& host = hooks_.host();
        VerifiedRows v = verifyCopies(*list, rows, never, [&host] { host.processEvents(); });
        if (v.leftOut > 0)
            host.infoBox(std::to_string(v.leftOut) +
                         " of the selected files are not replaced: their bytes differ from the file their group "
                         "keeps (the group came from cached fingerprints), or could not be compared.");
        if (v.rows.empty()) return;
        // The dialog is given only the rows that passed the comparison, not the whole selection.
        rows = std::move(v.rows);
    }
    TfrmLinkFiles d(*list, std::move(rows), hooks_.host(), page_.model()->textFormat().seps,
                    hooks_.mainWindowWidget());
    // Points at a local, so it is valid only while the dialog runs and is cleared before d goes
    // out of scope.
    linkDialog_ = &d;
    // Its loop reads the list and marks vanished files on another thread.
    freezeGrid();
    execDialog(d);
    linkDialog_ = nullptr;
    page_.model()->setFrozen(false);
    page_.model()->recordsChanged();
    if (d.linker().linkedSomething()) {
        page_.grid()->clearSelection();
        page_.setCounterText(ListCounter::SelFiles, QStringLiteral("0"));
    }
}

// Copy and move share one dialog, and copyMode tells it which to do. Unlike deleting and linking,
// this leaves the grid's selection in place.
void FileOpsMenu::copyMoveSelected(bool copyMode) {
    TVLM* list = page_.model()->list();
    if (!list) return;
    const RowSelection sel = gridSelection();
    if (sel.selectedCount() == 0) {
        hooks_.host().errorMessage(Msg::SelectFile);
        return;
    }
    TfrmCopyFiles d(copyMode, *list, sel.selectedRows(), hooks_.host(), hooks_.settingsStore(),
                    hooks_.programSettings().tempPath, page_.model()->textFormat().seps, hooks_.mainWindowWidget());
    // Its loop gives moved records their new folder on another thread.
    freezeGrid();
    execDialog(d);
    page_.model()->setFrozen(false);
    page_.model()->recordsChanged();
}

// Acts on one row, not on the selection. The dialog gets a copy of the record and the list is
// written here after it closes, so the model is not frozen.
void FileOpsMenu::renameEntry(int row) {
    TVLM* list = page_.model()->list();
    if (!list || row < 0) return;
    const unsigned char* p = list->getItem(row);
    if (!p) return;
    // Copies the whole record, which must be at least as long as TFoundFileRec. Bytes beyond that
    // struct go back unchanged in setItem(), as only the leading part is replaced after the
    // rename.
    std::vector<unsigned char> bytes(p, p + list->recSize());
    TFoundFileRec rec;
    std::memcpy(&rec, bytes.data(), sizeof rec);
    if (!canRenameEntry(rec, hooks_.host())) return;
    TfrmRename d(rec, hooks_.host(), foundIdentity(*list, row), hooks_.mainWindowWidget());
    execDialog(d);
    if (!d.renamed()) return;
    std::memcpy(bytes.data(), &d.record(), sizeof rec);
    list->setItem(row, bytes.data());
    page_.model()->recordsChanged();
}

}  // namespace pgr::gui
