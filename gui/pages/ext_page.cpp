/*
 * Runs the page with all search criteria: masks and folders to include and exclude, attributes,
 * size, date, duplicate boxes, text and named parameter sets. Lists and boxes travel through an
 * ExtPage, by page() and showPage; the size, date and text criteria stay in the owner's TExtPar
 * and are only displayed here as labels, so the owner calls showCriteria or showTextLabel after
 * changing them. Named sets are handled by a TParamSets that setParamSets creates; until then
 * saving, loading and deleting do nothing. Most buttons only emit signals, since the record they
 * work on belongs to the owner.
 */
#include "gui/pages/ext_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "core/config/ini_file.h"
#include "core/disks/drive_list.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/datetime.h"
#include "core/search/criteria.h"
#include "gui/dialogs/criteria_dialogs.h"
#include "gui/dialogs/day_count.h"
#include "gui/dialogs/text_dialog.h"
#include "gui/host/qt_host.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/mask_grid.h"
#include "gui/pages/page_widgets.h"

namespace pgr::gui {

namespace {

// Gives day, English month and two-digit year whatever the locale: 5 March 2007 becomes
// "05-Mar-07", the year by 2007 % 100 = 7, padded to two digits. The date must be valid, because
// month() of an invalid QDate is 0 and the table is read at month - 1.
QString shortDate(double d) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate q = dayCountToDate(d);
    return QStringLiteral("%1-%2-%3")
        .arg(q.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[q.month() - 1]))
        .arg(q.year() % 100, 2, 10, QLatin1Char('0'));
}
// 24-hour clock; seconds are left out, so 14:30:59 shows as "14:30".
QString shortTime(double d) {
    return dayCountToTime(d).toString(QStringLiteral("HH:mm"));
}
// Pads to the seven letters of "between", so "and" gets four blanks and the values of both range
// lines start at the same character.
QString padded(const char* word) {
    return QString::fromLatin1(word).leftJustified(7);
}

// A null button is left out, as for the mask grids, which have no "Add". The column comes back
// without an owner and must be added to a layout, which then also gives the widgets their parent.
QVBoxLayout* gridWithButtons(QWidget* owner, const QString& caption, QWidget* grid, QPushButton* a,
                             QPushButton* b) {
    (void)owner;
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(new QLabel(caption));
    auto* row = new QHBoxLayout;
    row->addWidget(grid, 1);
    auto* buttons = new QVBoxLayout;
    if (a != nullptr) buttons->addWidget(a);
    if (b != nullptr) buttons->addWidget(b);
    buttons->addStretch();
    row->addLayout(buttons);
    col->addLayout(row, 1);
    return col;
}

}  // namespace

// Returns the two label lines of the size criterion; the second is empty unless a range is set.
std::pair<QString, QString> sizeCriterionText(const TExtPar& par, Host& host) {
    auto unit = [&](int u) { return fromBytes(getMeasureText(u, host)); };
    switch (par.sizeMode) {
        case cmSpecific:
            return {QStringLiteral("%1 %2 %3")
                        .arg(fromBytes(getCompareText(par.sizeCompare)))
                        .arg(par.sizeValue)
                        .arg(unit(par.sizeUnit)),
                    QString()};
        // Each bound has its own unit. The width of 6 right-aligns the numbers: 10 is written with
        // four blanks before it and 500 with three, so their last digits line up.
        case cmRange:
            return {QStringLiteral("%1 %2 %3")
                        .arg(padded("between"))
                        .arg(par.sizeLow, 6)
                        .arg(unit(par.sizeLowUnit)),
                    QStringLiteral("%1 %2 %3")
                        .arg(padded("and"))
                        .arg(par.sizeHigh, 6)
                        .arg(unit(par.sizeHighUnit))};
        // Covers cmIgnore and any other value of the mode.
        default:
            return {QStringLiteral("ignored"), QString()};
    }
}

