/*
 * Builds the found-files page (counters, grid, pop-up menu) and turns clicks and menu choices into
 * sorting, opening and display changes. showFileList gives the model a list; prepareListPage,
 * which does nothing without one, then fits counters, columns and menu to the list's kind. Sorting
 * runs on another thread with the model frozen, and the grid is refreshed from the list
 * afterwards. Font and colours live in the program's list options, which the model reads too, so a
 * change there takes effect through applyListOptions. Selection counts come from the FileOpsMenu
 * that the page creates last.
 */
#include "gui/filelist/found_files_page.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/whole_names.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/text.h"
#include "core/store/vlm.h"
#include "gui/app/help.h"
#include "gui/filelist/file_ops_menu.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_view.h"
#include "gui/host/qt_host.h"
#include "gui/progress/main_window_hooks.h"
#include "gui/progress/prog_mini.h"

namespace pgr::gui {
namespace {

// Indexed by ListCounter, as is kValueNames below, so the order of both must follow that enum.
constexpr std::array<const char*, kListCounterCount> kCaptions = {
    "Found Files", "Total Size",    "Duplicate Groups", "Duplicate Files", "Duplicate Size",
    "Found Text",  "Deleted Files", "Deleted Size",     "Selected Files"};
constexpr std::array<const char*, kListCounterCount> kValueNames = {"lFoundFiles", "lTotalSize", "lDupGroups",
                                                                    "lDupFiles",   "lDupSize",   "lFoundText",
                                                                    "lDelFiles",   "lDelSize",   "lSelFiles"};

// Restores the cursor and clears the status text however a sort ends.
class BusyScope {
  public:
    explicit BusyScope(MainWindowHooks& hooks) : hooks_(hooks) {
        // Qt keeps override cursors on a stack, so this push needs exactly one restore, also when
        // the scope is left early.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyScope() {
        QApplication::restoreOverrideCursor();
        hooks_.setStatusText(QString());
    }
    // A copy would restore the cursor twice for one push.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    MainWindowHooks& hooks_;
};

// Sample values the counters must show whole: a count in the millions, and
// the widest text a size gets (sizes of 10 KB and more have a unit and one decimal).
const QString kWidestCount = QStringLiteral("9,999,999");
// 10239 is the last byte count below 10 KB (10 * 1024 = 10240).
const QString kWidestSize = QStringLiteral("10239 bytes");

std::string recordPath(const ListRow& r) { return foundPath(r.rec); }

}  // namespace

// The counters as columns of caption and value. Where the page is too narrow
// for every column side by side, the columns wrap into further bands below,
// so that the window's smallest size holds every kind of list.
class CounterPanel : public QWidget {
  public:
    using Column = std::vector<ListCounter>;

    // Keeps references to the page's two label arrays, not copies, so the arrays must outlive the
    // panel.
    CounterPanel(const std::array<QLabel*, kListCounterCount>& captions,
                 const std::array<QLabel*, kListCounterCount>& values, QWidget* parent)
        : QWidget(parent), captions_(captions), values_(values), grid_(new QGridLayout(this)) {
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(kSpacing);
        // The panel states its own sizes in the two hints below. If the grid held it at the width
        // of the present arrangement, it could not become narrow enough to wrap.
        grid_->setSizeConstraint(QLayout::SetNoConstraint);
    }

    void setColumns(std::vector<Column> columns) {
        columns_ = std::move(columns);
        // Forces a new placement: place() returns early when the number per band is unchanged,
        // even though the columns are different ones.
        perBand_ = 0;
        place(width());
    }

    // Every column side by side.
    QSize sizeHint() const override { return {naturalWidth(), grid_->sizeHint().height()}; }
    // One column a band; the height of the bands as they are now.
    QSize minimumSizeHint() const override {
        int w = 0;
        // The widest single column, because place() can go down to one column a band but no
        // further.
        for (std::size_t c = 0; c < columns_.size(); ++c) w = std::max(w, bandWidth(1, c, c + 1));
        return {w, grid_->minimumSize().height()};
    }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // Does not go round in circles: place() asks for a new geometry only when the number of
        // columns per band changes.
        place(width());
    }

  private:
    static constexpr int kSpacing = 8;

    int captionWidth(ListCounter c) const {
        return captions_[static_cast<std::size_t>(c)]->minimumSizeHint().width();
    }
    // The fixed room set in buildCounters, not the present text, so the bands do not jump while
    // the numbers grow.
    int valueWidth(ListCounter c) const { return values_[static_cast<std::size_t>(c)]->minimumWidth(); }

