/*
 * Measures a folder on a worker thread and shows the result, while it still grows, as a tree and a
 * treemap side by side. start() empties what the last walk left, then launches the worker and a
 * progress window; a timer pulls the new totals into both views, and the worker's last act is to
 * queue a call to ended() on the GUI thread. The tree model and the map work on the walk's own
 * nodes, so both are emptied before a walk is replaced or destroyed. A row chosen in the tree
 * drives the map, and a click in the map selects the row. Moving to the Trash and deleting first
 * check that the path still leads to the folder measured, and afterwards start the walk again.
 */
#include "gui/pages/folder_sizes_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/base/size_text.h"
#include "core/host/host.h"
#include "core/platform/delete.h"
#include "core/platform/dir_reader.h"
#include "core/platform/file.h"
#include "core/platform/numfmt.h"
#include "gui/host/qt_host.h"
#include "gui/pages/folder_sizes_model.h"
#include "gui/pages/treemap_view.h"
#include "gui/progress/prog_mini.h"

namespace pgr::gui {

namespace {

// Folders drawn in the map beside each one: its largest files.
constexpr int kKeptFiles = 8;
// Four refreshes a second while a walk runs; ended() adds a last one, so a walk shorter than one
// tick is shown too.
constexpr int kTickMs = 250;

// The "Share" cell: a bar of the share of the parent, in the palette's colours.
class ShareBarDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints in two layers: the style draws the empty cell with its selection and focus, then the
    // frame, the bar and the text go on top, so the text stays readable over the bar.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant share = index.data(TFolderSizesModel::kShareRole);
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The text is taken out so that the style does not draw it under the bar. The base class's
        // paint() would call initStyleOption() again and bring it back, hence the direct
        // drawControl() below.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        // A cell without a share keeps just its background: no frame and no text.
        if (!share.isValid()) return;
        // Keeps the bar inside its frame whatever the model returns.
        const double v = std::clamp(share.toDouble(), 0.0, 1.0);
        const QRect r = option.rect.adjusted(3, 3, -3, -3);
        const QPalette& pal = option.palette;
        p->save();
        p->setPen(pal.color(QPalette::Mid));
        p->setBrush(pal.color(QPalette::Base));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        QRect bar = r.adjusted(1, 1, -1, -1);
        // A cell 80 pixels wide leaves 74 for the frame and 72 inside it, so a share of 0.25 gives
        // a bar of 18 pixels.
        bar.setWidth(static_cast<int>(bar.width() * v));
        QColor fill = pal.color(QPalette::Highlight);
        fill.setAlpha(150);
        p->fillRect(bar, fill);
        p->setPen(pal.color(QPalette::Text));
        p->drawText(r, Qt::AlignCenter, text);
        p->restore();
    }
};

// Trimmed, because the text is put into the middle of sentences and brackets, where padding would
// show.
QString sizeQ(std::int64_t bytes) {
    return fromBytes(sizeToText(false, bytes, userNumberSeparators())).trimmed();
}

// What a folder's delete did, in words: what went, what could not go, what
// was never reached.
std::string treeDeleteSummary(const TreeDeleteOutcome& o) {
    const NumberSeparators& seps = userNumberSeparators();
    // The first line is there even when nothing went; one file and three folders read "1 file
    // (...) and 3 folders."
    std::string s = "Deleted: " + countToText(o.deletedFiles, seps) + (o.deletedFiles == 1 ? " file (" : " files (") +
                    toBytes(sizeQ(o.deletedBytes)) + ") and " + countToText(o.removedFolders, seps) +
                    (o.removedFolders == 1 ? " folder." : " folders.");
    // This line and the next appear only when there is something to report, so a complete delete
    // gives a single line.
    if (o.failed > 0)
        s += "\n" + countToText(o.failed, seps) + (o.failed == 1 ? " entry" : " entries") + " could not be deleted.";
    if (o.unreached > 0)
        s += "\n" + countToText(o.unreached, seps) + (o.unreached == 1 ? " folder" : " folders") +
             " could not be read, so what is in them was not deleted.";
    return s;
}

}  // namespace