// The same two lines for the date, each with day and time, such as "between 05-Mar-07 14:30". The
// single values are compared with the wording of getCompareText2, not the one used for sizes.
std::pair<QString, QString> dateCriterionText(const TExtPar& par) {
    switch (par.dateMode) {
        case cmSpecific:
            return {QStringLiteral("%1 %2 %3")
                        .arg(fromBytes(getCompareText2(par.dateCompare)), shortDate(par.date),
                             shortTime(par.time)),
                    QString()};
        case cmRange:
            return {QStringLiteral("%1 %2 %3")
                        .arg(padded("between"), shortDate(par.rangeStartDate), shortTime(par.rangeStartTime)),
                    QStringLiteral("%1 %2 %3")
                        .arg(padded("and"), shortDate(par.rangeEndDate), shortTime(par.rangeEndTime))};
        default:
            return {QStringLiteral("ignored"), QString()};
    }
}

// Builds the whole page; sets_ starts out null, and the methods for parameter sets check for that.
// The widgets are created without a parent and get one when their layouts are installed.
TpgExtended::TpgExtended(Host& host, QWidget* parent) : QWidget(parent), host_(host), sets_() {
    setObjectName(QStringLiteral("pgExtended"));
    extFiles = new MaskGrid(false);
    extExclFiles = new MaskGrid(true);
    btnRem1 = new QPushButton(QStringLiteral("Remove"));
    btnRem1->setToolTip(QStringLiteral("Remove selected entry"));
    btnRem2 = new QPushButton(QStringLiteral("Remove"));
    btnRem2->setToolTip(QStringLiteral("Remove selected entry"));
    extPaths = new FolderGrid(host, false);
    extExclPaths = new FolderGrid(host, true);
    btnAdd1 = new QPushButton(QStringLiteral("&Add..."));
    btnRemove1 = new QPushButton(QStringLiteral("Remove"));
    // Alt+A is the first grid's and Alt+D the left panel's "Find &Duplicate Files".
    btnAdd2 = new QPushButton(QStringLiteral("Add..."));
    btnRemove2 = new QPushButton(QStringLiteral("Remove"));

    grpAttr = new QGroupBox(QStringLiteral("File Attributes"));
    cbArchive = optionBox(QStringLiteral("Archive"));
    cbRdOnly = optionBox(QStringLiteral("Read-only"));
    cbHidden = optionBox(QStringLiteral("Hidden"));
    cbSystem = optionBox(QStringLiteral("System"));
    // What each attribute means for a Linux file.
    cbArchive->setToolTip(QStringLiteral("a: a regular file"));
    cbRdOnly->setToolTip(QStringLiteral("r: the owner cannot write the file"));
    cbHidden->setToolTip(QStringLiteral("h: the name starts with \".\""));
    cbSystem->setToolTip(QStringLiteral("s: neither a regular file nor a folder (a device, a FIFO, a socket)"));
    auto* attrLay = new QGridLayout(grpAttr);
    attrLay->setVerticalSpacing(1);
    attrLay->addWidget(cbArchive, 0, 0);
    attrLay->addWidget(cbRdOnly, 1, 0);
    attrLay->addWidget(cbHidden, 0, 1);
    attrLay->addWidget(cbSystem, 1, 1);
    // Each toggle updates the bold caption, whether the user or showPage caused it.
    for (QCheckBox* b : {cbArchive, cbRdOnly, cbHidden, cbSystem})
        connect(b, &QCheckBox::toggled, this, &TpgExtended::refreshAttrCaption);

    // Builds the size and the date group alike. The labels and the button are handed back through
    // the reference parameters, which here are the page's own members, so they are unset until the
    // call is done.
    auto criteriaGroup = [](const QString& caption, QLabel*& l1, QLabel*& l2, QPushButton*& btn,
                            const QString& btnText) {
        auto* g = new QGroupBox(caption);
        l1 = new QLabel;
        l2 = new QLabel;
        QFont mono = l1->font();
        mono.setStyleHint(QFont::TypeWriter);
        btn = new QPushButton(btnText);
        auto* lay = new QGridLayout(g);
        lay->addWidget(l1, 0, 0, 1, 2);
        lay->addWidget(l2, 1, 0, 1, 2);
        // The button sits in the second column; the stretch of column 0 pushes it to the right
        // edge below the two lines.
        lay->addWidget(btn, 2, 1);
        lay->setColumnStretch(0, 1);
        lay->setVerticalSpacing(1);
        return g;
    };
    // The underlined letters differ, G here and N for the date, so each button has its own Alt
    // key.
    grpSize =
        criteriaGroup(QStringLiteral("File Size"), lSize1, lSize2, btnSize, QStringLiteral("Chan&ge..."));
    grpDate = criteriaGroup(QStringLiteral("File Modification Date"), lDate1, lDate2, btnDate,
                            QStringLiteral("Cha&nge..."));
    grpSameExt = new DupBoxes;
    grpTextExt = new TextBox;

    auto* panel = new QGroupBox(QStringLiteral("Save/Load Parameters"));
    parNames = new QComboBox;
    parNames->setEditable(true);
    // Enter in the field does not add a name; the list is filled from the parameter sets by
    // showParamNames.
    parNames->setInsertPolicy(QComboBox::NoInsert);
    parNames->lineEdit()->setMaxLength(kMaxParamNameLength);
    btnSavePar = new QPushButton(QStringLiteral("Sa&ve Parameters"));
    btnLoadPar = new QPushButton(QStringLiteral("&Load Parameters"));
    btnDelPar = new QPushButton(QStringLiteral("Delete Parameters"));
    auto* panelLay = new QGridLayout(panel);
    panelLay->addWidget(parNames, 0, 0, 1, 2);
    panelLay->addWidget(btnSavePar, 1, 0);
    panelLay->addWidget(btnLoadPar, 1, 1);
    panelLay->addWidget(btnDelPar, 2, 0);

    btnRestore = new QPushButton(QStringLiteral("Restore default entries"));
    btnSearchExt = new QPushButton(QStringLiteral("&Search"));
    btnSearchExt->setDefault(true);
    clickOnEnter(this, btnSearchExt);
    btnHelpExt = new QPushButton(QStringLiteral("Help"));

    auto* lay = new QGridLayout(this);
    lay->setVerticalSpacing(4);
    lay->addLayout(gridWithButtons(this, QStringLiteral("Search Files"), extFiles, btnRem1, nullptr), 0, 0);
    lay->addLayout(gridWithButtons(this, QStringLiteral("Exclude Files"), extExclFiles, btnRem2, nullptr), 0,
                   1);
    lay->addLayout(
        gridWithButtons(this, QStringLiteral("Search Drives/Folders"), extPaths, btnAdd1, btnRemove1), 1, 0);
    lay->addLayout(
        gridWithButtons(this, QStringLiteral("Exclude Drives/Folders"), extExclPaths, btnAdd2, btnRemove2), 1,
        1);
    auto* criteria = new QHBoxLayout;
    criteria->addWidget(grpAttr);
    criteria->addWidget(grpSize, 1);
    criteria->addWidget(grpDate, 1);
    lay->addLayout(criteria, 2, 0, 1, 2);
    // The duplicate and the text group share this one cell, which works because setFunction never
    // shows both.
    lay->addWidget(grpSameExt, 3, 0);
    lay->addWidget(grpTextExt, 3, 0);
    lay->addWidget(panel, 3, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnHelpExt);
    bottom->addWidget(btnRestore);
    bottom->addStretch();
    bottom->addWidget(btnSearchExt);
    lay->addLayout(bottom, 4, 0, 1, 2);
    // Spare height goes 2 to 3 to the mask and folder rows: of 500 extra pixels the masks get
    // about 200 and the folders 300.
    lay->setRowStretch(0, 2);
    lay->setRowStretch(1, 3);
    lay->setColumnStretch(0, 1);
    lay->setColumnStretch(1, 1);

    // Tab order follows the layout: left to right, then top to bottom.
    QWidget* order[] = {extFiles,
                        btnRem1,
                        extExclFiles,
                        btnRem2,
                        extPaths,
                        btnAdd1,
                        btnRemove1,
                        extExclPaths,
                        btnAdd2,
                        btnRemove2,
                        cbArchive,
                        cbRdOnly,
                        cbHidden,
                        cbSystem,
                        btnSize,
                        btnDate,
                        grpSameExt->cbSameContent,
                        grpSameExt->cbSameName,
                        grpSameExt->cbIgnoreExt,
                        grpTextExt->btnText,
                        parNames,
                        btnSavePar,
                        btnLoadPar,
                        btnDelPar,
                        btnHelpExt,
                        btnRestore,
                        btnSearchExt};
    // Links each entry to the one before it, hence the start at 1. A new control has to be put
    // into the array at its place, or Tab reaches it out of order.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    const std::pair<QObject*, const char*> named[] = {
        {extFiles, "extFiles"},         {extExclFiles, "extExclFiles"}, {extPaths, "extPaths"},
        {extExclPaths, "extExclPaths"}, {btnRem1, "btnRem1"},           {btnRem2, "btnRem2"},
        {btnAdd1, "btnAdd1"},           {btnRemove1, "btnRemove1"},     {btnAdd2, "btnAdd2"},
        {btnRemove2, "btnRemove2"},     {grpAttr, "grpAttr"},           {grpSize, "grpSize"},
        {grpDate, "grpDate"},           {cbArchive, "cbArchive"},       {cbRdOnly, "cbRdOnly"},
        {cbHidden, "cbHidden"},         {cbSystem, "cbSystem"},         {btnSize, "btnSize"},
        {btnDate, "btnDate"},           {grpSameExt, "grpSameExt"},     {grpTextExt, "grpTextExt"},
        {parNames, "parNames"},         {btnSavePar, "btnSavePar"},     {btnLoadPar, "btnLoadPar"},
        {btnDelPar, "btnDelPar"},       {btnRestore, "btnRestore"},     {btnSearchExt, "btnSearchExt"},
        {btnHelpExt, "btnHelpExt"}};
    // Object names equal the member names, so a control can be looked up by name from outside the
    // class.
    for (const auto& [control, name] : named) control->setObjectName(QString::fromLatin1(name));
    connect(btnRem1, &QPushButton::clicked, extFiles, &MaskGrid::removeSelectedRows);
    connect(btnRem2, &QPushButton::clicked, extExclFiles, &MaskGrid::removeSelectedRows);
    connect(btnRemove1, &QPushButton::clicked, extPaths, &FolderGrid::removeSelectedRows);
    connect(btnRemove2, &QPushButton::clicked, extExclPaths, &FolderGrid::removeSelectedRows);
    // Deleting needs nothing but the name, so the page does it itself. Saving and loading also
    // need the owner's TExtPar and the current function, so those buttons emit signals and the
    // owner calls saveSearchParam or loadParams.
    connect(btnDelPar, &QPushButton::clicked, this, &TpgExtended::deleteSearchPar);
    connect(btnSearchExt, &QPushButton::clicked, this, &TpgExtended::searchRequested);
    connect(grpTextExt->btnText, &QPushButton::clicked, this, &TpgExtended::textRequested);
    connect(btnSize, &QPushButton::clicked, this, &TpgExtended::sizeRequested);
    connect(btnDate, &QPushButton::clicked, this, &TpgExtended::dateRequested);
    connect(btnAdd1, &QPushButton::clicked, this, [this] { emit foldersWanted(Folders::Search); });
    connect(btnAdd2, &QPushButton::clicked, this, [this] { emit foldersWanted(Folders::Excluded); });
    connect(btnRestore, &QPushButton::clicked, this, &TpgExtended::restoreRequested);
    connect(btnSavePar, &QPushButton::clicked, this, &TpgExtended::saveParamsRequested);
    connect(btnLoadPar, &QPushButton::clicked, this, &TpgExtended::loadParamsRequested);
    connect(btnHelpExt, &QPushButton::clicked, this, &TpgExtended::helpRequested);
    // Hides both the duplicate and the text group until another function is chosen.
    setFunction(AppState::SearchFiles);
}