    // The width of the columns first..last placed n to a band, the columns of
    // the bands aligned under each other.
    int bandWidth(std::size_t n, std::size_t first, std::size_t last) const {
        int total = 0;
        // Slot s holds columns s, s + n, s + 2n and so on. Four columns placed two to a band put
        // columns 0 and 2 in slot 0, and 1 and 3 in slot 1; each slot is as wide as its widest
        // caption plus its widest value.
        for (std::size_t slot = 0; slot < n; ++slot) {
            int cw = 0, vw = 0;
            for (std::size_t c = first + slot; c < last; c += n)
                for (ListCounter k : columns_[c]) {
                    cw = std::max(cw, captionWidth(k));
                    vw = std::max(vw, valueWidth(k));
                }
            // The first slot has one gap, between caption and value; later ones also have a gap
            // before them. Two slots of caption 90 and value 60 need 158 + 166 = 324, which is
            // four cells and three gaps of 8.
            if (cw + vw > 0) total += cw + vw + kSpacing * (slot == 0 ? 1 : 2);
        }
        return total;
    }
    int naturalWidth() const {
        return bandWidth(std::max<std::size_t>(1, columns_.size()), 0, columns_.size());
    }

    void place(int available) {
        // Starts with all columns in one band and takes one away until the width fits. At one
        // column it stops, whether that fits or not.
        std::size_t n = std::max<std::size_t>(1, columns_.size());
        while (n > 1 && bandWidth(n, 0, columns_.size()) > available) --n;
        if (n == perBand_) return;
        perBand_ = n;
        for (int i = 0; i < kListCounterCount; ++i) {
            // removeWidget only takes a label out of the grid; the label itself lives on and is
            // added again below if its counter is in use.
            grid_->removeWidget(captions_[i]);
            grid_->removeWidget(values_[i]);
        }
        int bandTop = 0;
        for (std::size_t first = 0; first < columns_.size(); first += n) {
            std::size_t rows = 0;
            for (std::size_t c = first; c < std::min(columns_.size(), first + n); ++c) {
                // Each counter column takes two grid columns, so the third one in a band uses grid
                // columns 4 and 5.
                const int col = static_cast<int>(c - first) * 2;
                for (std::size_t r = 0; r < columns_[c].size(); ++r) {
                    const auto i = static_cast<std::size_t>(columns_[c][r]);
                    grid_->addWidget(captions_[i], bandTop + static_cast<int>(r), col);
                    grid_->addWidget(values_[i], bandTop + static_cast<int>(r), col + 1);
                }
                rows = std::max(rows, columns_[c].size());
            }
            // The next band starts below the tallest column of this one. A duplicate list placed
            // two to a band has columns of 3 and 2 rows on top, so its second band starts at row
            // 3.
            bandTop += static_cast<int>(rows);
        }
        // The height has changed with the bands, and the layout around the panel must ask for it
        // again.
        updateGeometry();
    }

    const std::array<QLabel*, kListCounterCount>& captions_;
    const std::array<QLabel*, kListCounterCount>& values_;
    QGridLayout* grid_;
    std::vector<Column> columns_;
    // Columns per band as last placed; 0 means a placement is due.
    std::size_t perBand_ = 0;
};