TFolderSizesView::TFolderSizesView(Host& host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("folderSizes"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    caption_ = new QLabel;
    caption_->setObjectName(QStringLiteral("lFolderSizes"));
    caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path wraps instead of widening the window.
    caption_->setWordWrap(true);
    // With the width hint ignored the label takes whatever the layout gives it, and the word wrap
    // turns a long path into more lines.
    caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* top = new QHBoxLayout;
    top->addWidget(caption_, 1);
    cbCompare_ = new QComboBox;
    cbCompare_->setObjectName(QStringLiteral("cbCompare"));
    cbCompare_->setEnabled(false);
    cbCompare_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbCompare_->setToolTip(QStringLiteral("An earlier look at this folder to show the change against"));
    auto* compareLabel = new QLabel(QStringLiteral("Compare &with:"));
    compareLabel->setBuddy(cbCompare_);
    top->addWidget(compareLabel);
    top->addWidget(cbCompare_);
    lay->addLayout(top);
    split_ = new QSplitter(Qt::Horizontal);
    tree_ = new QTreeView;
    tree_->setObjectName(QStringLiteral("treeFolderSizes"));
    model_ = new TFolderSizesModel(this);
    tree_->setModel(model_);
    tree_->setSortingEnabled(true);
    // Enabling sorting sorts at once by the header's current section, so the wanted start order,
    // largest first, is set after it.
    tree_->sortByColumn(TFolderSizesModel::colSize, Qt::DescendingOrder);
    // Lets the view take one row's height for all instead of asking for each, which counts in a
    // tree with very many rows.
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setItemDelegateForColumn(TFolderSizesModel::colShare, new ShareBarDelegate(tree_));
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(TFolderSizesModel::colFolder, QHeaderView::Stretch);
    tree_->header()->resizeSection(TFolderSizesModel::colSize, 80);
    tree_->header()->resizeSection(TFolderSizesModel::colShare, 80);
    tree_->header()->resizeSection(TFolderSizesModel::colFiles, 70);
    tree_->header()->resizeSection(TFolderSizesModel::colChanged, 120);
    tree_->header()->resizeSection(TFolderSizesModel::colChange, 160);
    tree_->setMinimumWidth(160);
    map_ = new TTreemapView;
    split_->addWidget(tree_);
    split_->addWidget(map_);
    split_->setStretchFactor(0, 3);
    split_->setStretchFactor(1, 2);
    // The tree's columns need the room more than the map.
    split_->setSizes({650, 350});
    lay->addWidget(split_, 1);

    popup_ = new QMenu(this);
    // Turns a member function into a menu slot that looks up the folder when the action is
    // triggered, not when the menu is built. It does nothing when the current row has no node.
    // Trash and delete return bool, so they do not fit this signature and have lambdas of their
    // own.
    const auto onCurrent = [this](void (TFolderSizesView::*fn)(const FolderNode*)) {
        return [this, fn] {
            if (const FolderNode* f = selectedFolder()) (this->*fn)(f);
        };
    };
    popup_->addAction(QStringLiteral("&Open"), this, onCurrent(&TFolderSizesView::openFolder));
    popup_->addAction(QStringLiteral("Open in &File Manager"), this, onCurrent(&TFolderSizesView::showInFileManager));
    popup_->addAction(QStringLiteral("&Copy Path"), this, onCurrent(&TFolderSizesView::copyPath));
    popup_->addSeparator();
    actTrash_ = popup_->addAction(QStringLiteral("Move to &Trash..."), this, [this] {
        if (const FolderNode* f = selectedFolder()) trashFolder(f);
    });
    actDelete_ = popup_->addAction(QStringLiteral("&Delete..."), this, [this] {
        if (const FolderNode* f = selectedFolder()) deleteFolder(f);
    });

    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &TFolderSizesView::tick);
    connect(tree_, &QWidget::customContextMenuRequested, this, &TFolderSizesView::showPopup);
    connect(cbCompare_, &QComboBox::activated, this, &TFolderSizesView::compareWith);
    // Has to come after setModel(), which gives the view a new selection model; a connection made
    // to an earlier one would not see these changes.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { folderChosen(model_->nodeOf(current)); });
    // The flag is up just for the duration of selectFolder(): the row change it causes reaches
    // folderChosen() directly, which then marks the folder but leaves the map where it is.
    connect(map_, &TTreemapView::folderClicked, this, [this](const FolderNode* f) {
        fromMap_ = true;
        selectFolder(f);
        fromMap_ = false;
    });
    connect(map_, &TTreemapView::folderActivated, this, [this](const FolderNode* f) {
        selectFolder(f);
        // Needed although a row change sets the map as well: when the folder's row is already
        // current, for instance after a click on it, there is no change and folderChosen() is not
        // called.
        map_->setFolder(f);
    });
    updateCaption();
}