void TpgExtended::addFolders(Folders list, const QStringList& folders) {
    // An empty choice changes nothing.
    if (!folders.isEmpty()) (list == Folders::Search ? extPaths : extExclPaths)->addFolderList(folders);
}

void TpgExtended::setSearchAllowed(bool allowed, const QString& tip) {
    btnSearchExt->setEnabled(allowed);
    btnSearchExt->setToolTip(tip);
}

// Makes the group caption bold when at least one attribute is ticked, as a sign that the criterion
// is in use.
void TpgExtended::refreshAttrCaption() {
    setBold(grpAttr, cbArchive->isChecked() || cbRdOnly->isChecked() || cbHidden->isChecked() ||
                         cbSystem->isChecked());
    // The group's bold font must not reach its boxes; theirs follows their own state.
    for (QCheckBox* b : {cbArchive, cbRdOnly, cbHidden, cbSystem}) {
        // Child widgets inherit the group's font. Setting the weight explicitly on each box, even
        // to false, stops it from following the group: with only "Hidden" ticked, the caption and
        // "Hidden" are bold and the other three are not.
        QFont f = b->font();
        f.setBold(b->isChecked());
        b->setFont(f);
    }
}

// At most one of the two groups is visible; for a plain file search neither is.
void TpgExtended::setFunction(AppState state) {
    grpSameExt->setVisible(state == AppState::FindDuplicates);
    grpTextExt->setVisible(state == AppState::SearchText);
    grpSameExt->textSame->hide();
}

