/*
 * Builds the options page, four tabs over one TOptionsRec held by reference, and keeps controls
 * and record in step. showOptions copies the record into the controls; in the other direction each
 * control's handler writes its change into the record at once, so there is no separate step to
 * apply it. While updating_ is set the handlers write nothing, which lets code fill the controls
 * without changing the record. The constructor leaves the controls unfilled, so showOptions has to
 * run before they stand for the record. On the archives tab, refreshArchiveMarks derives the
 * struck-out names and headers, and at times the main switch, from the stored boxes.
 */
#include "gui/pages/options_page.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/archive/archive_handler.h"
#include "core/base/options.h"
#include "core/dups/hash_cache.h"
#include "gui/app/help.h"
#include "gui/host/qt_host.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/mask_grid.h"
#include "gui/pages/page_widgets.h"

namespace pgr::gui {

namespace {

constexpr int kHelpArchives = 10046;

// A box of the record: shown from it, and writing into it at once.
QCheckBox* recordBox(const QString& caption, std::uint8_t TOptionsRec::*field, TOptionsRec& opt,
                     const bool& updating, QWidget* owner) {
    QCheckBox* b = optionBox(caption, owner);
    // opt and updating are captured by reference, so both must live as long as the box can be
    // toggled, and the flag is read at each toggle. A toggle stores exactly 1 or 0, while
    // showOptions shows any nonzero value as ticked.
    QObject::connect(b, &QCheckBox::toggled, owner, [&opt, field, &updating](bool on) {
        if (!updating) opt.*field = on ? 1 : 0;
    });
    return b;
}

// Italic and strike-out are set and cleared together. The strike-out is also the mark that
// archiveRowStruck and archiveColumnStruck read back.
void setStruck(QFont& f, bool struck) {
    f.setItalic(struck);
    f.setStrikeOut(struck);
}

QPushButton* smallButton(const QString& caption, const QString& tip = {}) {
    auto* b = new QPushButton(caption);
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

}  // namespace

TpgOptions::TpgOptions(Host& host, TOptionsRec& options, QWidget* parent)
    : QWidget(parent), host_(host), opt_(options) {
    setObjectName(QStringLiteral("pgOptions"));
    auto* lay = new QVBoxLayout(this);
    subPager = new QTabWidget;
    subPager->setObjectName(QStringLiteral("pgOptionsSub"));
    // helpContext picks its topic by tab index, with 1 for the archives and 2 for the exclusions,
    // so a tab inserted earlier would shift the topics. All four build methods must have run
    // before showOptions, which uses controls of each.
    subPager->addTab(buildGeneral(), QStringLiteral("General"));
    subPager->addTab(buildArchives(), QStringLiteral("Archives"));
    subPager->addTab(buildExclusions(), QStringLiteral("Exclusions"));
    subPager->addTab(buildDuplicates(), QStringLiteral("Duplicate Files"));
    lay->addWidget(subPager, 1);
    auto* buttons = new QHBoxLayout;
    btnRestore = new QPushButton(QStringLiteral("Restore ALL previous settings"));
    btnRestore->setObjectName(QStringLiteral("AdvGlowButton1"));
    btnRestore->setToolTip(QStringLiteral("Discards every change since the options were last saved"));
    btnHelp = new QPushButton(QStringLiteral("Help"));
    buttons->addWidget(btnRestore);
    buttons->addStretch();
    buttons->addWidget(btnHelp);
    lay->addLayout(buttons);

    // The page restores nothing itself. Whoever answers the signal by changing the record must
    // call showOptions afterwards, because the controls do not watch the record.
    connect(btnRestore, &QPushButton::clicked, this, &TpgOptions::restoreRequested);
    connect(btnHelp, &QPushButton::clicked, this, [this] { emit helpRequested(hcOptions); });
    // The box already has the handler from recordBox, connected earlier in buildGeneral. Qt calls
    // slots in the order of connection, so optSysTray holds the new value by the time this signal
    // goes out.
    connect(cbSysTray, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_) emit sysTrayToggled(on);
    });
}