// The worker uses the walk through a bare pointer, so it is stopped and joined before any member
// goes. A call to ended() that it has already queued finds its QPointer null and does nothing.
TFolderSizesView::~TFolderSizesView() {
    stop();
    if (thread_.joinable()) thread_.join();
    // Nothing may read the walk or the progress once they go: the tree and
    // the map are emptied, and the progress window (the window's child, so
    // it could outlive this view) goes first, with its Stop.
    timer_->stop();
    delete progress_;
    model_->setRoot(nullptr);
    map_->setFolder(nullptr);
}

// Null before the first start(); after a walk the window is hidden and kept for the next one.
TfrmProgMini* TFolderSizesView::progressWindow() const {
    return progress_.data();
}

// Null before the first start(), and also while a walk has not yet got its top folder or could not
// read it.
const FolderNode* TFolderSizesView::rootNode() const {
    return walk_ ? walk_->root() : nullptr;
}

void TFolderSizesView::start(const std::string& folder) {
    stop();
    // Waits for the old worker, which may still be reading or saving. Without the join, the
    // assignment to thread_ below would end the program, as a joinable std::thread must not be
    // overwritten.
    if (thread_.joinable()) thread_.join();
    model_->setComparison(nullptr, {});
    // The model and the map let go of the old nodes before walk_ is replaced below, which destroys
    // them.
    model_->setRoot(nullptr);
    cbCompare_->clear();
    cbCompare_->setEnabled(false);
    snapshotList_.clear();
    map_->setFolder(nullptr);
    map_->setMarked(nullptr);
    mini_ = std::make_unique<MiniProgress>();
    FolderSizeOptions o;
    o.keptFiles = kKeptFiles;
    // Points into mini_, which therefore has to live as long as the walk runs; it is replaced only
    // after the join above.
    o.stop = &mini_->stop;
    walk_ = std::make_unique<TFolderSizes>(folder, o);
    // Shared with the worker and the call it queues, so the state outlives the view if need be.
    // The pointer also identifies the run.
    run_ = std::make_shared<RunState>();
    run_->ended.store(false);
    run_->takenAt = clock();
    QPointer<TFolderSizesView> self(this);
    TFolderSizes* walk = walk_.get();
    auto state = run_;
    // The folder for snapshots and the number to keep are taken here, on the GUI thread, so that
    // the worker touches no member of the view. Without a keep_ callback the number is 1.
    const std::string snapshots = snapshotDir_;
    const int keep = keep_ ? keep_() : 1;
    thread_ = std::thread([self, walk, state, snapshots, keep] {
        const bool whole = walk->run();
        // Only a whole walk is kept to compare with later.
        if (whole && !snapshots.empty() && walk->root())
            (void)saveSnapshot(*walk->root(), snapshots, state->takenAt, keep, state->saveError);
        // Stored before ended, so whoever sees the run as ended also sees whether it was whole.
        state->whole.store(whole);
        state->ended.store(true);
        // The view may be gone by now (it waits for this thread first).
        QMetaObject::invokeMethod(
            qApp,
            [self, state] {
                // A start() made in the meantime has put another state in run_. The call left over
                // from the old walk is then dropped; otherwise it would join the new worker and
                // freeze the window until that was done.
                if (self && self->run_ == state) self->ended();
            },
            Qt::QueuedConnection);
    });
    // Made once and used again for later walks; the caption, counter and source are set anew each
    // time.
    if (!progress_) {
        progress_ = new TfrmProgMini(window());
        progress_->setWindowTitle(QStringLiteral("Folder Sizes"));
        progress_->cancelButton()->setText(QStringLiteral("&Stop"));
    }
    progress_->setCaption(QStringLiteral("Folders read:"));
    progress_->setCounter(0);
    progress_->setProgress(-1);
    progress_->setCancelHandler([this] { stop(); });
    progress_->follow(mini_.get());
    progress_->show();
    timer_->start();
    updateCaption();
}

// Only asks and returns at once. The worker finishes by itself and reports through ended() as
// usual; start() and the destructor are the ones that wait for it.
void TFolderSizesView::stop() {
    if (mini_) mini_->stop.store(true);
    if (walk_) walk_->stop();
}

