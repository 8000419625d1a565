/*
 * Builds a page of two folder lists, two mask lists and the comparison boxes, and carries its
 * content to and from a DupSetPage. showPage spreads a record over the widgets and page() gathers
 * it again, with small converters between the QString rows of the grids and the byte strings of
 * the record. The class keeps no copy of the record, so later edits are seen only by calling
 * page() again. The remove buttons act directly on their grids; adding folders, searching and help
 * go out as signals, and the owner answers foldersWanted by calling addFolders.
 */
#include "gui/pages/dupset_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/host/qt_host.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/mask_grid.h"
#include "gui/pages/page_widgets.h"

namespace pgr::gui {

namespace {

// Rows of both mask grids, set at construction and again after each filling, so their length does
// not depend on how many masks a record holds.
constexpr int kMaskRows = 101;

QPushButton* toolButton(const QString& caption, const QString& tip) {
    auto* b = new QPushButton(caption);
    b->setToolTip(tip);
    return b;
}

// A caption over a grid, with its buttons below it.
QWidget* captioned(const QString& caption, QWidget* grid, std::initializer_list<QPushButton*> buttons,
                   const QString& note = {}) {
    // Created without a parent: the layout it is later put into gives it one, and the grid and
    // buttons become its children through lay.
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    // Both texts are escaped because the label reads them as rich text, where the "&" of "Source &
    // Search Folders" is markup. The two-argument arg() fills both places in one pass, so a "%2"
    // within the caption would stay plain text.
    auto* l = new QLabel(note.isEmpty() ? QStringLiteral("<b>%1</b>").arg(caption.toHtmlEscaped())
                                        : QStringLiteral("<b>%1</b> %2").arg(caption.toHtmlEscaped(),
                                                                              note.toHtmlEscaped()));
    // A long caption wraps rather than widening the window.
    l->setWordWrap(true);
    // Ignored drops the label's own width wish; the stretch of 1 then gives it the full width
    // above the grid.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(l, 1);
    lay->addLayout(head);
    lay->addWidget(grid, 1);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : buttons) row->addWidget(b);
    row->addStretch();
    lay->addLayout(row);
    return w;
}

// The three values go in by position: path, then the search tick, then the subfolder tick. gridOf
// relies on the same order in the other direction.
std::vector<DupSetPage::Row> rowsOf(const FolderGrid& grid) {
    std::vector<DupSetPage::Row> rows;
    for (const GridFolder& f : grid.folders()) rows.push_back({toBytes(f.path), f.use, f.subdir});
    return rows;
}

std::vector<GridFolder> gridOf(const std::vector<DupSetPage::Row>& rows) {
    std::vector<GridFolder> out;
    for (const DupSetPage::Row& r : rows) out.push_back({fromBytes(r.folder), r.search, r.subdirs});
    return out;
}

// Keeps the order of the grid's masks; an empty grid gives an empty vector.
std::vector<std::string> masksOf(const MaskGrid& grid) {
    std::vector<std::string> out;
    for (const QString& m : grid.masks()) out.push_back(toBytes(m));
    return out;
}

void showMasks(MaskGrid& grid, const std::vector<std::string>& masks) {
    QStringList list;
    for (const std::string& m : masks) list << fromBytes(m);
    grid.setMasks(list);
    // Set after the masks, so that the grid ends at kMaskRows whatever row count setMasks left
    // behind.
    grid.setRowCount(kMaskRows);
}

}  // namespace

