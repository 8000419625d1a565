/*
 * Lists the drives in a grid and starts the search for the largest files and the folder sizes
 * view. refreshDrives has the drive list built aside, then swaps it into drives_ and lets fillGrid
 * make the rows from it; the filter boxes only fill the grid again from the list already held.
 * Actions on a row find their drive through the name in its Drive cell, so they hold however the
 * rows are sorted. pageShown starts a refresh and pageLeft stops the timer, while opening a drive
 * and searching for large files leave the page as signals.
 */
#include "gui/pages/disks_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "core/base/size_text.h"
#include "core/host/host.h"
#include "core/platform/numfmt.h"
#include "core/platform/paths.h"
#include "core/host/messages.h"
#include "gui/app/help.h"
#include "gui/host/qt_host.h"
#include "gui/pages/folder_sizes_view.h"
#include "gui/pages/page_widgets.h"
#include "gui/progress/work_aside.h"

namespace pgr::gui {

namespace {

// The page's own data roles start at Qt::UserRole, clear of the roles Qt itself uses.
constexpr int kSortRole = Qt::UserRole;
constexpr int kShareRole = Qt::UserRole + 1;  // used share 0..1 of the "Used" bar
// 2 to the power of 30, so the sizes shown as GB count 1024 and not 1000 per step.
constexpr double kGiB = 1073741824.0;

// A cell that sorts by the number it keeps, not by its text.
class NumberItem : public QTableWidgetItem {
  public:
    NumberItem(const QString& text, qint64 key) : QTableWidgetItem(text) { setData(kSortRole, key); }
    // The table sorts with this operator. As text "10.00 GB" would come before "9.50 GB"; by the
    // byte counts kept under kSortRole it comes after. A cell without that role counts as 0.
    bool operator<(const QTableWidgetItem& other) const override {
        return data(kSortRole).toLongLong() < other.data(kSortRole).toLongLong();
    }
};

// The "Used" cell: a bar of the used share with its percentage.
class UsedBarDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant share = index.data(kShareRole);
        // fillGrid sets no share for a drive of unknown size; such a cell is drawn like any other,
        // without a bar.
        if (!share.isValid()) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        // A drive that reports more free than total bytes gives a negative share, which is drawn
        // as an empty bar.
        const double used = std::clamp(share.toDouble(), 0.0, 1.0);
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // The style draws only the background and selection; the percentage follows later, on top
        // of the bar, which would otherwise cover it.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        const QRect r = option.rect.adjusted(3, 3, -3, -3);
        p->save();
        // The empty part takes the palette's field colours, so the bar reads
        // in a dark theme as in a light one.
        const QPalette& pal = option.palette;
        p->setPen(pal.color(QPalette::Mid));
        p->setBrush(pal.color(QPalette::Base));
        // A rectangle drawn with a pen comes out one pixel wider and higher than its size, hence
        // the -1.
        p->drawRect(r.adjusted(0, 0, -1, -1));
        // Nearly full drives stand out in red, the others in blue.
        const QColor fill = used > 0.9 ? QColor(0xd9, 0x53, 0x4f) : QColor(0x2e, 0x75, 0xb6);
        // The fill stays inside the border. A cell 110 pixels wide leaves 104 for the frame and
        // 102 for the fill; a share of 0.75 then paints 76 of them.
        QRect bar = r.adjusted(1, 1, -1, -1);
        bar.setWidth(static_cast<int>(bar.width() * used));
        p->fillRect(bar, fill);
        // The text is centred, so once the bar passes the middle most of the text is likely to lie
        // on the fill, where white reads better.
        p->setPen(used > 0.5 ? QColor(Qt::white) : pal.color(QPalette::Text));
        p->drawText(r, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};

// 1610612736 bytes give "1.50 GB".
QString gbText(std::int64_t bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4.2f GB", static_cast<double>(bytes) / kGiB);
    return QString::fromLatin1(buf).trimmed();
}

}  // namespace

// drives_ starts as an empty list, not as null, so fillGrid and driveOfRow work before the first
// refresh has come back.
TpgDisks::TpgDisks(Host& host, QWidget* parent)
    : QWidget(parent), host_(host), drives_(std::make_unique<TDriveList>()) {
    setObjectName(QStringLiteral("pgDisks"));
    // This runs off the GUI thread, so it captures nothing of the page and must touch no widget.
    buildDrives_ = [] {
        auto list = std::make_unique<TDriveList>();
        buildDriveList(*list);
        return list;
    };
    // True means that the properties were shown; on false drivePropertiesOfRow shows the page's
    // own text.
    showProperties_ = [](const std::string& path) { return fileManagerProperties(fromBytes(path)); };
    // The drives and the largest files above, the folder sizes below.
    auto* pageLay = new QVBoxLayout(this);
    pageLay->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Vertical);
    split->setObjectName(QStringLiteral("splitDisks"));
    auto* top = new QWidget;
    split->addWidget(top);
    folderSizes = new TFolderSizesView(host_);
    split->addWidget(folderSizes);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    pageLay->addWidget(split);
    auto* lay = new QVBoxLayout(top);
    gridDrives = new QTableWidget(0, kColumns);
    gridDrives->setObjectName(QStringLiteral("gridDrives"));
    // Labels are assigned by position, so they must stay in the order of the col constants.
    gridDrives->setHorizontalHeaderLabels({QString(), QString(), QStringLiteral("Drive"), QStringLiteral("Type"),
                                           QStringLiteral("Capacity"), QStringLiteral("Free"),
                                           QStringLiteral("Filesystem"), QStringLiteral("Label"),
                                           QStringLiteral("Volume Serial"), QStringLiteral("Used")});
    // These two columns hold the plain byte counts; sortByHeader sorts by them when Capacity or
    // Free is clicked.
    gridDrives->setColumnHidden(colTotal, true);
    gridDrives->setColumnHidden(colFree, true);
    gridDrives->verticalHeader()->hide();
    gridDrives->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridDrives->setSelectionMode(QAbstractItemView::SingleSelection);
    gridDrives->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridDrives->setContextMenuPolicy(Qt::CustomContextMenu);
    // The grid does not take ownership of a delegate, so it is made the delegate's parent to have
    // it deleted.
    gridDrives->setItemDelegateForColumn(colUsed, new UsedBarDelegate(gridDrives));
    QHeaderView* header = gridDrives->horizontalHeader();
    // Clicks on the header reach sortByHeader; the table's own sorting stays off.
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The Drive column is sized to its widest mount point when the grid is
    // filled; the last column (the UUID) takes what room is left.
    header->setStretchLastSection(true);
    // The bar sits next to the free space it explains.
    header->moveSection(colUsed, colFreeGb + 1);
    // moveSection changed only where the column is seen. Its logical index is still colUsed, which
    // the width, the delegate and the cells go by.
    header->resizeSection(colUsed, 110);
    lay->addWidget(gridDrives, 1);

