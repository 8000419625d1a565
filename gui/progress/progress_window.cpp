/*
 * Shows a running search and, once it has ended, its outcome. The window has two phases, told
 * apart by outcomeShown_ and by which button is hidden: while the search runs there is Stop, and
 * after showOutcome there is "Main Window", the way back to the function. The setters must run on
 * the GUI thread, and late status, info and folder texts are dropped once the outcome stands. The
 * stop flag and the count of rows taken live in shared_, under a lock that reporting threads also
 * take.
 */
#include "gui/progress/progress_window.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/base/options.h"
#include "core/host/messages.h"
#include "core/base/size_text.h"
#include "gui/host/qt_host.h"
#include "gui/progress/main_window_hooks.h"

namespace pgr::gui {

TfrmProgress::TfrmProgress(MainWindowHooks& hooks, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      hooks_(hooks) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Pelagrin"));
    build();
}

TfrmProgress::~TfrmProgress() = default;

// Reads the function and the options once, so the layout suits the search as it was when the
// window was made; a later change of options does not rearrange it.
void TfrmProgress::build() {
    const AppState app = hooks_.appState();
    const TOptionsRec& opt = hooks_.options();

    auto* top = new QVBoxLayout(this);
    auto* counts = new QGridLayout;
    const auto label = [this](const char* text, const char* name) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    ltFoundFiles_ = label("Found Files:", "ltFoundFiles");
    lFoundFiles_ = label("0", "lFoundFiles");
    ltSearchedDir_ = label("Searched Directories:", "ltSearchedDir");
    lSearchedDir_ = label("0", "lSearchedDir");
    ltText_ = label("Searching Text:", "ltText");
    lText_ = label("", "lText");
    ltFoundText_ = label("Found Text:", "ltFoundText");
    lFoundText_ = label("0", "lFoundText");
    QFont bold = font();
    bold.setBold(true);
    for (QLabel* v : {lFoundFiles_, lSearchedDir_, lText_, lFoundText_}) v->setFont(bold);

    // Outside a text search the two text rows go and the counts move up.
    if (app == AppState::SearchText) {
        counts->addWidget(ltText_, 0, 0);
        counts->addWidget(lText_, 0, 1);
        counts->addWidget(ltFoundText_, 1, 0);
        counts->addWidget(lFoundText_, 1, 1);
        counts->addWidget(ltSearchedDir_, 2, 0);
        counts->addWidget(lSearchedDir_, 2, 1);
        counts->addWidget(ltFoundFiles_, 3, 0);
        counts->addWidget(lFoundFiles_, 3, 1);
    } else {
        for (QLabel* l : {ltText_, lText_, ltFoundText_, lFoundText_}) l->hide();
        counts->addWidget(ltSearchedDir_, 0, 0);
        counts->addWidget(lSearchedDir_, 0, 1);
        counts->addWidget(ltFoundFiles_, 1, 0);
        counts->addWidget(lFoundFiles_, 1, 1);
    }
    counts->setColumnStretch(1, 1);
    // The largest-files finder does not count hits while it walks.
    if (app == AppState::LargestFiles) {
        ltFoundFiles_->hide();
        lFoundFiles_->hide();
    }
    top->addLayout(counts);
    lFolder_ = label("", "lFolder");
    // Its width follows the window, never the length of a path.
    lFolder_->setMinimumWidth(1);
    lFolder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A folder name may contain characters that look like markup; as plain text they are shown as
    // they are.
    lFolder_->setTextFormat(Qt::PlainText);
    top->addWidget(lFolder_);

    lShowProgress_ = label("Option to show progress is disabled.", "lShowProgress");
    lShowProgress_->setVisible(opt.optShowProgress == 0);
    top->addWidget(lShowProgress_);
    ltCompare_ = label("Comparing files of  size:", "ltCompare");
    ltCompare_->hide();
    top->addWidget(ltCompare_);
    progressFile_ = new QProgressBar(this);
    progressFile_->setObjectName(QStringLiteral("progressFile"));
    progressFile_->setRange(0, 100);
    progressFile_->setValue(0);
    progressFile_->setTextVisible(false);
    progressFile_->hide();
    top->addWidget(progressFile_);

    lInfo_ = label("", "lInfo");
    QFont infoFont = font();
    infoFont.setBold(true);
    infoFont.setItalic(true);
    lInfo_->setFont(infoFont);
    lInfo_->hide();
    top->addWidget(lInfo_);
    // The link's target is never opened: activating it only emits linkActivated, which shows the
    // list.
    lShowUnreadable_ = label("<a href=\"show\">Show</a> the folders that could not be read", "lShowUnreadable");
    lShowUnreadable_->setTextFormat(Qt::RichText);
    lShowUnreadable_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lShowUnreadable_->hide();
    connect(lShowUnreadable_, &QLabel::linkActivated, this, &TfrmProgress::showUnreadableFolders);
    top->addWidget(lShowUnreadable_);

    filePanel_ = new QWidget(this);
    filePanel_->setObjectName(QStringLiteral("filePanel"));
    auto* fp = new QVBoxLayout(filePanel_);
    fp->setContentsMargins(0, 0, 0, 0);
    // Columns 0 and 1 exist but stay hidden, so the visible file, folder and size columns have the
    // numbers 2, 3 and 4, which addFoundRow and gridCanSort rely on.
    grid_ = new QTableWidget(0, 5, filePanel_);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setHorizontalHeaderLabels(
        {QString(), QString(), QStringLiteral(" File"), QStringLiteral(" Folder"), QStringLiteral("Size")});
    grid_->setColumnHidden(0, true);
    grid_->setColumnHidden(1, true);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(20);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(2, 180);
    grid_->setColumnWidth(3, 300);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        if (gridCanSort(c)) grid_->sortItems(c);
    });
    fp->addWidget(grid_);
    top->addWidget(filePanel_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnStop_ = new QPushButton(QStringLiteral("Stop"), this);
    btnStop_->setObjectName(QStringLiteral("btnStop"));
    btnCont_ = new QPushButton(QStringLiteral("Main Window"), this);
    btnCont_->setObjectName(QStringLiteral("btnCont"));
    btnCont_->hide();
    buttons->addWidget(btnStop_);
    buttons->addWidget(btnCont_);
    buttons->addStretch(1);
    top->addLayout(buttons);
    connect(btnStop_, &QPushButton::clicked, this, &TfrmProgress::btnStopClick);
    connect(btnCont_, &QPushButton::clicked, this, &TfrmProgress::btnContClick);

    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    statusText_ = new QLabel(statusBar_);
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setMinimumWidth(250);
    statusProgress_ = new QProgressBar(statusBar_);
    statusProgress_->setObjectName(QStringLiteral("statusProgress"));
    // Until a percentage is known the bar moves, so a long walk is seen to go on.
    statusProgress_->setRange(0, 0);
    statusProgress_->setTextVisible(false);
    elapsed_ = new QLabel(statusBar_);
    elapsed_->setObjectName(QStringLiteral("elapsed"));
    elapsed_->setToolTip(QStringLiteral("Time since the search started"));
    statusBar_->addWidget(statusText_);
    statusBar_->addWidget(statusProgress_, 1);
    statusBar_->addPermanentWidget(elapsed_);
    // The time counts from the making of the window. The direct call below fills the label at
    // once, as the first tick comes only after a second.
    clock_.start();
    elapsedTick_ = new QTimer(this);
    elapsedTick_->setInterval(1000);
    connect(elapsedTick_, &QTimer::timeout, this, &TfrmProgress::showElapsed);
    elapsedTick_->start();
    showElapsed();
    top->addWidget(statusBar_);

    // Single shot: one Stop click leads to one call of stopCurrentSearch, about 100 ms later.
    timerStop_ = new QTimer(this);
    timerStop_->setSingleShot(true);
    timerStop_->setInterval(100);
    connect(timerStop_, &QTimer::timeout, this, &TfrmProgress::timerStopTimer);

    // The file panel is only for file and text searches that asked for it.
    const bool panel =
        (app == AppState::SearchFiles || app == AppState::SearchText) && opt.optShowFoundFiles != 0;
    filePanel_->setVisible(panel);
    // Without the file panel the window needs far less height, so it opens 250 high instead of
    // 570.
    resize(647, panel ? 570 : 250);
    if (const QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    keepInsideScreen(*this);
}

void TfrmProgress::setFoundCount(std::int64_t n) {
    lFoundFiles_->setText(QString::number(n));
    shared_->lastFoundCountShown.store(n, std::memory_order_relaxed);
}

void TfrmProgress::setFolderCount(std::int64_t n) {
    lSearchedDir_->setText(QString::number(n));
}
void TfrmProgress::setFoundText(std::int64_t n) {
    lFoundText_->setText(QString::number(n));
}

// A range of 0 to 0 makes a QProgressBar show a moving busy mark. Zero or less therefore means
// "still working, share unknown" during the run, and an empty, resting bar after the outcome. A
// value above 100, such as 130, is shown as 100%.
void TfrmProgress::setProgress(int value) {
    if (value > 0) {
        statusProgress_->setRange(0, 100);
        statusProgress_->setValue(std::min(value, 100));
        statusProgress_->setTextVisible(true);
        statusProgress_->setFormat(QStringLiteral("%p%"));
    } else {
        // Once the run has ended nothing moves any more.
        statusProgress_->setRange(0, outcomeShown_ ? 100 : 0);
        statusProgress_->setValue(0);
        statusProgress_->setTextVisible(false);
    }
}

// Whole seconds, rounded down; hours appear only when there are some. 65,900 ms is 65 s and gives
// "1:05"; 3,725,000 ms is 3725 s, so h = 1, m = 62 % 60 = 2 and sec = 5, which gives "1:02:05". A
// negative time counts as 0 and gives "0:00".
QString TfrmProgress::elapsedText(qint64 milliseconds) {
    const qint64 s = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 h = s / 3600, m = s / 60 % 60, sec = s % 60;
    const QLatin1Char zero('0');
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, zero).arg(sec, 2, 10, zero)
                 : QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, zero);
}