FoundFilesPage::FoundFilesPage(MainWindowHooks& hooks, QWidget* parent)
    : QWidget(parent),
      hooks_(hooks),
      model_(new FoundFilesModel(hooks.listOptions(), this)),
      view_(new FoundFilesView(this)),
      pop1_(new QMenu(this)),
      btnFontPlus_(new QToolButton(this)),
      btnFontMinus_(new QToolButton(this)) {
    setObjectName(QStringLiteral("pgList"));
    view_->setObjectName(QStringLiteral("grid"));
    view_->setModel(model_);
    // The model gives no text for these two columns, but they still count in column numbers, so
    // Name is not column 0.
    view_->setColumnHidden(col(ListColumn::Hidden0), true);
    view_->setColumnHidden(col(ListColumn::Hidden1), true);
    pop1_->setObjectName(QStringLiteral("pop1"));

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    // Must come before layoutCounters below, which shows, hides and measures the labels made here.
    buildCounters();
    counterPanel_ = new CounterPanel(captions_, values_, this);
    auto* head = new QHBoxLayout;
    head->addWidget(counterPanel_, 0, Qt::AlignTop);
    head->addStretch(1);
    auto* fontLabel = new QLabel(QStringLiteral("Font"), this);
    btnFontPlus_->setObjectName(QStringLiteral("btnFontPlus"));
    btnFontPlus_->setText(QStringLiteral("+"));
    btnFontMinus_->setObjectName(QStringLiteral("btnFontMinus"));
    btnFontMinus_->setText(QStringLiteral("-"));
    auto* btnHelp = new QToolButton(this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setText(QStringLiteral("?"));
    // The caption above its buttons leaves the counters room for two columns
    // side by side at the window's smallest size.
    auto* fontBox = new QGridLayout;
    fontBox->setContentsMargins(0, 0, 0, 0);
    fontBox->addWidget(fontLabel, 0, 0, 1, 2);
    fontBox->addWidget(btnFontPlus_, 1, 0);
    fontBox->addWidget(btnFontMinus_, 1, 1);
    fontBox->addWidget(btnHelp, 1, 2);
    head->addLayout(fontBox);
    head->setAlignment(fontBox, Qt::AlignTop);
    connect(btnHelp, &QToolButton::clicked, this, [this] {
        openHelp(hcFoundFiles, hooks_.programSettings().dataPath, hooks_.desktop());
    });
    top->addLayout(head);
    lOutcome_ = new QLabel(this);
    lOutcome_->setObjectName(QStringLiteral("lOutcome"));
    QFont noteFont = lOutcome_->font();
    noteFont.setBold(true);
    lOutcome_->setFont(noteFont);
    lOutcome_->setWordWrap(true);
    lOutcome_->hide();
    top->addWidget(lOutcome_);
    top->addWidget(view_, 1);
    auto* hint =
        new QLabel(QStringLiteral("-> Right-click into the list to see all available functions."), this);
    hint->setObjectName(QStringLiteral("lHint"));
    top->addWidget(hint);

    auto* actOpen = pop1_->addAction(QStringLiteral("Open/Run"));
    actOpen->setObjectName(QStringLiteral("popOpen"));
    auto* actProps = pop1_->addAction(QStringLiteral("Properties..."));
    actProps->setObjectName(QStringLiteral("popProperties"));
    auto* actFolder = pop1_->addAction(QStringLiteral("Open Directory in File Manager"));
    actFolder->setObjectName(QStringLiteral("popOpenFolder"));
    pop1_->addSeparator();
    auto* actOptions = pop1_->addAction(QStringLiteral("List Options..."));
    actOptions->setObjectName(QStringLiteral("popListOptions"));
    auto* actSave = pop1_->addAction(QStringLiteral("Save List..."));
    actSave->setObjectName(QStringLiteral("popSaveList"));
    auto* actPrint = pop1_->addAction(QStringLiteral("Print List..."));
    actPrint->setObjectName(QStringLiteral("popPrintList"));

    // The menu commands look up the current row when they are chosen, not when the menu opens.
    // They act on that one row, not on the selection, and do nothing when there is none.
    connect(actOpen, &QAction::triggered, this, [this] { openEntry(currentRow()); });
    connect(actProps, &QAction::triggered, this, [this] { showEntryProperties(currentRow()); });
    connect(actFolder, &QAction::triggered, this, [this] { openEntryFolder(currentRow()); });
    connect(actOptions, &QAction::triggered, this, [this] { showListOptions(); });
    connect(actSave, &QAction::triggered, this, [this] { saveList(); });
    connect(actPrint, &QAction::triggered, this, [this] { printList(); });

    connect(btnFontPlus_, &QToolButton::clicked, this, &FoundFilesPage::fontPlus);
    connect(btnFontMinus_, &QToolButton::clicked, this, &FoundFilesPage::fontMinus);
    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { sortByColumn(c); });
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { openEntry(i.row()); });
    // The point is relative to the viewport, not to the view with its header, so it is mapped from
    // there.
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { showPopup(view_->viewport()->mapToGlobal(p)); });
    // This signal brings no position, so the menu opens at the mouse pointer.
    connect(view_, &FoundFilesView::popupRequested, this, [this] { showPopup(QCursor::pos()); });
    connect(view_, &FoundFilesView::inputReleased, this, &FoundFilesPage::refreshSelCount);
    // A new width changes the share of each column, and a new height can bring text lines into
    // view that are not merged yet.
    connect(view_, &FoundFilesView::resized, this, [this] {
        fitColumns();
        mergeTextRows();
    });
    // Only rows in view are merged, so scrolling has to merge the ones it uncovers.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { mergeTextRows(); });

    applyListOptions();
    layoutCounters();
    // Made last, when the model, grid and menu it reaches through the page exist. refreshSelCount
    // uses it without a test for null.
    fileOps_ = new FileOpsMenu(*this, hooks_);
}