QWidget* TpgOptions::buildGeneral() {
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    // Ties a new box to one field of the record and appends it to the layout, so the order of the
    // calls below is the order on the screen.
    auto box = [&](const char* caption, std::uint8_t TOptionsRec::*field) {
        QCheckBox* b = recordBox(QString::fromUtf8(caption), field, opt_, updating_, this);
        lay->addWidget(b);
        return b;
    };
    cbProgress = box("Show search progress.", &TOptionsRec::optShowProgress);
    auto* progressNote = new QLabel(QStringLiteral("Disabling this options will make searches slightly faster."));
    progressNote->setWordWrap(true);
    progressNote->setContentsMargins(22, 0, 0, 0);
    lay->addWidget(progressNote);
    cbShowProgrFiles = box("Show found files in progress window", &TOptionsRec::optShowFoundFiles);
    cbExclHidden = box("Exclude hidden files/folders from searches.", &TOptionsRec::optExclHidden);
    cbExclSystem = box("Exclude system files/folders from searches.", &TOptionsRec::optExclSystem);
    cbZero = box("Ignore zero-length files in all functions.", &TOptionsRec::optIgnoreZero);
    cbFolders = box("Search folder names (for File Search function).", &TOptionsRec::optSearchFolders);
    cbSysTray = box("Minimize to System Tray", &TOptionsRec::optSysTray);
    cbMTSearch = box("Enable multi-threaded file search", &TOptionsRec::optMultiThread);
    cbSearchTrash = box("Search the Trash folders", &TOptionsRec::optSearchTrash);
    // Each finished Folder Sizes walk of a folder is kept to compare with later.
    auto* snapRow = new QHBoxLayout;
    spinSnapshots = new QSpinBox;
    spinSnapshots->setObjectName(QStringLiteral("spinSnapshots"));
    spinSnapshots->setRange(1, 100);
    auto* snapLabel = new QLabel(QStringLiteral("Folder size snapshots &kept per folder:"));
    snapLabel->setBuddy(spinSnapshots);
    snapRow->addWidget(snapLabel);
    snapRow->addWidget(spinSnapshots);
    snapRow->addStretch();
    lay->addLayout(snapRow);
    // The range of 1 to 100 set above makes the cast to eight bits lossless; a wider range than
    // 255 would wrap the stored number.
    connect(spinSnapshots, &QSpinBox::valueChanged, this, [this](int v) {
        if (!updating_) opt_.optSnapshotsKept = static_cast<std::uint8_t>(v);
    });
    cbProgress->setObjectName(QStringLiteral("cbProgress"));
    cbShowProgrFiles->setObjectName(QStringLiteral("cbShowProgrFiles"));
    cbExclHidden->setObjectName(QStringLiteral("cbExclHidden"));
    cbExclSystem->setObjectName(QStringLiteral("cbExclSystem"));
    cbZero->setObjectName(QStringLiteral("cbZero"));
    cbFolders->setObjectName(QStringLiteral("cbFolders"));
    cbSysTray->setObjectName(QStringLiteral("cbSysTray"));
    cbMTSearch->setObjectName(QStringLiteral("cbMTSearch"));
    cbSearchTrash->setObjectName(QStringLiteral("cbSearchTrash"));
    cbSearchTrash->setToolTip(
        QStringLiteral("Off: the searches never enter your Trash folders or the program's own data folder, "
                       "unless a search folder lies inside one"));
    // A hidden file is one whose name starts with "."; a system file is one
    // that is neither a regular file nor a folder (device, pipe, socket).
    cbExclHidden->setToolTip(QStringLiteral("Names that start with \".\""));
    cbExclSystem->setToolTip(QStringLiteral("Devices, pipes and sockets"));
    lay->addStretch();
    return w;
}