void TfrmProgress::showElapsed() {
    elapsed_->setText(elapsedText(clock_.elapsed()));
}

void TfrmProgress::setStatus(const QString& text) {
    // Texts the search's threads posted before it ended may arrive after its
    // outcome: the outcome stays.
    if (outcomeShown_) return;
    statusText_->setText(text);
}

void TfrmProgress::setInfo(const QString& text) {
    if (outcomeShown_) return;
    lInfo_->setText(text);
    lInfo_->show();
}

void TfrmProgress::setFolder(const QString& folder) {
    if (outcomeShown_) return;
    // The whole path is kept, since the label holds only a shortened text from which a wider
    // window could not restore it.
    folder_ = folder;
    showFolder();
}

// Cuts the text in the middle to fit the label's present width, so both the start of the path and
// the last folder tend to stay readable; the tooltip has the path in full.
void TfrmProgress::showFolder() {
    lFolder_->setToolTip(folder_);
    lFolder_->setText(folder_.isEmpty() ? QString()
                                        : lFolder_->fontMetrics().elidedText(QStringLiteral("Reading: ") + folder_,
                                                                             Qt::ElideMiddle, lFolder_->width()));
}

void TfrmProgress::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showFolder();
}

// The bar is hidden until the first call and then stays; values outside 0 to 100 are drawn to the
// nearer end.
void TfrmProgress::setFileProgress(int value) {
    progressFile_->show();
    progressFile_->setValue(std::clamp(value, 0, 100));
}