FoundFilesPage::~FoundFilesPage() = default;

void FoundFilesPage::buildCounters() {
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < kListCounterCount; ++i) {
        captions_[i] = new QLabel(QString::fromLatin1(kCaptions[i]), this);
        values_[i] = new QLabel(QStringLiteral("0"), this);
        values_[i]->setObjectName(QString::fromLatin1(kValueNames[i]));
        // Set before the text is measured below, since bold text is wider.
        values_[i]->setFont(bold);
        // Room for the widest value the counter gets; the captions keep their whole text.
        const auto c = ListCounter(i);
        const bool size =
            c == ListCounter::TotalSize || c == ListCounter::DupSize || c == ListCounter::DelSize;
        // The sample is put in only to be measured; its width becomes the minimum that
        // CounterPanel works with, and then the text goes back to 0.
        values_[i]->setText(size ? kWidestSize : kWidestCount);
        values_[i]->setMinimumWidth(values_[i]->minimumSizeHint().width());
        values_[i]->setText(QStringLiteral("0"));
        captions_[i]->setMinimumWidth(captions_[i]->sizeHint().width());
    }
}

void FoundFilesPage::layoutCounters() {
    const FuncKind kind = model_->funcKind();
    // Both duplicate kinds get the group counters, but only while a list is shown.
    const bool dups = model_->hasList() && (kind == FuncKind::Same || kind == FuncKind::DupSet);
    using C = ListCounter;
    std::vector<CounterPanel::Column> columns;
    if (dups) {
        columns = {{C::DupGroups, C::DupFiles, C::DupSize},
                   {C::FoundFiles, C::TotalSize},
                   {C::DelFiles, C::DelSize},
                   {C::SelFiles}};
    } else {
        columns = {{C::FoundFiles, C::TotalSize}, {C::DelFiles, C::DelSize}, {C::SelFiles}};
        if (kind == FuncKind::Text && model_->hasList()) columns[0].push_back(C::FoundText);
    }
    // All are hidden first, so counters of the previous kind of list do not stay behind off the
    // grid.
    for (int i = 0; i < kListCounterCount; ++i) {
        captions_[i]->hide();
        values_[i]->hide();
    }
    for (const auto& column : columns)
        for (ListCounter c : column) {
            captions_[static_cast<std::size_t>(c)]->show();
            values_[static_cast<std::size_t>(c)]->show();
        }
    counterPanel_->setColumns(std::move(columns));
}

void FoundFilesPage::setOutcomeNote(const QString& text) {
    lOutcome_->setText(text);
    // Hidden when empty, so that the note takes no room above the grid.
    lOutcome_->setVisible(!text.isEmpty());
}

QString FoundFilesPage::outcomeNote() const { return lOutcome_->text(); }

void FoundFilesPage::setCounterText(ListCounter c, const QString& text) {
    values_[static_cast<std::size_t>(c)]->setText(text);
}

QString FoundFilesPage::counterText(ListCounter c) const {
    return values_[static_cast<std::size_t>(c)]->text();
}

bool FoundFilesPage::counterShown(ListCounter c) const {
    // isHidden tells whether this label itself was hidden; isVisible would also be false while the
    // page is not on screen.
    return !values_[static_cast<std::size_t>(c)]->isHidden();
}

void FoundFilesPage::setSeparators(const NumberSeparators& seps) {
    model_->setSeparators(seps);
}

// Puts another list on the page, which does not own it. The note and the two group flags belong to
// the list before and are reset, so a caller sets them after this call, not before.
void FoundFilesPage::showFileList(TVLM* list, FuncKind kind, bool textLinesShown) {
    textLinesShown_ = textLinesShown;
    groupsByNameOnly_ = false;
    trustedGroups_ = false;
    setOutcomeNote(QString());
    // Spans go by row number and would otherwise merge cells of unrelated rows in the new list.
    view_->clearSpans();
    model_->setList(list, kind);
    view_->scrollToTop();
    mergeTextRows();
}