void TFolderSizesView::tick() {
    if (!walk_) return;
    // The top folder appears some time after the worker starts, so the model gets it on the first
    // tick that finds it, once per walk, and the top level is opened and selected then.
    if (model_->root() == nullptr && walk_->root() != nullptr) {
        model_->setRoot(walk_->root());
        tree_->expand(model_->index(0, 0));
        tree_->setCurrentIndex(model_->index(0, 0));
    }
    // Passes the walk's count on to the progress window. Relaxed order is enough for a number that
    // is only displayed.
    if (mini_) mini_->count.store(walk_->foldersRead(), std::memory_order_relaxed);
    model_->refresh();
    map_->refresh();
    updateCaption();
}

void TFolderSizesView::ended() {
    // The worker queued this call as its last act, so the wait is short. It also makes saveError,
    // a plain string written by the worker, ready to be read below.
    if (thread_.joinable()) thread_.join();
    timer_->stop();
    // Shows the final totals, which may have changed since the last timeout, and hands over the
    // root if no tick has done so yet.
    tick();
    if (progress_) {
        progress_->follow(nullptr);
        progress_->hide();
    }
    // No root after the end means that the top folder itself could not be read; unreadable folders
    // further down are just counted in the caption.
    if (walk_ && walk_->root() == nullptr)
        host_.errorBox(std::string(messageText(Msg::FoldersNotAccessible)) + "\n" +
                       std::strerror(walk_->rootError()));
    if (!run_->saveError.empty())
        host_.errorBox("The folder sizes could not be kept to compare with later: " + run_->saveError);
    fillCompareBox();
    updateCaption();
    // Comes last, so that a listener finds the caption and the comparison already set.
    emit walkEnded();
}

// Entry 0 is "(none)" and entry i stands for snapshotList_[i - 1]; compareWith() relies on this.
// With no root or no snapshot folder the box stays empty and, since start(), disabled.
void TFolderSizesView::fillCompareBox() {
    cbCompare_->clear();
    snapshotList_.clear();
    const FolderNode* root = rootNode();
    if (root == nullptr || snapshotDir_.empty()) return;
    for (const SnapshotFile& f : listSnapshots(snapshotDir_, root->path()))
        if (f.takenAt < run_->takenAt) snapshotList_.push_back(f);  // not the one of this walk
    cbCompare_->addItem(QStringLiteral("(none)"));
    for (const SnapshotFile& f : snapshotList_)
        cbCompare_->addItem(QDateTime::fromSecsSinceEpoch(f.takenAt).toString(QStringLiteral("d MMM yyyy, HH:mm")));
    cbCompare_->setEnabled(!snapshotList_.empty());
    // What grew since the last look.
    if (!snapshotList_.empty()) {
        // Setting the index in code does not emit activated, which is for the user's choice alone,
        // so compareWith() is called by hand.
        cbCompare_->setCurrentIndex(1);
        compareWith(1);
    }
}

void TFolderSizesView::compareWith(int i) {
    // Covers "(none)", an index of -1 and one past the list: each ends the comparison.
    if (i <= 0 || i > static_cast<int>(snapshotList_.size())) {
        model_->setComparison(nullptr, {});
        tree_->expand(model_->index(0, 0));
        return;
    }
    // The third entry of the box, i = 2, is snapshotList_[1], because "(none)" takes the first
    // place.
    const SnapshotFile& f = snapshotList_[static_cast<std::size_t>(i - 1)];
    auto then = std::make_shared<SizeSnapshot>();
    std::string error;
    bool ok = false;
    // A large snapshot takes a moment to read; the window keeps painting.
    runOffTheGuiThread([&] { ok = loadSnapshot(f.path, *then, error); }, [] {});
    if (!ok) {
        host_.errorBox(error);
        // Puts the box back to "(none)", which again emits no activated, so the comparison is
        // cleared here too.
        cbCompare_->setCurrentIndex(0);
        model_->setComparison(nullptr, {});
        return;
    }
    // "since 2 Jan", or "since 14:05" for a look taken the same day.
    const QDateTime taken = QDateTime::fromSecsSinceEpoch(f.takenAt);
    const bool today = taken.date() == QDateTime::fromSecsSinceEpoch(clock()).date();
    model_->setComparison(then, taken.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("d MMM")));
    tree_->expand(model_->index(0, 0));
    tree_->setCurrentIndex(model_->index(0, 0));
}