void TfrmProgress::setCompareSize(const QString& text) {
    // The caption comes whole from the function: a duplicate search names the
    // size it compares, a text search the size of the file it scans.
    ltCompare_->setText(text);
    ltCompare_->show();
}

void TfrmProgress::setSearchText(const QString& text) {
    lText_->setText(text);
}

void TfrmProgress::addFoundRow(const QString& name, const QString& folder, const QString& innerPath,
                               bool inArchive, std::int64_t size) {
    // The sink keeps to the same limit before it queues rows; this check holds it for direct
    // callers too, and keeps rowCounter_ from passing kShownFoundRows.
    if (rowCounter_ >= kShownFoundRows) return;
    QString shown = name;
    // An entry in an archive shows the last part of its inner path, then the name in brackets:
    // innerPath "sub/b.txt" with name "a.zip" gives "b.txt*(a.zip)". Both kinds of slash count.
    // With no slash the index is -1, so mid(0) takes the whole inner path.
    if (inArchive) {
        const qsizetype slash =
            std::max(innerPath.lastIndexOf(QLatin1Char('/')), innerPath.lastIndexOf(QLatin1Char('\\')));
        shown = innerPath.mid(slash + 1) + QStringLiteral("*(") + name + QLatin1Char(')');
    }
    // The new row's index is the count before it is raised. The table must grow before setItem,
    // which needs an existing row; it then owns the items.
    const int row = rowCounter_++;
    grid_->setRowCount(rowCounter_);
    grid_->setItem(row, 2, new QTableWidgetItem(shown));
    grid_->setItem(row, 3, new QTableWidgetItem(folder));
    auto* sizeItem = new QTableWidgetItem(QString::fromStdString(sizeToText(false, size, seps_)));
    sizeItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid_->setItem(row, 4, sizeItem);
}