// The model holds a bare pointer, so a list about to be freed has to be taken off the page first,
// here or by showing another.
void FoundFilesPage::clearList() {
    groupsByNameOnly_ = false;
    trustedGroups_ = false;
    setOutcomeNote(QString());
    view_->clearSpans();
    model_->setList(nullptr, FuncKind::Find);
}

void FoundFilesPage::prepareListPage() {
    if (!model_->hasList() || hooks_.appState() == AppState::None) return;
    layoutCounters();
    const FuncKind kind = model_->funcKind();
    if (kind == FuncKind::Text) mergeTextRows();
    // The entries are found by object name, ignoring case; choosing by newest or oldest in a group
    // is offered only for lists of the Same kind.
    for (QAction* a : pop1_->actions()) {
        const QString n = a->objectName();
        if (n.compare(QLatin1String("selGrpNew"), Qt::CaseInsensitive) == 0 ||
            n.compare(QLatin1String("selGrpOld"), Qt::CaseInsensitive) == 0)
            a->setVisible(kind == FuncKind::Same);
    }
    // Each column starts at 1, so the first click after this sorts it in its first direction,
    // whatever was clicked in the list before.
    sortDirFlags_.fill(1);
    setCounterText(ListCounter::SelFiles, QStringLiteral("0"));
    hooks_.setStatusText(QStringLiteral("-> Right-click into the list to see all options."));
    view_->clearSelection();
    fitColumns();
}

void FoundFilesPage::fitColumns() {
    const int available = view_->viewport()->width();
    int used = 0;
    for (int c = col(ListColumn::Name); c <= col(ListColumn::Date); ++c) {
        // Shares are cut down to whole pixels. Attributes gets what is left less 5 pixels: with
        // 800 available and 700 used, it is 95 wide. In a very narrow view it goes to 0, not
        // below.
        const int w = static_cast<int>(available / 100.0 *
                                       kColPercent[static_cast<std::size_t>(c - col(ListColumn::Name))]);
        view_->setColumnWidth(c, w);
        used += w;
    }
    view_->setColumnWidth(col(ListColumn::Attributes), std::max(0, available - used - 5));
}

bool FoundFilesPage::sortOffTheGuiThread(TVLM& list, TSortKind kind) {
    // The sort runs on a thread of its own; the window keeps painting from the
    // rows it has read and the small progress window offers "&Cancel", which
    // leaves the list as it was. Messages are shown here, on the GUI thread.
    const SortOptions saved = list.sortOptions();
    SortOptions quiet = saved;
    // Without a host the list cannot put up a message box from the sorting thread; the error is
    // shown further down instead.
    quiet.host = nullptr;
    list.setSortOptions(quiet);
    // Has to happen before the thread starts, since from then on the model may not read the list.
    model_->setFrozen(true);
    // Declared before the window that follows it, so it is destroyed after the window.
    MiniProgress progress;
    TfrmProgMini mini(hooks_.mainWindowWidget());
    mini.setObjectName(QStringLiteral("sortProgress"));
    mini.setCaption(QString::fromUtf8(std::string(messageText(Msg::SortingFoundFiles)).c_str()));
    mini.setModal(true);
    mini.follow(&progress);
    mini.show();
    // Also marks a sort as under way: sortByColumn refuses to start another while this is set.
    sortWindow_ = &mini;
    bool ok = false;
    // The sort writes ok and reads progress through references to locals here, so both must stay
    // alive until it has ended.
    runOffTheGuiThread(progress, [&] { ok = list.dllSort(kind, SortControl{&progress.stop, &progress.percent}); });
    sortWindow_ = nullptr;
    mini.follow(nullptr);
    mini.hide();
    // Only now, with the sort over, may the grid read the list again; the options with their host
    // go back in the same step.
    model_->setFrozen(false);
    list.setSortOptions(saved);
    // A cancelled sort also returns false, but the user asked for that, so no error box follows.
    const bool cancelled = progress.stop.load(std::memory_order_relaxed);
    if (!ok && !cancelled && saved.host) saved.host->errorBox("Error in TVLM.dllSort");
    return ok;
}