// Reads only the lists and boxes. Size, date and text criteria are not in the result, since the
// page shows them merely as text.
ExtPage TpgExtended::page() const {
    ExtPage pg;
    pg.inclMasks = maskList(extFiles->masks());
    pg.exclMasks = maskList(extExclFiles->masks());
    pg.searchFolders = folderRows(extPaths->folders());
    pg.exclFolders = folderRows(extExclPaths->folders());
    pg.attrArchive = cbArchive->isChecked();
    pg.attrReadOnly = cbRdOnly->isChecked();
    pg.attrHidden = cbHidden->isChecked();
    pg.attrSystem = cbSystem->isChecked();
    pg.sameContent = grpSameExt->cbSameContent->isChecked();
    pg.sameFilename = grpSameExt->cbSameName->isChecked();
    pg.ignoreExt = grpSameExt->cbIgnoreExt->isChecked();
    return pg;
}

void TpgExtended::showPage(const ExtPage& pg) {
    extFiles->setMasks(maskStrings(pg.inclMasks));
    extExclFiles->setMasks(maskStrings(pg.exclMasks));
    extPaths->setFolders(gridFolders(pg.searchFolders));
    extExclPaths->setFolders(gridFolders(pg.exclFolders));
    cbArchive->setChecked(pg.attrArchive);
    cbRdOnly->setChecked(pg.attrReadOnly);
    cbHidden->setChecked(pg.attrHidden);
    cbSystem->setChecked(pg.attrSystem);
    // toggled() comes only when a box changes its state, so the caption is refreshed here too for
    // a record that matches the boxes already shown.
    refreshAttrCaption();
    grpSameExt->set(pg.sameContent, pg.sameFilename, pg.ignoreExt);
}