void TFolderSizesView::updateCaption() {
    const FolderNode* root = rootNode();
    if (root == nullptr) {
        caption_->setText(QStringLiteral("Folder Sizes: choose a drive or a folder and press \"Folder Sizes\"."));
        return;
    }
    const FolderTotals t = root->totals();
    const NumberSeparators seps = userNumberSeparators();
    QString text = QStringLiteral("Folder Sizes of %1: %2 on the disk, %3 files, %4 folders")
                       .arg(fromBytes(root->path()), sizeQ(t.allocated), fromBytes(countToText(t.files, seps)),
                            fromBytes(countToText(t.folders, seps)));
    // whole is asked only once the walk is over, because the worker stores it at its end. run_ is
    // set here: a root exists only after start().
    if (running())
        text += QStringLiteral(" (reading...)");
    else if (!run_->whole.load())
        text += QStringLiteral(" (stopped: what was read until then)");
    // One unreadable folder gives "1 folder could not be read", three give "3 folders could not be
    // read".
    if (const std::int64_t bad = walk_->unreadableCount(); bad > 0)
        text += QStringLiteral("; %1 could not be read").arg(bad == 1 ? QStringLiteral("1 folder")
                                                                       : QStringLiteral("%1 folders").arg(bad));
    caption_->setText(text);
}

const FolderNode* TFolderSizesView::selectedFolder() const {
    return model_->nodeOf(tree_->currentIndex());
}

// indexOf() makes the rows on the way down, so a folder whose parents were never expanded can be
// selected as well. The change of the current row then runs folderChosen().
void TFolderSizesView::selectFolder(const FolderNode* folder) {
    const QModelIndex i = model_->indexOf(folder);
    if (!i.isValid()) return;
    tree_->scrollTo(i);
    tree_->setCurrentIndex(i);
}

void TFolderSizesView::folderChosen(const FolderNode* f) {
    if (f == nullptr) return;  // a folder that went: nothing to map
    map_->setMarked(f);
    // A click in the map marks the folder there; the tree shows the map of
    // the folder chosen in it.
    if (!fromMap_) map_->setFolder(f);
}

void TFolderSizesView::showPopup(const QPoint& pos) {
    const QModelIndex i = tree_->indexAt(pos);
    if (!i.isValid()) return;
    // The menu's actions work on the current row, so the row under the mouse has to become current
    // first.
    tree_->setCurrentIndex(i);
    const FolderNode* f = model_->nodeOf(i);
    // A folder that went since the snapshot has no node, so both actions are off for it as well.
    const bool inside = f && f->parent() != nullptr && !running();
    // Never the folder measured itself, and nothing while the walk reads.
    actTrash_->setEnabled(inside);
    actDelete_->setEnabled(inside);
    popup_->popup(tree_->viewport()->mapToGlobal(pos));
}

void TFolderSizesView::openFolder(const FolderNode* f) {
    if (desktop_) desktop_->openWithDefault(f->path());
}

void TFolderSizesView::showInFileManager(const FolderNode* f) {
    if (desktop_) desktop_->showFolder(f->path());
}

void TFolderSizesView::copyPath(const FolderNode* f) {
    std::string p = f->path();
    // Paths end in a slash: "/home/a/" is copied as "/home/a", while "/" alone stays as it is.
    if (p.size() > 1) p.pop_back();
    QApplication::clipboard()->setText(fromBytes(p));
}

// Compares the path's entry on the disk with the node: it must be a directory with the same inode
// on the same device. A new folder under the old name fails this. On false, why holds the text to
// show.
bool TFolderSizesView::stillThere(const FolderNode* f, std::string& why) const {
    if (f->parent() == nullptr) {
        why = "The folder the sizes were read for is not deleted here.";
        return false;
    }
    std::string p = f->path();
    // No length check is needed: the top folder has returned above, and a folder with a parent is
    // never just "/".
    p.pop_back();
    EntryStat st;
    if (!statEntryAt(AT_FDCWD, p.c_str(), st) || !S_ISDIR(st.mode) || st.ino != f->ino() || st.dev != f->dev()) {
        why = "The folder is no longer the one measured (moved, replaced or gone): " + p;
        return false;
    }
    return true;
}

void TFolderSizesView::forget(const FolderNode*) {
    // The totals above it changed: measured again, live, from the top.
    const FolderNode* root = rootNode();
    // Replaces the walk and with it all nodes, so a caller must not use its FolderNode after this.
    if (root) start(root->path());
}

