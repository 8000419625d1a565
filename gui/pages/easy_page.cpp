/*
 * Shows one file mask with its history, a folder list and, depending on the function, the
 * duplicate boxes or the text to search for. The widgets are read into an EasyPage by page() and
 * filled from one by showPage; saveEasyPar and showEasyPar add the step between that model and the
 * stored record. Saving ends in pageSaved, which shows what the save changed without losing the
 * typed mask. The text label is no part of EasyPage and is set separately from the record's text
 * parameters.
 */
#include "gui/pages/easy_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "core/disks/drive_list.h"
#include "core/platform/text.h"
#include "core/search/criteria.h"
#include "gui/dialogs/text_dialog.h"
#include "gui/host/qt_host.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/mask_grid.h"
#include "gui/pages/page_widgets.h"

namespace pgr::gui {

TpgEasy::TpgEasy(Host& host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("pgEasy"));
    edFile = new QComboBox;
    edFile->setEditable(true);
    // Enter in the field adds nothing to the list; the history changes only when showPage or
    // pageSaved refills it.
    edFile->setInsertPolicy(QComboBox::NoInsert);
    edFile->setMaxVisibleItems(20);
    edFile->lineEdit()->setMaxLength(200);
    edFile->setToolTip(MaskGrid::maskToolTip() +
                       QStringLiteral("\nA word without * or ? finds every name that contains it."));
    auto* maskLabel = new QLabel(QStringLiteral("File &name or mask (e.g. *.doc, report):"));
    // The buddy makes Alt+N on the label move the focus to the mask field.
    maskLabel->setBuddy(edFile);
    easyGrid = new FolderGrid(host, false);
    auto* gridLabel = new QLabel(QStringLiteral("Drives/Folders to be searched:"));
    btnAdd = new QPushButton(QStringLiteral("&Add..."));
    btnRemove = new QPushButton(QStringLiteral("&Remove"));
    grpSame = new DupBoxes;
    grpText = new TextBox;
    btnSearch = new QPushButton(QStringLiteral("&Search"));
    btnSearch->setDefault(true);
    clickOnEnter(this, btnSearch);
    btnHelp = new QPushButton(QStringLiteral("Help"));

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(maskLabel);
    lay->addWidget(edFile);
    lay->addWidget(gridLabel);
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(easyGrid, 1);
    auto* gridButtons = new QVBoxLayout;
    gridButtons->addWidget(btnAdd);
    gridButtons->addWidget(btnRemove);
    gridButtons->addStretch();
    gridRow->addLayout(gridButtons);
    lay->addLayout(gridRow, 1);
    lay->addWidget(grpSame);
    lay->addWidget(grpText);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnHelp);
    bottom->addStretch();
    bottom->addWidget(btnSearch);
    lay->addLayout(bottom);
    // Each call links one widget to the next, so the chain has to be built from front to back. Tab
    // passes over hidden widgets, which lets one chain serve every function.
    setTabOrder(edFile, easyGrid);
    setTabOrder(easyGrid, btnAdd);
    setTabOrder(btnAdd, btnRemove);
    setTabOrder(btnRemove, grpSame->cbSameContent);
    setTabOrder(grpSame->cbSameContent, grpSame->cbSameName);
    setTabOrder(grpSame->cbSameName, grpSame->cbIgnoreExt);
    setTabOrder(grpSame->cbIgnoreExt, grpText->btnText);
    setTabOrder(grpText->btnText, btnHelp);
    setTabOrder(btnHelp, btnSearch);
    edFile->setObjectName(QStringLiteral("edFile"));
    easyGrid->setObjectName(QStringLiteral("easyGrid"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    grpSame->setObjectName(QStringLiteral("grpSame"));
    grpText->setObjectName(QStringLiteral("grpText"));
    connect(btnRemove, &QPushButton::clicked, easyGrid, &FolderGrid::removeSelectedRows);
    connect(btnAdd, &QPushButton::clicked, this, &TpgEasy::foldersWanted);
    connect(btnSearch, &QPushButton::clicked, this, &TpgEasy::searchRequested);
    connect(btnHelp, &QPushButton::clicked, this, &TpgEasy::helpRequested);
    connect(grpText->btnText, &QPushButton::clicked, this, &TpgEasy::textRequested);
    // Starts with both groups hidden, as SearchFiles matches neither condition in setFunction;
    // needs grpSame and grpText to exist.
    setFunction(AppState::SearchFiles);
}

void TpgEasy::addFolders(const QStringList& folders) {
    if (!folders.isEmpty()) easyGrid->addFolderList(folders);
}

// Adds the folders, then reads the rows back to see which of them the grid took. Example: a full
// grid holds A, B, C and the folders are X, Y. Neither is found, so A, B, C are unticked and
// missing is X, Y; going backwards, C becomes Y and B becomes X, giving A (off), X, Y.
void TpgEasy::searchOnlyIn(const QStringList& folders) {
    for (const QString& path : folders) easyGrid->addFolderRow(path, true);
    std::vector<GridFolder> rows = easyGrid->folders();
    QStringList missing = folders;
    for (GridFolder& r : rows) {
        r.use = folders.contains(r.path);
        if (r.use) {
            r.subdir = true;
            // removeAll also drops repeats of the same path, so a folder given twice does not
            // claim a second row.
            missing.removeAll(r.path);
        }
    }
    for (auto it = rows.rbegin(); it != rows.rend() && !missing.isEmpty(); ++it) {
        // A row already ticked holds one of the wanted folders and must not be overwritten.
        if (it->use) continue;
        *it = {missing.takeLast(), true, true};
    }
    easyGrid->setFolders(rows);
}

void TpgEasy::focusMask() {
    edFile->setFocus();
}

void TpgEasy::setSearchAllowed(bool allowed, const QString& tip) {
    btnSearch->setEnabled(allowed);
    btnSearch->setToolTip(tip);
}

// At most one of the two groups is visible; the remark textSame of the duplicate group stays
// hidden on this page.
void TpgEasy::setFunction(AppState state) {
    grpSame->setVisible(state == AppState::FindDuplicates);
    grpText->setVisible(state == AppState::SearchText);
    grpSame->textSame->hide();
}

EasyPage TpgEasy::page() const {
    EasyPage pg;
    // Only the mask is trimmed; the history entries are taken as they stand in the list.
    pg.maskText = toBytes(edFile->currentText().trimmed());
    for (int i = 0; i < edFile->count(); ++i) pg.history.push_back(toBytes(edFile->itemText(i)));
    pg.folders = folderRows(easyGrid->folders());
    pg.sameContent = grpSame->cbSameContent->isChecked();
    pg.sameFilename = grpSame->cbSameName->isChecked();
    pg.ignoreExt = grpSame->cbIgnoreExt->isChecked();
    return pg;
}

void TpgEasy::showPage(const EasyPage& pg) {
    edFile->clear();
    for (const std::string& h : pg.history) edFile->addItem(fromBytes(h));
    // Must follow the items: the first item added to an empty combo box becomes current and puts
    // its own text into the field.
    edFile->setEditText(fromBytes(pg.maskText));
    easyGrid->setFolders(gridFolders(pg.folders));
    grpSame->set(pg.sameContent, pg.sameFilename, pg.ignoreExt);
}

void TpgEasy::saveEasyPar(TEasyPar& par) {
    EasyPage pg = page();
    // Done before saving, so that the record gets "*" and not an empty mask.
    if (pg.maskText.empty()) pg.maskText.push_back('*');  // an empty box searches everything
    // The pgr:: is needed because the member of the same name hides the free function. pg comes
    // back with the history and boxes as saved, which pageSaved then shows.
    pgr::saveEasyPar(pg, par);
    pageSaved(pg);
}

void TpgEasy::pageSaved(const EasyPage& pg) {
    // The box gains the mask in its history and keeps what was typed (an
    // empty box shows "*"); neither duplicate box ticked now shows "Same Content".
    QString typed = edFile->currentText();
    if (typed.trimmed().isEmpty()) typed = QStringLiteral("*");
    // clear() empties the edit field as well, which is why typed was read first. It goes back
    // untrimmed: " *.doc" stays so in the field while the saved mask is "*.doc".
    edFile->clear();
    for (const std::string& h : pg.history) edFile->addItem(fromBytes(h));
    edFile->setEditText(typed);
    grpSame->set(pg.sameContent, pg.sameFilename, pg.ignoreExt);
}

void TpgEasy::showEasyPar(const TEasyPar& par) {
    showPage(pgr::showEasyPar(par));
    showTextLabel(par.textPar);
}

// Leaves the text label and the visible group as they are.
void TpgEasy::setEasyDefaults() {
    showPage(easyDefaults());
}

void TpgEasy::showTextLabel(const TTextPar& par) {
    grpText->lText->setText(textLabel(par));
}

}  // namespace pgr::gui