// Writes the page into par and then shows the boxes as the save left them in pg. The pgr:: is
// needed because this member hides the free function of the same name.
void TpgExtended::SaveExtPar(TExtPar& par) {
    ExtPage pg = page();
    pgr::SaveExtPar(pg, par);
    pageSaved(pg);
}

void TpgExtended::pageSaved(const ExtPage& pg) {
    // Neither duplicate box ticked: the page now shows "Same Content".
    grpSameExt->set(pg.sameContent, pg.sameFilename, pg.ignoreExt);
}

// The lists and boxes come through the page model, the labels straight from par, so all three
// calls are needed to show a record in full.
void TpgExtended::showExtPar(const TExtPar& par) {
    showPage(pgr::showExtPar(par));
    showCriteria(par);
    showTextLabel(par.textPar);
}

// Default lists and boxes go onto the page only and reach par with the next SaveExtPar, while the
// size and date criteria are set in par at once, based on the present moment. The text label is
// not touched.
void TpgExtended::setExtDefaults(TExtPar& par) {
    showPage(extDefaults());
    setExtCriteriaDefaults(par, nowDayCount());
    showCriteria(par);
}

// Call it after each change of the size or date criteria in par; the labels do not follow by
// themselves. A caption is bold while its criterion is not ignored.
void TpgExtended::showCriteria(const TExtPar& par) {
    const auto [s1, s2] = sizeCriterionText(par, host_);
    lSize1->setText(s1);
    lSize2->setText(s2);
    const auto [d1, d2] = dateCriterionText(par);
    lDate1->setText(d1);
    lDate2->setText(d2);
    setBold(grpSize, par.sizeMode != cmIgnore);
    setBold(grpDate, par.dateMode != cmIgnore);
    // Runs after the captions, because labels and buttons would otherwise inherit the bold font of
    // their group. The casts give the list one common element type.
    for (QWidget* w :
         {static_cast<QWidget*>(lSize1), static_cast<QWidget*>(lSize2), static_cast<QWidget*>(btnSize),
          static_cast<QWidget*>(lDate1), static_cast<QWidget*>(lDate2), static_cast<QWidget*>(btnDate)})
        setBold(w, false);
}