TpgDupSet::TpgDupSet(Host& host, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pgDupSet"));
    dupSourcePaths = new FolderGrid(host, false);
    dupSourcePaths->setObjectName(QStringLiteral("dupSourcePaths"));
    dupSearchPaths = new FolderGrid(host, false);
    dupSearchPaths->setObjectName(QStringLiteral("dupSearchPaths"));
    dupFiles = new MaskGrid(false);
    dupFiles->setObjectName(QStringLiteral("dupFiles"));
    dupFilesExcl = new MaskGrid(true);
    dupFilesExcl->setObjectName(QStringLiteral("dupFilesExcl"));
    for (MaskGrid* g : {dupFiles, dupFilesExcl}) g->setRowCount(kMaskRows);
    btnAddSource = toolButton(QStringLiteral("Add..."), QStringLiteral("Add Drive or Folder"));
    btnRemoveSource = toolButton(QStringLiteral("Remove"), QStringLiteral("Remove selected entry"));
    btnAddSearch = toolButton(QStringLiteral("Add..."), QStringLiteral("Add Drive or Folder"));
    btnRemoveSearch = toolButton(QStringLiteral("Remove"), QStringLiteral("Remove selected entry"));
    btnRemoveFiles = toolButton(QStringLiteral("Remove"), QStringLiteral("Remove selected entry"));
    btnRemoveExcl = toolButton(QStringLiteral("Remove"), QStringLiteral("Remove selected entry"));
    grpDupSet = new DupBoxes;
    grpDupSet->setObjectName(QStringLiteral("grpDupSet"));
    // DupBoxes also serves other pages, so its boxes get names of this page's own, which a lookup
    // by object name can tell apart.
    grpDupSet->cbSameContent->setObjectName(QStringLiteral("cbDupContent"));
    grpDupSet->cbSameName->setObjectName(QStringLiteral("cbDupName"));
    grpDupSet->cbIgnoreExt->setObjectName(QStringLiteral("cbDupIgnExt"));
    btnSearchDup = new QPushButton(QStringLiteral("&Search"));
    btnSearchDup->setObjectName(QStringLiteral("btnSearchDup"));
    btnSearchDup->setDefault(true);
    // A default button answers Enter by itself only within a QDialog; this page is a plain QWidget
    // and does not rely on setDefault alone.
    clickOnEnter(this, btnSearchDup);
    btnHelp = new QPushButton(QStringLiteral("Help"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(captioned(QStringLiteral("SOURCE: Find duplicates of files within these folders"), dupSourcePaths,
                              {btnAddSource, btnRemoveSource}),
                    0, 0);
    grid->addWidget(captioned(QStringLiteral("Source File Filters"), dupFiles, {btnRemoveFiles}), 0, 1);
    grid->addWidget(captioned(QStringLiteral("SEARCH: Folders to be searched for duplicates of above files"),
                              dupSearchPaths, {btnAddSearch, btnRemoveSearch}),
                    1, 0);
    grid->addWidget(captioned(QStringLiteral("Exclude Files"), dupFilesExcl, {btnRemoveExcl},
                              QStringLiteral("(Applies to Source & Search Folders)")),
                    1, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(grpDupSet);
    side->addStretch();
    side->addWidget(btnSearchDup);
    side->addWidget(btnHelp);
    // The side column starts at row 0, column 2 and spans both rows. Columns 0 and 1 share the
    // remaining width 3 to 2, so 1000 pixels give them about 600 and 400.
    grid->addLayout(side, 0, 2, 2, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);

    btnAddSource->setObjectName(QStringLiteral("btnAddSource"));
    btnAddSearch->setObjectName(QStringLiteral("btnAddSearch"));
    // A lambda is needed here because clicked() cannot tell which list is meant; the owner hands
    // the same value back to addFolders.
    connect(btnAddSource, &QPushButton::clicked, this, [this] { emit foldersWanted(Folders::Source); });
    connect(btnAddSearch, &QPushButton::clicked, this, [this] { emit foldersWanted(Folders::Search); });
    connect(btnSearchDup, &QPushButton::clicked, this, &TpgDupSet::searchRequested);
    connect(btnHelp, &QPushButton::clicked, this, &TpgDupSet::helpRequested);
    connect(btnRemoveSource, &QPushButton::clicked, dupSourcePaths, &FolderGrid::removeSelectedRows);
    connect(btnRemoveSearch, &QPushButton::clicked, dupSearchPaths, &FolderGrid::removeSelectedRows);
    connect(btnRemoveFiles, &QPushButton::clicked, dupFiles, &MaskGrid::removeSelectedRows);
    connect(btnRemoveExcl, &QPushButton::clicked, dupFilesExcl, &MaskGrid::removeSelectedRows);
}

// Replaces the content of both folder lists and both mask lists, so unsaved edits on the page are
// lost.
void TpgDupSet::showPage(const DupSetPage& page) {
    dupSourcePaths->setFolders(gridOf(page.sourceRows));
    dupSearchPaths->setFolders(gridOf(page.searchRows));
    showMasks(*dupFiles, page.sourceFilters);
    showMasks(*dupFilesExcl, page.exclFiles);
    grpDupSet->set(page.sameContent, page.sameFilename, page.ignoreExt);
}

DupSetPage TpgDupSet::page() const {
    DupSetPage p;
    p.sourceRows = rowsOf(*dupSourcePaths);
    p.searchRows = rowsOf(*dupSearchPaths);
    p.sourceFilters = masksOf(*dupFiles);
    p.exclFiles = masksOf(*dupFilesExcl);
    p.sameContent = grpDupSet->cbSameContent->isChecked();
    p.sameFilename = grpDupSet->cbSameName->isChecked();
    // "Ignore extension" counts only together with "same name": with cbIgnoreExt ticked and
    // cbSameName off the record gets false, although the box may still look ticked.
    p.ignoreExt = grpDupSet->cbIgnoreExt->isChecked() && p.sameFilename;
    return p;
}

void TpgDupSet::addFolders(Folders list, const QStringList& folders) {
    // An empty choice leaves the list as it was.
    if (folders.isEmpty()) return;
    (list == Folders::Source ? dupSourcePaths : dupSearchPaths)->addFolderList(folders);
}

void TpgDupSet::pageSaved(const DupSetPage& page) {
    // Expects the record as it stands after saving. The grids are left alone, so their rows and
    // selection are not disturbed.
    grpDupSet->set(page.sameContent, page.sameFilename, page.ignoreExt);
}

}  // namespace pgr::gui