bool FoundFilesPage::sortByColumn(int column) {
    if (sortWindow_ != nullptr) return false;  // one sort at a time
    if (column < col(ListColumn::Name) || column > col(ListColumn::Attributes) || !model_->hasList())
        return false;
    const FuncKind kind = model_->funcKind();
    // Duplicate lists are not sorted by column, nor are text lists while their text lines are
    // shown as rows.
    const bool allowed =
        kind == FuncKind::Find || kind == FuncKind::FindLarge || (kind == FuncKind::Text && !textLinesShown_);
    if (!allowed) return false;
    TVLM& list = *model_->list();
    // A failed sort must reach the user: the list shows its error through a host.
    if (list.sortOptions().host == nullptr) {
        SortOptions o = list.sortOptions();
        o.host = &hooks_.host();
        // A path the list already has is kept. The host and path set here stay with the list after
        // the sort.
        if (o.dataPath.empty()) o.dataPath = hooks_.programSettings().dataPath;
        list.setSortOptions(o);
    }
    // A list of exactly sortWarningSize rows is still sorted without asking. The question comes
    // before BusyScope, so no wait cursor lies over it.
    if (list.getCount() > hooks_.programSettings().sortWarningSize &&
        !hooks_.host().confirm(messageText(Msg::SortTakesLong)))
        return false;
    bool ok = false;
    {
        BusyScope busy(hooks_);
        hooks_.setStatusText(QStringLiteral("Sorting, please wait..."));
        // The selection is held by row number and would mark other files once the rows have moved.
        view_->clearSelection();
        const auto flag = static_cast<std::size_t>(column - col(ListColumn::Name));
        // A flag of 1 passes false to sortKindOf, 0 passes true. Starting from 1, successful
        // clicks on one column therefore pass false, true, false.
        ok = sortOffTheGuiThread(list, sortKindOf(ListColumn(column), sortDirFlags_[flag] != 1));
        // Turned only on success, so a click after a cancelled or failed sort tries the same
        // direction again.
        if (ok) sortDirFlags_[flag] = sortDirFlags_[flag] == 1 ? 0 : 1;
        // The cached pages still hold the old order. This runs after the thaw in
        // sortOffTheGuiThread, so the pages can be read again at once.
        model_->recordsChanged();
        view_->clearSpans();
        view_->scrollToTop();
        mergeTextRows();
        view_->viewport()->update();
    }
    return ok;
}

int FoundFilesPage::currentRow() const {
    const QModelIndex i = view_->currentIndex();
    // -1 stands for no current row; the entry commands test for it.
    return i.isValid() ? i.row() : -1;
}

void FoundFilesPage::openEntry(int row) {
    ListRow r;
    if (row < 0 || !model_->rowRecord(row, r)) return;
    const std::string folder = foundFolder(r.rec);
    switch (r.rec.entryKind) {
        case kEntryFolder:
            // A path that is too long has put its own message in the status line, and the && keeps
            // noteNotOpened from replacing it.
            if (reachableByDesktop(folder) && !hooks_.desktop().showFolder(folder)) noteNotOpened(folder);
            break;
        case kEntryFile:
        case kEntryArchive:  // the archive file itself
            if (reachableByDesktop(recordPath(r)) && !hooks_.desktop().openWithDefault(recordPath(r)))
                noteNotOpened(recordPath(r));
            break;
        // Deleted entries and other kinds are passed over without a message.
        default:
            break;
    }
}

// Does not look at the kind of the row, so the folder of a deleted entry can be opened too.
void FoundFilesPage::openEntryFolder(int row) {
    ListRow r;
    if (row < 0 || !model_->rowRecord(row, r)) return;
    const std::string folder = foundFolder(r.rec);
    if (reachableByDesktop(folder) && !hooks_.desktop().showFolder(folder)) noteNotOpened(folder);
}

// Counts bytes, not characters: 4,095 pass and 4,096 do not, as the system's limit includes the
// ending zero byte. On refusal the reason is already in the status line, so callers just stop.
bool FoundFilesPage::reachableByDesktop(const std::string& path) {
    // The desktop's programs take a path as one name of the system, which
    // holds at most 4,096 bytes.
    if (path.size() < 4096) return true;
    hooks_.setStatusText(QStringLiteral("The path is longer than 4,096 bytes: no program on this desktop can open it."));
    return false;
}

void FoundFilesPage::noteNotOpened(const std::string& path) {
    // No box (the desktop may simply have no program for it), but not silence.
    hooks_.setStatusText(QStringLiteral("No program on this desktop opened %1.").arg(fromBytes(path)));
}