    auto* boxes = new QGridLayout;
    cbIgnoreCD = optionBox(QStringLiteral("Ignore CD/DVD drives"));
    cbIgnoreCD->setObjectName(QStringLiteral("cbIgnoreCD"));
    cbInternal = optionBox(QStringLiteral("Only show hard disks"));
    cbInternal->setObjectName(QStringLiteral("cbInternal"));
    cbRefresh = optionBox(QStringLiteral("Auto-refresh every minute"));
    cbRefresh->setObjectName(QStringLiteral("cbRefresh"));
    cbIgnoreCD->setChecked(true);
    btnRefresh = new QPushButton(QStringLiteral("&Refresh"));
    btnHelp = new QPushButton(QStringLiteral("Help"));
    boxes->addWidget(cbIgnoreCD, 0, 0);
    boxes->addWidget(cbInternal, 0, 1);
    boxes->addWidget(cbRefresh, 1, 0);
    boxes->setColumnStretch(2, 1);
    btnDriveSizes = new QPushButton(QStringLiteral("Folder Si&zes"));
    btnDriveSizes->setObjectName(QStringLiteral("btnDriveSizes"));
    btnDriveSizes->setToolTip(QStringLiteral("Where the space of the selected drive went"));
    // Under the boxes, so the page gets no wider.
    boxes->addWidget(btnDriveSizes, 1, 1, Qt::AlignLeft);
    boxes->addWidget(btnRefresh, 0, 3);
    boxes->addWidget(btnHelp, 1, 3);
    lay->addLayout(boxes);