void TpgExtended::showTextLabel(const TTextPar& par) {
    grpTextExt->lText->setText(textLabel(par));
}

// Replaces any earlier sets. The box of names is not filled here; loadParamNames does that.
void TpgExtended::setParamSets(const std::string& dataPath, DateTimeFormats formats) {
    sets_ = std::make_unique<TParamSets>(dataPath, host_, std::move(formats));
}

// Refills the box from the sets, sorted without regard to case. A given name is put into the
// field; otherwise the first one is chosen, or none (-1) when there are no names.
void TpgExtended::showParamNames(const QString& current) {
    parNames->clear();
    // Without sets the box stays empty.
    if (!sets_) return;
    QStringList names;
    for (const std::string& n : sets_->names()) names << fromBytes(n);
    names.sort(Qt::CaseInsensitive);
    parNames->addItems(names);
    if (!current.isEmpty())
        parNames->setCurrentText(current);
    else
        parNames->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void TpgExtended::loadParamNames() {
    if (sets_) sets_->loadParamNames();
    showParamNames({});
}

void TpgExtended::saveSearchParam(TExtPar& par, AppState state) {
    if (!sets_) return;
    const QString name = parNames->currentText().trimmed();
    // par takes over the page before the set is written, and keeps those values whatever comes of
    // the saving.
    SaveExtPar(par);
    // Saving under an existing name leaves the count as it is, so the list is rebuilt only when a
    // name was added: from 3 to 4 refills the box and keeps the new name in the field.
    const int before = sets_->count();
    sets_->saveSearchParam(toBytes(name), par, state);
    // A new name joins the list even when its file could not be written.
    if (sets_->count() != before) showParamNames(name);
    // With no name entered the cursor goes to the field where one is needed.
    if (name.isEmpty()) parNames->setFocus();
}

void TpgExtended::loadParams(TExtPar& par, AppState state) {
    if (!sets_) return;
    const QString name = parNames->currentText().trimmed();
    // The page is redrawn only after a successful load; otherwise it keeps what the user had
    // entered.
    if (sets_->loadParams(toBytes(name), par, state)) showExtPar(par);
    if (name.isEmpty()) parNames->setFocus();
}

void TpgExtended::deleteSearchPar() {
    // With an empty list there is nothing to delete, even if a name is typed in the field.
    if (!sets_ || parNames->count() == 0) return;
    const QString name = parNames->currentText().trimmed();
    // When the set was not deleted, its name stays in the list and in the field.
    if (!sets_->deleteSearchPar(toBytes(name))) return;
    // MatchFixedString compares the whole name without regard to case, so "Docs" typed in the
    // field finds the entry "docs".
    const int i = parNames->findText(name, Qt::MatchFixedString);
    if (i >= 0) parNames->removeItem(i);
    // Removing the current entry makes a neighbour current and shows its name, so a second click
    // would aim at that one. Index -1 prevents this, and clearEditText also removes a name that
    // was typed while no entry was current.
    parNames->setCurrentIndex(-1);
    parNames->clearEditText();
}

}  // namespace pgr::gui