QWidget* TpgOptions::buildDuplicates() {
    hashCacheFolder_ = HashCache::defaultFolder();
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    // This box does not come from recordBox because its field has the opposite sense:
    // optNoHashCache is 0 when the box is ticked and 1 when it is not.
    cbHashCache = optionBox(QStringLiteral("Keep the fingerprints of compared files between runs (cache)"), this);
    cbHashCache->setObjectName(QStringLiteral("cbHashCache"));
    cbHashCache->setToolTip(QStringLiteral("A file unchanged since an earlier run is not read again to be "
                                           "placed among the files it may equal"));
    lay->addWidget(cbHashCache);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setContentsMargins(22, 0, 0, 0);
    sizeRow->addWidget(new QLabel(QStringLiteral("Cache size limit (MB):")));
    spHashCacheSize = new QSpinBox;
    spHashCacheSize->setObjectName(QStringLiteral("spHashCacheSize"));
    spHashCacheSize->setRange(1, 65536);
    sizeRow->addWidget(spHashCacheSize);
    btnClearCache = smallButton(QStringLiteral("Clear cache"), QStringLiteral("Forgets every kept fingerprint"));
    btnClearCache->setObjectName(QStringLiteral("btnClearCache"));
    sizeRow->addWidget(btnClearCache);
    sizeRow->addStretch();
    lay->addLayout(sizeRow);
    cbTrustCache = recordBox(QStringLiteral("Trust the cache"), &TOptionsRec::optTrustHashCache, opt_, updating_, this);
    cbTrustCache->setObjectName(QStringLiteral("cbTrustCache"));
    lay->addWidget(cbTrustCache);
    auto* trustNote = new QLabel(QStringLiteral(
        "Files whose cached fingerprints are equal form a group without being read again: much faster, but such a "
        "group rests on the fingerprints instead of a comparison of every byte. Before files of such a list are "
        "deleted, their bytes are compared all the same."));
    trustNote->setWordWrap(true);
    trustNote->setContentsMargins(22, 0, 0, 0);
    lay->addWidget(trustNote);
    lay->addStretch();
    connect(cbHashCache, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_) opt_.optNoHashCache = on ? 0 : 1;
        // These lines run even while updating_ is set, since they change only the look of the
        // page. Switching the cache off greys out the size and the trust box but leaves their
        // stored values alone.
        setBold(cbHashCache, on);
        spHashCacheSize->setEnabled(on);
        cbTrustCache->setEnabled(on);
    });
    connect(spHashCacheSize, &QSpinBox::valueChanged, this, [this](int mb) {
        if (!updating_) opt_.hashCacheMegabytes = mb;
    });
    // The button stays enabled when the cache is switched off, so fingerprints kept earlier can
    // still be cleared. The message depends on the result of clear, and a failure names the
    // folder.
    connect(btnClearCache, &QPushButton::clicked, this, [this] {
        if (HashCache::clear(hashCacheFolder_))
            host_.infoBox("The cache of file fingerprints is empty.");
        else
            host_.errorBox("The cache of file fingerprints could not be emptied: " + hashCacheFolder_);
    });
    return w;
}

QWidget* TpgOptions::buildArchives() {
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    cbArchives = optionBox(
        QStringLiteral("Search inside archives.  Disabling this option will make searches faster but obviously "
                       "won't find files within archives. You can fine-tune archive searches in the list below."));
    cbArchives->setObjectName(QStringLiteral("cbArchives"));
    cbArchives->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The long caption wraps in a label of its own beside a box without text.
    cbArchives->setText(QStringLiteral("Search inside archives."));
    auto* archText = new QLabel(
        QStringLiteral("Disabling this option will make searches faster but obviously won't find files within "
                       "archives. You can fine-tune archive searches in the list below."));
    archText->setWordWrap(true);
    lay->addWidget(cbArchives);
    lay->addWidget(archText);
    // Types and functions count from 1. Column 0 holds the type's name, so a function's number is
    // its column, while a type sits in the row one below its number: type 3 with function 2 is
    // cell (2, 2).
    gridOpt = new QTableWidget(kArchiveTypes, kArchiveFuncs + 1);
    gridOpt->setObjectName(QStringLiteral("gridOpt"));
    gridOpt->setHorizontalHeaderLabels({QStringLiteral("Archive Type"), QStringLiteral("Search Files"),
                                        QStringLiteral("Duplicate Files"), QStringLiteral("Search Text")});
    gridOpt->verticalHeader()->hide();
    gridOpt->setSelectionMode(QAbstractItemView::NoSelection);
    gridOpt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridOpt->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The grid gives way to the window; its columns share what is there.
    gridOpt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    for (int a = 1; a <= kArchiveTypes; ++a) {
        auto* name = new QTableWidgetItem(QString::fromLatin1(archiveTypeName(a).data(),
                                                              static_cast<qsizetype>(archiveTypeName(a).size())));
        name->setFlags(Qt::ItemIsEnabled);
        gridOpt->setItem(a - 1, 0, name);
        for (int f = 1; f <= kArchiveFuncs; ++f) {
            auto* box = new QTableWidgetItem;
            box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            box->setCheckState(Qt::Checked);
            gridOpt->setItem(a - 1, f, box);
        }
        // A type this build cannot read is not offered (its stored option stays).
        gridOpt->setRowHidden(a - 1, !archiveTypeReadable(a));
    }
    lay->addWidget(gridOpt, 1);
    // Connected only after the loop has filled the grid. Setting the items emits cellChanged, and
    // an earlier connection could carry the ticks they start with into the record.
    connect(gridOpt, &QTableWidget::cellChanged, this, &TpgOptions::storeArchiveBox);
    // Switching off changes only optSearchArchives; the boxes keep their state for the next time.
    // Switching on looks for at least one allowed function among the readable types, since a tick
    // in a hidden row would find nothing.
    connect(cbArchives, &QCheckBox::toggled, this, [this](bool on) {
        if (updating_) return;
        opt_.optSearchArchives = on ? 1 : 0;
        bool any = false;
        for (int f = 1; f <= kArchiveFuncs; ++f)
            for (int a = 1; a <= kArchiveTypes; ++a) any = any || (archiveTypeReadable(a) && archiveAllowed(opt_, f, a));
        if (on && !any) {
            // Searching inside archives with every type off would find nothing in them.
            for (int f = 1; f <= kArchiveFuncs; ++f)
                for (int a = 1; a <= kArchiveTypes; ++a) setArchiveAllowed(opt_, f, a, true);
            // The loops above changed only the record, so the boxes and the struck-out marks are
            // brought up to date from it here.
            showOptions();
        }
    });
    return w;
}