    auto* large = new QGroupBox(QStringLiteral("Largest files"));
    auto* largeLay = new QGridLayout(large);
    edLarge = new QLineEdit;
    edLarge->setObjectName(QStringLiteral("edLarge"));
    edLarge->setPlaceholderText(QStringLiteral("* Please select a drive/folder *"));
    btnBrowse = new QToolButton;
    btnBrowse->setText(QStringLiteral("..."));
    btnBrowse->setToolTip(QStringLiteral("Select Directory"));
    spinLarge = new QSpinBox;
    spinLarge->setObjectName(QStringLiteral("spinLarge"));
    spinLarge->setRange(1, 100);
    spinLarge->setSingleStep(5);
    spinLarge->setValue(10);
    btnFindLarge = new QPushButton(QStringLiteral("Find"));
    btnFindLarge->setObjectName(QStringLiteral("btnFindLarge"));
    auto* nLabel = new QLabel(QStringLiteral("&Number of files:"));
    // The buddy gets the focus when the label's underlined letter is pressed with Alt.
    nLabel->setBuddy(spinLarge);
    auto* folderLabel = new QLabel(QStringLiteral("Fo&lder:"));
    folderLabel->setBuddy(edLarge);
    largeLay->addWidget(folderLabel, 0, 0);
    largeLay->addWidget(edLarge, 0, 1);
    largeLay->setColumnStretch(1, 1);
    largeLay->addWidget(btnBrowse, 0, 2);
    largeLay->addWidget(nLabel, 0, 3);
    largeLay->addWidget(spinLarge, 0, 4);
    largeLay->addWidget(btnFindLarge, 0, 5);
    btnFolderSizes = new QPushButton(QStringLiteral("Folder S&izes"));
    btnFolderSizes->setObjectName(QStringLiteral("btnFolderSizes"));
    btnFolderSizes->setToolTip(QStringLiteral("Where the space of this folder went"));
    // Under Find, so the page gets no wider.
    largeLay->addWidget(btnFolderSizes, 1, 5);
    lay->addWidget(large);

    // Only set up here; the Auto-refresh box and pageShown start it.
    timerRefreshDiskOverview = new QTimer(this);
    timerRefreshDiskOverview->setObjectName(QStringLiteral("timerRefreshDiskOverview"));
    timerRefreshDiskOverview->setInterval(60000);

    // One menu serves all rows. Its actions read the current row when they are triggered, so
    // showPopup has to set that row first.
    popup_ = new QMenu(this);
    QAction* open = popup_->addAction(QStringLiteral("Open drive in File Manager"));
    QAction* props = popup_->addAction(QStringLiteral("Properties..."));
    connect(open, &QAction::triggered, this, [this] {
        if (const TmyDrive* d = driveOfRow(gridDrives->currentRow())) emit driveOpenRequested(d->driveName);
    });
    connect(props, &QAction::triggered, this, [this] { drivePropertiesOfRow(gridDrives->currentRow()); });

    // clicked is not sent when code calls setChecked, so setting these boxes from code does not
    // fill the grid; call fillGrid for that.
    connect(cbIgnoreCD, &QCheckBox::clicked, this, &TpgDisks::fillGrid);
    connect(cbInternal, &QCheckBox::clicked, this, &TpgDisks::fillGrid);
    // toggled, unlike clicked, also follows a change made by code, so the timer keeps in step with
    // the box.
    connect(cbRefresh, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            timerRefreshDiskOverview->start();
        else
            timerRefreshDiskOverview->stop();
    });
    connect(timerRefreshDiskOverview, &QTimer::timeout, this, &TpgDisks::refreshDrives);
    connect(btnRefresh, &QPushButton::clicked, this, &TpgDisks::refreshDrives);
    connect(btnHelp, &QPushButton::clicked, this, [this] { emit helpRequested(hcPager); });
    connect(btnFindLarge, &QPushButton::clicked, this, &TpgDisks::findLargestFiles);
    // Enter in the folder field takes the same way as the Find button.
    connect(edLarge, &QLineEdit::returnPressed, btnFindLarge, &QPushButton::click);
    connect(btnDriveSizes, &QPushButton::clicked, this, &TpgDisks::showDriveSizes);
    connect(btnFolderSizes, &QPushButton::clicked, this, &TpgDisks::showFolderSizes);
    connect(btnBrowse, &QToolButton::clicked, this, &TpgDisks::largeFolderWanted);
    connect(header, &QHeaderView::sectionClicked, this, &TpgDisks::sortByHeader);
    connect(gridDrives, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const TmyDrive* d = driveOfRow(row)) emit driveOpenRequested(d->driveName);
    });
    connect(gridDrives, &QWidget::customContextMenuRequested, this, &TpgDisks::showPopup);
}