// True only when the folder was moved. A refusal, a failure or a no to the question leaves the
// walk and the tree as they were.
bool TFolderSizesView::trashFolder(const FolderNode* f) {
    std::string why;
    if (!stillThere(f, why)) {
        host_.errorBox(why);
        return false;
    }
    const FolderTotals t = f->totals();
    std::string p = f->path();
    p.pop_back();
    const std::string question = "Move the folder " + p + " to the Trash?\nIt holds " +
                                 countToText(t.files, userNumberSeparators()) + " files, " +
                                 toBytes(sizeQ(t.allocated)) + " on the disk.";
    if (!host_.confirm(question)) return false;
    std::string error;
    // Without a desktop the call is skipped, error stays empty and the message simply has no
    // reason line.
    if (desktop_ == nullptr || !desktop_->moveToTrash(p, error)) {
        host_.errorBox("Cannot move to the Trash: " + p + (error.empty() ? "" : "\n" + error) +
                       "\nThe folder was not deleted.");
        return false;
    }
    forget(f);
    return true;
}

// The result tells whether the folder is gone. Once the delete has been tried, the sizes are read
// again whatever came of it, since a cancelled or failed delete may have removed a part.
bool TFolderSizesView::deleteFolder(const FolderNode* f) {
    std::string why;
    if (!stillThere(f, why)) {
        host_.errorBox(why);
        return false;
    }
    const FolderTotals t = f->totals();
    std::string p = f->path();
    p.pop_back();
    const std::string question = "Delete the folder " + p + " and everything in it?\nIt holds " +
                                 countToText(t.files, userNumberSeparators()) + " files, " +
                                 toBytes(sizeQ(t.allocated)) +
                                 " on the disk. They do not go to the Trash and cannot be restored.";
    if (!host_.confirm(question)) return false;
    // The tree goes on a thread of its own; the small window counts what
    // went and its Cancel stops before the next entry.
    MiniProgress progress;
    progress.count.store(0);
    TfrmProgMini mini(window());
    mini.setObjectName(QStringLiteral("deleteProgress"));
    mini.setWindowTitle(QStringLiteral("Folder Sizes"));
    mini.setCaption(QStringLiteral("Files and folders deleted:"));
    mini.setModal(true);
    mini.follow(&progress);
    mini.show();
    // The window and the worker meet in progress: Cancel sets stop, and the delete counts up what
    // the window shows.
    TreeDeleteControl control;
    control.stop = &progress.stop;
    control.removed = &progress.count;
    // Only while the path still leads to the folder measured.
    control.onlyFolder = true;
    // The walk keeps the device as statx tells it (major in the high half).
    control.dev = makedev(static_cast<unsigned>(f->dev() >> 32), static_cast<unsigned>(f->dev() & 0xffffffffu));
    // Together with the device this identifies the folder. A device kept as 0x0000000800000001 was
    // split above into major 8 and minor 1.
    control.ino = static_cast<ino_t>(f->ino());
    TreeDeleteOutcome o;
    runOffTheGuiThread(progress, [&] { o = deleteFolderTree(p, control); });
    // The window lets go of the counters and hides before a message box opens, as it is modal.
    mini.follow(nullptr);
    mini.hide();
    // Only a stale path with nothing removed gets this message. Had 12 files gone before the
    // error, the sum would be 12 and a branch below would list them.
    if (o.firstError == ESTALE && o.deletedFiles + o.removedFolders == 0) {
        host_.errorBox("The folder is no longer the one measured (moved, replaced or gone): " + p +
                       "\nNothing was deleted.");
    } else if (o.stopped) {
        host_.infoBox("Deleting " + p + " was cancelled.\n" + treeDeleteSummary(o) +
                      "\nWhat was not deleted is still there.");
    } else if (!o.gone) {
        // If no error was recorded, EIO stands in, so that the message still names a reason.
        host_.errorBox("Cannot delete everything in " + p + ": " + strerrorText(o.firstError != 0 ? o.firstError : EIO) +
                       "\n" + treeDeleteSummary(o) + "\nWhat could not be deleted is still there.");
    }
    // f is not valid after this, which is why the result comes from o and the messages above use
    // the copied path.
    forget(f);
    return o.gone;
}

}  // namespace pgr::gui