void FoundFilesPage::showEntryProperties(int row) {
    ListRow r;
    if (row < 0 || !model_->rowRecord(row, r)) return;
    std::string target = recordPath(r);
    // An entry without a name is a folder, whose path ends in a slash: "/home/docs/" becomes
    // "/home/docs". The size test leaves the root "/" alone.
    if (r.rec.name[0] == 0 && target.size() > 1 && target.back() == '/')
        target.pop_back();
    if (!reachableByDesktop(target)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hooks_.desktop().showProperties(target);
    QApplication::restoreOverrideCursor();
}

void FoundFilesPage::refreshSelCount() {
    // A range taken with Shift may span deleted rows and text lines: only the
    // rows that can be selected count, as for the commands that act on them.
    setCounterText(ListCounter::SelFiles, QString::number(fileOps_->gridSelection().selectedCount()));
}

void FoundFilesPage::setFontSize(int size) {
    TListOptions& lo = hooks_.listOptions();
    // Written to the program's own options, so the size outlasts the list shown. 0 stands for the
    // default of 8; the limits are kept by fontPlus and fontMinus, not here.
    lo.fontSize = size == 0 ? 8 : size;
    applyListOptions();
}

void FoundFilesPage::fontPlus() {
    const int size = hooks_.listOptions().fontSize;
    if (size >= kMaxFontSize) return;
    setFontSize(size + 1);
}

void FoundFilesPage::fontMinus() {
    const int size = hooks_.listOptions().fontSize;
    if (size < kMinFontSize + 1) return;
    setFontSize(size - 1);
}

void FoundFilesPage::applyListOptions() {
    const TListOptions& lo = hooks_.listOptions();
    // QString needs text ending in zero, which the std::string copy provides.
    QFont f(QString::fromUtf8(std::string(getFixedText(lo.fontName)).c_str()));
    f.setPointSize(lo.fontSize > 0 ? lo.fontSize : 8);
    // The style is a set of bits: 1 bold, 2 italic, 4 underline, 8 strike-out, so 5 is bold and
    // underlined.
    f.setBold(lo.fontStyle & 1);
    f.setItalic(lo.fontStyle & 2);
    f.setUnderline(lo.fontStyle & 4);
    f.setStrikeOut(lo.fontStyle & 8);
    view_->setFont(f);
    // Rows are at least 20 pixels high: a font height of 15 would give 19 and gets 20, one of 18
    // gets 22.
    view_->verticalHeader()->setDefaultSectionSize(std::max(20, QFontMetrics(f).height() + 4));
    // The selection keeps the desktop's own colours unless the user chose one.
    QPalette pal = view_->palette();
    if (lo.selColor == kDefaultSelColor) {
        // Both colours are set again, not left alone, because an earlier call may have put the
        // user's colour into this palette.
        pal.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Highlight));
        pal.setColor(QPalette::HighlightedText, QApplication::palette().color(QPalette::HighlightedText));
    } else {
        pal.setColor(QPalette::Highlight, colorFromWin(lo.selColor));
        pal.setColor(QPalette::HighlightedText, Qt::black);
    }
    view_->setPalette(pal);
    btnFontPlus_->setEnabled(lo.fontSize < kMaxFontSize);
    btnFontMinus_->setEnabled(lo.fontSize > kMinFontSize);
    // Size format and group colours may have changed along with the font, so the cells are asked
    // for again.
    model_->recordsChanged();
}

// Joins the cells of text lines, for the rows in view only, so a long list does not get a span for
// each of its lines at once. Called again after scrolling, resizing or a change of the list.
void FoundFilesPage::mergeTextRows() {
    if (!model_->hasList() || model_->funcKind() != FuncKind::Text) return;
    // rowAt gives -1 when there is no row at that height.
    const int first = std::max(0, view_->rowAt(0));
    int last = view_->rowAt(view_->viewport()->height() - 1);
    // Past the last row (or before the grid is laid out) only a screenful can be in view.
    if (last < 0) last = std::min(model_->rowCount() - 1, first + 200);
    // Testing the span first avoids setting it again on rows merged by an earlier call. The span
    // runs from column 2, behind the two hidden ones, to the last column.
    for (int r = first; r <= last && r < model_->rowCount(); ++r)
        if (model_->isTextLine(r) && view_->columnSpan(r, 2) == 1) view_->setSpan(r, 2, 1, kListColumns - 2);
}

void FoundFilesPage::showPopup(const QPoint& globalPos) {
    if (!model_->hasList()) return;
    pop1_->popup(globalPos);
}

}  // namespace pgr::gui