TpgDisks::~TpgDisks() {
    // A list still being read is dropped; the cursor is the application's
    // and comes back now.
    stop_->store(true);
    // Override cursors are a stack, and refreshing_ stands for the one that refreshDrives pushed.
    // Popping without it would take away a cursor set by someone else.
    if (refreshing_) QApplication::restoreOverrideCursor();
}

// Only one read runs at a time. Requests that come in meanwhile, from the timer or the button, are
// merged into a single further read after it.
void TpgDisks::refreshDrives() {
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // A copy of the function goes along, so the work aside does not reach into the page's members.
    auto build = buildDrives_;
    runAside<std::unique_ptr<TDriveList>>(
        this, stop_, [build](const std::atomic<bool>&) { return build ? build() : nullptr; },
        [this](std::unique_ptr<TDriveList> list) {
            QApplication::restoreOverrideCursor();
            // Without a new list the old one stays, and the grid is filled from that.
            if (list) drives_ = std::move(list);
            // Cleared before the signal goes out, so that a receiver asking for a refresh gets one
            // started at once.
            refreshing_ = false;
            fillGrid();
            emit drivesRefreshed();
            if (refreshAgain_) {
                // Has to be cleared before the call; left set, each finished read would start
                // another without end.
                refreshAgain_ = false;
                refreshDrives();
            }
        });
}