QWidget* TpgOptions::buildExclusions() {
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    auto* left = new QVBoxLayout;
    auto* folders = new QLabel(QStringLiteral("Folders excluded from all searches:"));
    gridExcl = new FolderGrid(host_, true);
    gridExcl->setObjectName(QStringLiteral("gridExcl"));
    gridExcl->setToolTip(QStringLiteral("Enter folder names which should be excluded from all searches"));
    auto* folderButtons = new QHBoxLayout;
    btnExclAdd = smallButton(QStringLiteral("Add"));
    btnExclAdd->setObjectName(QStringLiteral("AdvToolButton1"));
    btnExclRemove = smallButton(QStringLiteral("Remove"));
    btnExclRemove->setObjectName(QStringLiteral("AdvToolButton2"));
    btnExclDefaults = smallButton(QStringLiteral("Defaults"), QStringLiteral("Set default entries"));
    btnExclDefaults->setObjectName(QStringLiteral("AdvToolButton3"));
    for (QPushButton* b : {btnExclAdd, btnExclRemove, btnExclDefaults}) folderButtons->addWidget(b);
    folderButtons->addStretch();
    left->addWidget(folders);
    left->addWidget(gridExcl, 1);
    left->addLayout(folderButtons);

    auto* right = new QVBoxLayout;
    auto* files = new QLabel(QStringLiteral("Files to be excluded from Text Search:"));
    // With true the grid blanks a mask such as "*", which would otherwise keep every file out of
    // the text search.
    exclFilesOpt = new MaskGrid(true);
    exclFilesOpt->setObjectName(QStringLiteral("exclFilesOpt"));
    exclFilesOpt->setRowCount(kOptListEntries);
    auto* fileButtons = new QHBoxLayout;
    btnFilesRemove = smallButton(QStringLiteral("Remove"));
    btnFilesRemove->setObjectName(QStringLiteral("AdvToolButton6"));
    btnFilesDefaults = smallButton(QStringLiteral("Defaults"), QStringLiteral("Set default entries."));
    btnFilesDefaults->setObjectName(QStringLiteral("AdvToolButton5"));
    fileButtons->addWidget(btnFilesRemove);
    fileButtons->addWidget(btnFilesDefaults);
    fileButtons->addStretch();
    auto* explain = new QLabel(QStringLiteral(
        "All files or file-extensions listed on the left will be excluded from text searches, potentially "
        "increasing search speed. Files within archives (e.g. ZIP) will still be searched depending on the "
        "archive options for text searches. This exclusion-list is <B>not </B>considered for Hex-searches."));
    explain->setWordWrap(true);
    explain->setTextFormat(Qt::RichText);
    auto* filesRow = new QHBoxLayout;
    filesRow->addWidget(exclFilesOpt, 2);
    filesRow->addWidget(explain, 1, Qt::AlignTop);
    right->addWidget(files);
    right->addLayout(filesRow, 1);
    right->addLayout(fileButtons);
    lay->addLayout(left, 1);
    lay->addLayout(right, 1);

    connect(gridExcl, &FolderGrid::foldersChanged, this, [this] {
        if (!updating_) storeExclFolders();
    });
    // The page does not choose folders itself. It signals the wish, and addExclFolders is the way
    // for chosen folders to come in.
    connect(btnExclAdd, &QPushButton::clicked, this, &TpgOptions::exclFoldersWanted);
    // The removal is followed by an explicit store, so the record is right whether or not the grid
    // signals removed rows.
    connect(btnExclRemove, &QPushButton::clicked, this, [this] {
        gridExcl->removeSelectedRows();
        storeExclFolders();
    });
    // Here the record changes first and the controls follow. showOptions reloads every tab, which
    // loses nothing because earlier edits are already in the record.
    connect(btnExclDefaults, &QPushButton::clicked, this, [this] {
        setDefaultExclFolders(opt_);
        showOptions();
    });
    // When MaskGrid trims or blanks an edited cell, its own setText emits cellChanged too. The
    // grid's flag is separate from this page's updating_, so the corrected text is what ends up
    // stored.
    connect(exclFilesOpt, &QTableWidget::cellChanged, this, [this](int, int) {
        if (!updating_) storeTextExclFiles();
    });
    connect(btnFilesRemove, &QPushButton::clicked, this, [this] {
        exclFilesOpt->removeSelectedRows();
        storeTextExclFiles();
    });
    connect(btnFilesDefaults, &QPushButton::clicked, this, [this] {
        setDefaultTextExclFiles(opt_);
        showOptions();
    });
    return w;
}