// Sorting waits until the table is full. After that addFoundRow adds nothing, so no new row can
// end up below a sorted table out of order. The size column is left out: its cells hold text, and
// as text "10" would come before "9".
bool TfrmProgress::gridCanSort(int column) const {
    return column != 4 && rowCounter_ >= kShownFoundRows;
}

// The order matters. setInfo and setStatus return early once outcomeShown_ is set, so the outcome
// has to be written first; setProgress(0) comes after the flag, because only then does it put the
// bar to rest instead of making it move. A second call leaves the first outcome's text in place.
void TfrmProgress::showOutcome(const QString& text) {
    setInfo(text);
    setStatus(text);
    folder_.clear();
    showFolder();
    outcomeShown_ = true;
    elapsedTick_->stop();
    // The ticks have stopped, so this last reading is the time that stays on display.
    showElapsed();
    setProgress(0);
    ltSearchedDir_->setText(QStringLiteral("Searched Directories:"));
    lShowUnreadable_->setVisible(!unreadable_.isEmpty());
    // Swapping the buttons also changes what Escape and a close from the title bar do, as both
    // handlers look at which button is hidden.
    btnStop_->hide();
    btnCont_->show();
    btnCont_->setFocus();
}

// Shown without blocking, and it deletes itself when closed. The text is a copy of the list as it
// is now; being a child, the dialog goes with this window at the latest.
void TfrmProgress::showUnreadableFolders() {
    auto* w = new QDialog(this);
    w->setObjectName(QStringLiteral("frmUnreadable"));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QStringLiteral("Folders that could not be read"));
    auto* lay = new QVBoxLayout(w);
    auto* text = new QPlainTextEdit(unreadable_.join(QLatin1Char('\n')), w);
    text->setObjectName(QStringLiteral("unreadableList"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    lay->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("Close"), w);
    connect(close, &QPushButton::clicked, w, &QDialog::close);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    lay->addLayout(row);
    w->resize(560, 300);
    gui::keepInsideScreen(*w);
    w->show();
}

void TfrmProgress::btnStopClick() {
    {
        // Taken so that the flag cannot change while addFoundRow is between its check and its
        // queueing in another thread. It is released before the calls below, which may run foreign
        // code.
        std::lock_guard<std::mutex> g(shared_->lock);
        if (!btnStop_->isEnabled()) return;
        shared_->stopped.store(true);
    }
    // The disabled button also records that Stop was asked for: Escape and the title bar's close
    // check it, so the search is told to stop only once from here.
    btnStop_->setEnabled(false);
    setInfo(QStringLiteral("Please wait..."));
    setStatus(QStringLiteral("Search stopped."));
    // The bar goes back to moving, not to rest: the search is still winding down until its outcome
    // arrives.
    setProgress(0);
    // A threaded search is told after the click has returned to the event loop.
    if (hooks_.currentSearchThreaded())
        timerStop_->start();
    else
        hooks_.stopCurrentSearch();
}