// Throws away every row and builds them anew from drives_, so the selection is lost and the rows
// stand in the order of the list again.
void TpgDisks::fillGrid() {
    // With sorting on, setting a cell could move its row, and the cells after it would land in
    // another one.
    gridDrives->setSortingEnabled(false);
    gridDrives->clearContents();
    gridDrives->setRowCount(0);
    // Counts the rows shown, not the drives: it falls behind i as soon as a filter skips one.
    int row = 0;
    for (int i = 0; i < drives_->getCount(); ++i) {
        const TmyDrive& d = drives_->at(i);
        if (cbIgnoreCD->isChecked() && d.driveType == kDriveCdRom) continue;
        if (cbInternal->isChecked() && d.driveType != kDriveFixed) continue;
        gridDrives->insertRow(row);
        // The share of the space in use: 125 free of 500 gives 0.75. A total of 0 would mean a
        // division by zero, so it counts as 0.
        const double share =
            d.totalBytes > 0 ? 1.0 - static_cast<double>(d.freeBytes) / static_cast<double>(d.totalBytes) : 0.0;
        gridDrives->setItem(row, colTotal, new NumberItem(QString::number(d.totalBytes), d.totalBytes));
        gridDrives->setItem(row, colFree, new NumberItem(QString::number(d.freeBytes), d.freeBytes));
        // This text is also the key by which driveOfRow finds the drive again, so it must stay the
        // unchanged driveName.
        gridDrives->setItem(row, colDrive, new QTableWidgetItem(fromBytes(d.driveName)));
        gridDrives->setItem(row, colType, new QTableWidgetItem(fromBytes(d.driveTypeText)));
        gridDrives->setItem(row, colCapacity, new NumberItem(gbText(d.totalBytes), d.totalBytes));
        gridDrives->setItem(row, colFreeGb, new NumberItem(gbText(d.freeBytes), d.freeBytes));
        gridDrives->setItem(row, colFileSystem, new QTableWidgetItem(fromBytes(d.fileSystem)));
        // The file system's own label and UUID: what a Linux user knows the volume by.
        gridDrives->setItem(row, colLabel, new QTableWidgetItem(fromBytes(d.label)));
        gridDrives->setItem(row, colSerial, new QTableWidgetItem(fromBytes(d.uuid)));
        // The key keeps the share in millionths, finer than the rounded text: 0.75 shows as "75 %"
        // and sorts as 750000. An unknown size leaves the text blank and sorts as 0.
        auto* used = new NumberItem(d.totalBytes > 0 ? QStringLiteral("%1 %").arg(qRound(share * 100)) : QString(),
                                    static_cast<qint64>(share * 1000000));
        // The delegate draws a bar only where this role is set.
        if (d.totalBytes > 0) used->setData(kShareRole, share);
        gridDrives->setItem(row, colUsed, used);
        for (int c : {int(colCapacity), int(colFreeGb)})
            gridDrives->item(row, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Less than 10 % free is shown in red; a CD or DVD is always full.
        if (d.driveType != kDriveCdRom &&
            static_cast<double>(d.totalBytes) / 100.0 * 10.0 > static_cast<double>(d.freeBytes)) {
            // freeCellRed recognises the warning by this very colour, so change both together. Of
            // 1000 bytes, 99 free turn red and 100 do not; a total of 0 stays plain unless the
            // free count is negative.
            gridDrives->item(row, colFreeGb)->setForeground(QColor(Qt::red));
            QFont f = gridDrives->font();
            f.setBold(true);
            gridDrives->item(row, colFreeGb)->setFont(f);
        }
        ++row;
    }
    // Done after the rows are in, since the widths come from their contents.
    gridDrives->resizeColumnToContents(colDrive);
    gridDrives->resizeColumnToContents(colType);
    gridDrives->resizeColumnToContents(colCapacity);
    gridDrives->resizeColumnToContents(colFreeGb);
    gridDrives->resizeColumnToContents(colFileSystem);
}

// Goes by the drive's name and not by the row number, because sorting and the filters break any
// tie between row and list position. Null for a row outside the grid. Use the result at once and
// do not keep it: the next refresh replaces drives_.
const TmyDrive* TpgDisks::driveOfRow(int row) const {
    if (row < 0 || row >= gridDrives->rowCount() || gridDrives->item(row, colDrive) == nullptr) return nullptr;
    return drives_->find(toBytes(gridDrives->item(row, colDrive)->text()));
}

// Reads the mark that fillGrid left in the cell instead of working out the limit again; false for
// a row without such a cell.
bool TpgDisks::freeCellRed(int row) const {
    const QTableWidgetItem* it = gridDrives->item(row, colFreeGb);
    return it != nullptr && it->foreground().color() == QColor(Qt::red);
}

// Each click turns the direction round, also when it falls on another column than the last one.
// The rows are sorted once; nothing keeps them sorted when the grid is filled again.
void TpgDisks::sortByHeader(int column) {
    order_ = order_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    // "Capacity" and "Free" sort by the numbers they show.
    const int by = column == colCapacity ? int(colTotal) : column == colFreeGb ? int(colFree) : column;
    gridDrives->sortItems(by, order_);
    gridDrives->horizontalHeader()->setSortIndicatorShown(true);
    // The arrow belongs on the clicked column, as the one sorted by may be hidden. With the
    // table's sorting off this only draws it.
    gridDrives->horizontalHeader()->setSortIndicator(column, order_);
}

void TpgDisks::showPopup(const QPoint& pos) {
    const int row = gridDrives->rowAt(pos.y());
    // A click below the last row hits no drive, so no menu opens.
    if (row < 0) return;
    gridDrives->selectRow(row);
    // popup() returns at once and the actions look up currentRow() later, so the clicked row must
    // be the current one by then.
    gridDrives->setCurrentCell(row, colDrive);
    popup_->popup(gridDrives->viewport()->mapToGlobal(pos));
}

// Details the system did not supply are left out rather than shown blank. Sizes are given twice,
// rounded and in full, such as "1.50 GB (1,610,612,736 bytes)" where the user's separator is a
// comma.
QString TpgDisks::propertiesText(const TmyDrive& d) {
    const NumberSeparators seps = userNumberSeparators();
    const auto bytes = [&seps](std::int64_t n) { return QString::fromStdString(countToText(n, seps)); };
    QStringList lines{QStringLiteral("Drive: %1").arg(fromBytes(d.driveName)),
                      QStringLiteral("Type: %1").arg(fromBytes(d.driveTypeText)),
                      QStringLiteral("File system: %1").arg(fromBytes(d.fileSystem))};
    if (!d.source.empty()) lines << QStringLiteral("Device: %1").arg(fromBytes(d.source));
    if (!d.label.empty()) lines << QStringLiteral("Label: %1").arg(fromBytes(d.label));
    if (!d.uuid.empty()) lines << QStringLiteral("UUID: %1").arg(fromBytes(d.uuid));
    if (!d.serialText.empty()) lines << QStringLiteral("Volume Serial: %1").arg(fromBytes(d.serialText));
    lines << QStringLiteral("Capacity: %1 (%2 bytes)").arg(gbText(d.totalBytes), bytes(d.totalBytes))
          << QStringLiteral("Free: %1 (%2 bytes)").arg(gbText(d.freeBytes), bytes(d.freeBytes));
    // Without a total there is no percentage, and the division is avoided. 125 free of 500 gives
    // "Used: 75 %", the same as the bar.
    if (d.totalBytes > 0)
        lines << QStringLiteral("Used: %1 %")
                     .arg(qRound(100.0 - 100.0 * static_cast<double>(d.freeBytes) / static_cast<double>(d.totalBytes)));
    return lines.join(QLatin1Char('\n'));
}

void TpgDisks::drivePropertiesOfRow(int row) {
    const TmyDrive* d = driveOfRow(row);
    if (d == nullptr) return;
    // The file manager's window comes first; the page's own box appears only if that was not shown
    // or no function is set.
    if (showProperties_ && showProperties_(d->driveName)) return;
    host_.infoBox(toBytes(propertiesText(*d)));
}

void TpgDisks::pageShown() {
    refreshDrives();
    // Starting a running timer sets it back, so the next automatic refresh is a full minute away.
    if (cbRefresh->isChecked()) timerRefreshDiskOverview->start();
    // The home folder is the folder of the largest files until one is chosen.
    if (edLarge->text().trimmed().isEmpty()) edLarge->setText(fromBytes(userHomeFolder()));
}

// Stops only the timer. A read already under way goes on and may still fill the grid.
void TpgDisks::pageLeft() {
    timerRefreshDiskOverview->stop();
}

QString TpgDisks::largeFolder() const {
    return edLarge->text().trimmed();
}

void TpgDisks::setLargeFolder(const QString& folder) {
    edLarge->setText(folder);
}

// Only passed on to the folder sizes view; the page's own properties call goes through
// showProperties_.
void TpgDisks::setDesktop(DesktopServices* desktop) {
    folderSizes->setDesktop(desktop);
}

void TpgDisks::setSnapshots(std::string folder, std::function<int()> keep) {
    folderSizes->setSnapshots(std::move(folder), std::move(keep));
}

// Works on the current row; without one the user is told to choose, and the focus goes to the
// grid.
void TpgDisks::showDriveSizes() {
    const TmyDrive* d = driveOfRow(gridDrives->currentRow());
    if (d == nullptr) {
        host_.errorBox(messageText(Msg::SelectDriveOrFolder));
        gridDrives->setFocus();
        return;
    }
    // rootPath is preferred, and driveName stands in where it is empty.
    folderSizes->start(d->rootPath.empty() ? d->driveName : d->rootPath);
}

// An empty result means that the user has already been told why, so callers just stop. An empty
// field and a path that is not a folder get different messages, and both put the focus back in the
// field.
QString TpgDisks::checkedLargeFolder() {
    const QString folder = largeFolder();
    const bool missing = folder.isEmpty();
    if (missing || !QFileInfo(folder).isDir()) {
        host_.errorBox(messageText(missing ? Msg::SelectDriveOrFolder : Msg::FoldersNotAccessible));
        edLarge->setFocus();
        return {};
    }
    return folder;
}

void TpgDisks::showFolderSizes() {
    const QString folder = checkedLargeFolder();
    // A relative path is resolved against the current directory first, so the view starts from an
    // absolute one.
    if (!folder.isEmpty()) folderSizes->start(toBytes(QFileInfo(folder).absoluteFilePath()));
}

void TpgDisks::findLargestFiles() {
    const QString folder = checkedLargeFolder();
    // The folder goes out as typed, apart from outer blanks, together with a count from 1 to 100,
    // the range of the spin box.
    if (!folder.isEmpty()) emit largestFilesRequested(folder, spinLarge->value());
}

}  // namespace pgr::gui