// An empty list leaves the grid as it is, and the record is simply written again from the present
// rows.
void TpgOptions::addExclFolders(const QStringList& folders) {
    if (!folders.isEmpty()) gridExcl->addFolderList(folders);
    storeExclFolders();
}

void TpgOptions::showSubPage(int index) {
    subPager->setCurrentIndex(index);
}

// The general and the duplicates tab share the topic of the page as a whole.
int TpgOptions::helpContext() const {
    switch (subPager->currentIndex()) {
        case 1:
            return kHelpArchives;
        case 2:
            return hcOptionsSubPager;
        default:
            return hcOptions;
    }
}

// Fills every control from the record. The flag is cleared at the end whatever it was before, so a
// caller cannot rely on it staying set across this call.
void TpgOptions::showOptions() {
    updating_ = true;
    const std::pair<QCheckBox*, std::uint8_t> boxes[] = {
        {cbProgress, opt_.optShowProgress},     {cbShowProgrFiles, opt_.optShowFoundFiles},
        {cbExclHidden, opt_.optExclHidden},     {cbExclSystem, opt_.optExclSystem},
        {cbZero, opt_.optIgnoreZero},           {cbFolders, opt_.optSearchFolders},
        {cbSysTray, opt_.optSysTray},           {cbMTSearch, opt_.optMultiThread},
        {cbArchives, opt_.optSearchArchives},   {cbSearchTrash, opt_.optSearchTrash},
        {cbTrustCache, opt_.optTrustHashCache},
    };
    for (const auto& [box, value] : boxes) {
        box->setChecked(value != 0);
        // setChecked emits toggled only when the state changes, so the bold font is set here for
        // boxes that already had the right state as well.
        setBold(box, value != 0);
    }
    spinSnapshots->setValue(snapshotsKept(opt_));
    for (int a = 1; a <= kArchiveTypes; ++a)
        for (int f = 1; f <= kArchiveFuncs; ++f)
            gridOpt->item(a - 1, f)->setCheckState(archiveAllowed(opt_, f, a) ? Qt::Checked : Qt::Unchecked);
    std::vector<GridFolder> rows;
    for (const ExclFolder& e : exclFolderList(opt_)) rows.push_back({fromBytes(e.folder), e.excl, e.subdir});
    gridExcl->setFolders(rows);
    // Sorting rearranges only the grid; with updating_ set, a foldersChanged signal does not write
    // to the record.
    gridExcl->sortByPath();
    QStringList masks;
    for (const std::string& m : textExclFileList(opt_)) masks << fromBytes(m);
    exclFilesOpt->setMasks(masks);
    // setMasks rebuilds the grid with its own number of rows, so the count has to be set again
    // after each call.
    exclFilesOpt->setRowCount(kOptListEntries);
    cbHashCache->setChecked(opt_.optNoHashCache == 0);
    setBold(cbHashCache, opt_.optNoHashCache == 0);
    spHashCacheSize->setEnabled(opt_.optNoHashCache == 0);
    cbTrustCache->setEnabled(opt_.optNoHashCache == 0);
    // The shift turns bytes into whole megabytes: 268435456 >> 20 gives 256. A result outside 1 to
    // 65536 is shown as the nearest limit, and the handler does not store that limit because
    // updating_ is set.
    spHashCacheSize->setValue(static_cast<int>(hashCacheBytes(opt_) >> 20));
    updating_ = false;
    // Passing false respects a stored switch that is off although boxes are ticked. If no readable
    // type has a box ticked, though, this call turns the switch off in the record too, so showing
    // the options can change them.
    refreshArchiveMarks(false);
}