void TfrmProgress::timerStopTimer() {
    hooks_.stopCurrentSearch();
}

// Hiding comes before closing because closeEvent takes a visible window for one closed from its
// title bar and would call backToTheFunction a second time.
void TfrmProgress::btnContClick() {
    backToTheFunction();
    hide();
    close();
}

// Setting the flag keeps the sink from queueing more rows for a window that is about to go. The
// largest-files function gets the main window back without a call to show its parameter pages.
void TfrmProgress::backToTheFunction() {
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        shared_->stopped.store(true);
    }
    hooks_.showMainWindow();
    if (hooks_.appState() != AppState::LargestFiles) hooks_.showFunctionPages();
}

// Escape presses whichever button applies: "Main Window" after the outcome, otherwise Stop if it
// can still be pressed. The key is taken even when neither applies, so it has no other effect.
void TfrmProgress::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (!btnCont_->isHidden())
            btnContClick();
        else if (!btnStop_->isHidden() && btnStop_->isEnabled())
            btnStopClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
    // Only "Main Window" ends the window. While the search runs, a close from
    // the title bar (a window manager may offer one) is Stop, and the window
    // stays until the search's end closes it; between the end of a walk and
    // the function's finish neither button is there, and it stays too.
    if (btnCont_->isHidden()) {
        // Ignoring the event keeps the window open; Stop is then pressed on the user's behalf,
        // unless it was pressed before.
        event->ignore();
        if (!btnStop_->isHidden() && btnStop_->isEnabled()) btnStopClick();
        return;
    }
    event->accept();
    // deleteLater frees the window only later, so another close may arrive in between. The flag
    // keeps closed() from being emitted twice.
    if (closing_) return;
    closing_ = true;
    // "Main Window" hides the window before it closes it; a window still
    // shown was closed from its title bar, which does the same.
    if (isVisible()) backToTheFunction();
    rowCounter_ = 0;
    hooks_.showMainWindow();
    emit closed();
    deleteLater();
}

// With the tray option on and the icon really there, minimising hides the window altogether. The
// hide waits for the next turn of the event loop, so the state change is finished first; with this
// window as its context, the call is dropped if the window is deleted before then.
void TfrmProgress::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        hooks_.options().optSysTray != 0 && hooks_.trayIconShown())
        QTimer::singleShot(0, this, [this] { hide(); });
}

QString TfrmProgress::foundFilesText() const {
    return lFoundFiles_->text();
}
QString TfrmProgress::folderCountText() const {
    return lSearchedDir_->text();
}
QString TfrmProgress::foundTextText() const {
    return lFoundText_->text();
}
QString TfrmProgress::statusText() const {
    return statusText_->text();
}
// isHidden asks about the label's own state, so the text is also given while the window as a whole
// is not shown. The same holds for the other readers that use it.
QString TfrmProgress::infoText() const {
    return lInfo_->isHidden() ? QString() : lInfo_->text();
}
QString TfrmProgress::showProgressText() const {
    return lShowProgress_->isHidden() ? QString() : lShowProgress_->text();
}
// A QProgressBar without a value reports one below its minimum, here -1, which counts as 0.
int TfrmProgress::progressValue() const {
    return std::max(0, statusProgress_->value());
}
// A maximum of 0 is the moving state set by build and by setProgress(0) before the outcome.
bool TfrmProgress::progressBusy() const {
    return statusProgress_->maximum() == 0;
}
QString TfrmProgress::elapsedText() const {
    return elapsed_->text();
}
bool TfrmProgress::elapsedRunning() const {
    return elapsedTick_->isActive();
}
// The bar's text is switched on together with a known percentage and off without one, so it serves
// as the sign for it.
bool TfrmProgress::progressShown() const {
    return statusProgress_->isTextVisible();
}
bool TfrmProgress::filePanelShown() const {
    return !filePanel_->isHidden();
}
// Counts rows added, and goes back to 0 when the window closes although the table keeps its items.
int TfrmProgress::rowsShown() const {
    return rowCounter_;
}

}  // namespace pgr::gui