// Blank rows are skipped and the folders after them kept, unlike in storeTextExclFiles, where a
// blank row ends the list.
void TpgOptions::storeExclFolders() {
    std::vector<ExclFolder> list;
    for (const GridFolder& f : gridExcl->folders()) {
        const QString path = f.path.trimmed();
        if (!path.isEmpty()) list.push_back({toBytes(path), f.use, f.subdir});
    }
    setExclFolderList(opt_, list);
}

void TpgOptions::storeTextExclFiles() {
    // Rows are not packed: a blank row ends the list for every reader.
    std::vector<std::string> masks;
    // With "*.exe", a blank row and "*.dll", only "*.exe" is stored. MaskGrid::masks would close
    // the gap and so is not used here. A row without an item counts as blank.
    for (int r = 0; r < exclFilesOpt->rowCount() && r < kOptListEntries; ++r) {
        const QTableWidgetItem* it = exclFilesOpt->item(r, 0);
        const QString text = it ? it->text().trimmed() : QString();
        if (text.isEmpty()) break;
        masks.push_back(toBytes(text));
    }
    setTextExclFileList(opt_, masks);
}

// A changed state emits cellChanged, so storeArchiveBox writes it to the record as if the user had
// clicked, unless updating_ is set.
void TpgOptions::setArchiveBox(int func, int type, bool on) {
    gridOpt->item(type - 1, func)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TpgOptions::storeArchiveBox(int row, int column) {
    // Column 0 holds the names and has no option behind it; a font change there emits cellChanged
    // as well.
    if (updating_ || column < 1) return;
    const bool on = gridOpt->item(row, column)->checkState() == Qt::Checked;
    // The function comes first, then the type: cell (2, 1) stores function 1 of type 3.
    setArchiveAllowed(opt_, column, row + 1, on);
    // Ticking a box turns searching inside archives on again.
    refreshArchiveMarks(on);
}

void TpgOptions::refreshArchiveMarks(bool setSwitch) {
    // The former value is put back at the end, so the method can be called with the flag set or
    // clear. The flag is needed because setFont emits cellChanged and setChecked may emit toggled.
    const bool wasUpdating = updating_;
    updating_ = true;
    bool any = false;
    for (int a = 1; a <= kArchiveTypes; ++a) {
        bool rowOn = false;
        // The row's mark follows the stored boxes alone, whereas the column marks and the switch
        // count only readable types.
        for (int f = 1; f <= kArchiveFuncs; ++f) rowOn = rowOn || archiveAllowed(opt_, f, a);
        QTableWidgetItem* name = gridOpt->item(a - 1, 0);
        // Each pass starts from the grid's plain font, so a name loses its mark once one of its
        // boxes is ticked again.
        QFont font = gridOpt->font();
        setStruck(font, !rowOn);
        name->setFont(font);
        // A type this build cannot read searches nothing, whatever its boxes say.
        any = any || (rowOn && archiveTypeReadable(a));
    }
    for (int f = 1; f <= kArchiveFuncs; ++f) {
        bool colOn = false;
        for (int a = 1; a <= kArchiveTypes; ++a) colOn = colOn || (archiveTypeReadable(a) && archiveAllowed(opt_, f, a));
        QTableWidgetItem* header = gridOpt->horizontalHeaderItem(f);
        QFont font = gridOpt->horizontalHeader()->font();
        setStruck(font, !colOn);
        header->setFont(font);
    }
    // With something left to search, the switch is turned on only if the caller asks for it, as
    // after ticking a box; unticking one of several leaves it alone. With nothing left it goes off
    // in either case, so unticking the last box switches archive searching off.
    if (setSwitch || !any) {
        opt_.optSearchArchives = any ? 1 : 0;
        cbArchives->setChecked(any);
        setBold(cbArchives, any);
    }
    updating_ = wasUpdating;
}

// Reads the mark from the font, so the answer is that of the last refreshArchiveMarks. Types count
// from 1.
bool TpgOptions::archiveRowStruck(int type) const {
    return gridOpt->item(type - 1, 0)->font().strikeOut();
}

bool TpgOptions::archiveColumnStruck(int func) const {
    return gridOpt->horizontalHeaderItem(func)->font().strikeOut();
}

}  // namespace pgr::gui
