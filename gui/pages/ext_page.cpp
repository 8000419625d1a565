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

QString shortDate(double d) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate q = dayCountToDate(d);
    return QStringLiteral("%1-%2-%3")
        .arg(q.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[q.month() - 1]))
        .arg(q.year() % 100, 2, 10, QLatin1Char('0'));
}
QString shortTime(double d) { return dayCountToTime(d).toString(QStringLiteral("HH:mm")); }
QString padded(const char* word) { return QString::fromLatin1(word).leftJustified(7); }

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

std::pair<QString, QString> sizeCriterionText(const TExtPar& par, Host& host) {
    auto unit = [&](int u) { return fromBytes(getMeasureText(u, host)); };
    switch (par.sizeMode) {
        case cmSpecific:
            return {QStringLiteral("%1 %2 %3")
                        .arg(fromBytes(getCompareText(par.sizeCompare)))
                        .arg(par.sizeValue)
                        .arg(unit(par.sizeUnit)),
                    QString()};
        case cmRange:
            return {QStringLiteral("%1 %2 %3").arg(padded("between")).arg(par.sizeLow, 6).arg(unit(par.sizeLowUnit)),
                    QStringLiteral("%1 %2 %3").arg(padded("and")).arg(par.sizeHigh, 6).arg(unit(par.sizeHighUnit))};
        default: return {QStringLiteral("ignored"), QString()};
    }
}

std::pair<QString, QString> dateCriterionText(const TExtPar& par) {
    switch (par.dateMode) {
        case cmSpecific:
            return {QStringLiteral("%1 %2 %3")
                        .arg(fromBytes(getCompareText2(par.dateCompare)), shortDate(par.date), shortTime(par.time)),
                    QString()};
        case cmRange:
            return {QStringLiteral("%1 %2 %3")
                        .arg(padded("between"), shortDate(par.rangeStartDate), shortTime(par.rangeStartTime)),
                    QStringLiteral("%1 %2 %3")
                        .arg(padded("and"), shortDate(par.rangeEndDate), shortTime(par.rangeEndTime))};
        default: return {QStringLiteral("ignored"), QString()};
    }
}

TpgExtended::TpgExtended(Host& host, QWidget* parent)
    : QWidget(parent), host_(host), formats_(SetDateFormats::system()) {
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
    btnAdd2 = new QPushButton(QStringLiteral("A&dd..."));
    btnRemove2 = new QPushButton(QStringLiteral("Remove"));

    grpAttr = new QGroupBox(QStringLiteral("File Attributes"));
    cbArchive = optionBox(QStringLiteral("Archive"));
    cbRdOnly = optionBox(QStringLiteral("Read-only"));
    cbHidden = optionBox(QStringLiteral("Hidden"));
    cbSystem = optionBox(QStringLiteral("System"));
    auto* attrLay = new QGridLayout(grpAttr);
    attrLay->setVerticalSpacing(1);
    attrLay->addWidget(cbArchive, 0, 0);
    attrLay->addWidget(cbRdOnly, 1, 0);
    attrLay->addWidget(cbHidden, 0, 1);
    attrLay->addWidget(cbSystem, 1, 1);
    for (QCheckBox* b : {cbArchive, cbRdOnly, cbHidden, cbSystem})
        connect(b, &QCheckBox::toggled, this, &TpgExtended::refreshAttrCaption);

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
        lay->addWidget(btn, 2, 1);
        lay->setColumnStretch(0, 1);
        lay->setVerticalSpacing(1);
        return g;
    };
    grpSize = criteriaGroup(QStringLiteral("File Size"), lSize1, lSize2, btnSize, QStringLiteral("Chan&ge..."));
    grpDate = criteriaGroup(QStringLiteral("File Modification Date"), lDate1, lDate2, btnDate,
                            QStringLiteral("Cha&nge..."));
    grpSameExt = new DupBoxes;
    grpTextExt = new TextBox;

    auto* panel = new QGroupBox(QStringLiteral("Save/Load Parameters"));
    parNames = new QComboBox;
    parNames->setEditable(true);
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
    btnHelpExt = new QPushButton(QStringLiteral("Help"));

    auto* lay = new QGridLayout(this);
    lay->setVerticalSpacing(4);
    lay->addLayout(gridWithButtons(this, QStringLiteral("Search Files"), extFiles, btnRem1, nullptr), 0, 0);
    lay->addLayout(gridWithButtons(this, QStringLiteral("Exclude Files"), extExclFiles, btnRem2, nullptr), 0, 1);
    lay->addLayout(gridWithButtons(this, QStringLiteral("Search Drives/Folders"), extPaths, btnAdd1, btnRemove1), 1,
                   0);
    lay->addLayout(
        gridWithButtons(this, QStringLiteral("Exclude Drives/Folders"), extExclPaths, btnAdd2, btnRemove2), 1, 1);
    auto* criteria = new QHBoxLayout;
    criteria->addWidget(grpAttr);
    criteria->addWidget(grpSize, 1);
    criteria->addWidget(grpDate, 1);
    lay->addLayout(criteria, 2, 0, 1, 2);
    lay->addWidget(grpSameExt, 3, 0);
    lay->addWidget(grpTextExt, 3, 0);
    lay->addWidget(panel, 3, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnHelpExt);
    bottom->addWidget(btnRestore);
    bottom->addStretch();
    bottom->addWidget(btnSearchExt);
    lay->addLayout(bottom, 4, 0, 1, 2);
    lay->setRowStretch(0, 2);
    lay->setRowStretch(1, 3);
    lay->setColumnStretch(0, 1);
    lay->setColumnStretch(1, 1);

    // Tab order follows the layout: left to right, then top to bottom.
    QWidget* order[] = {extFiles, btnRem1, extExclFiles, btnRem2, extPaths, btnAdd1, btnRemove1,
                        extExclPaths, btnAdd2, btnRemove2, cbArchive, cbRdOnly, cbHidden, cbSystem, btnSize, btnDate,
                        grpSameExt->cbSameContent, grpSameExt->cbSameName, grpSameExt->cbIgnoreExt,
                        grpTextExt->btnText, parNames, btnSavePar, btnLoadPar, btnDelPar, btnHelpExt, btnRestore,
                        btnSearchExt};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(btnRem1, &QPushButton::clicked, extFiles, &MaskGrid::removeSelectedRows);
    connect(btnRem2, &QPushButton::clicked, extExclFiles, &MaskGrid::removeSelectedRows);
    connect(btnRemove1, &QPushButton::clicked, extPaths, &FolderGrid::removeSelectedRows);
    connect(btnRemove2, &QPushButton::clicked, extExclPaths, &FolderGrid::removeSelectedRows);
    connect(btnDelPar, &QPushButton::clicked, this, &TpgExtended::deleteSearchPar);
    setFunction(AppState::SearchFiles);
}

void TpgExtended::refreshAttrCaption() {
    setBold(grpAttr, cbArchive->isChecked() || cbRdOnly->isChecked() || cbHidden->isChecked() ||
                         cbSystem->isChecked());
    // The group's bold font must not reach its boxes; theirs follows their own state.
    for (QCheckBox* b : {cbArchive, cbRdOnly, cbHidden, cbSystem}) {
        QFont f = b->font();
        f.setBold(b->isChecked());
        b->setFont(f);
    }
}

void TpgExtended::setFunction(AppState state) {
    grpSameExt->setVisible(state == AppState::FindDuplicates);
    grpTextExt->setVisible(state == AppState::SearchText);
    grpSameExt->textSame->hide();
}

namespace {
template <std::size_t N>
void fillMasks(char (&list)[kListEntries][N], const QStringList& masks) {
    std::memset(list, 0, sizeof list);
    std::size_t n = 0;
    for (const QString& m : masks)
        if (n < kMaxGridFolders && setEntryText(list, n, toBytes(m))) ++n;
}
void fillFolders(char (&folders)[kListEntries][kPathSize], std::uint8_t (&use)[kListEntries],
                 std::uint8_t (&sub)[kListEntries], const std::vector<GridFolder>& rows) {
    std::memset(folders, 0, sizeof folders);
    std::memset(use, 0, sizeof use);
    std::memset(sub, 0, sizeof sub);
    for (std::size_t r = 0; r < rows.size() && r < kMaxGridFolders; ++r) {
        setEntryText(folders, r, toBytes(rows[r].path));
        use[r] = rows[r].use;
        sub[r] = rows[r].subdir;
    }
}
template <std::size_t N>
QStringList masksOf(const char (&list)[kListEntries][N]) {
    QStringList out;
    for (std::size_t i = 0; i < kListEntries && list[i][0] != '\0'; ++i) out << fromBytes(entryText(list, i));
    return out;
}
std::vector<GridFolder> foldersOf(const char (&folders)[kListEntries][kPathSize],
                                  const std::uint8_t (&use)[kListEntries], const std::uint8_t (&sub)[kListEntries]) {
    std::vector<GridFolder> rows;
    for (std::size_t i = 0; i < kMaxGridFolders; ++i) {
        const std::string_view p = entryText(folders, i);
        if (!p.empty()) rows.push_back({fromBytes(p), use[i] != 0, sub[i] != 0});
    }
    return rows;
}
}  // namespace

void TpgExtended::SaveExtPar(TExtPar& par) {
    fillMasks(par.inclMasks, extFiles->masks());
    if (par.inclMasks[0][0] == '\0') setEntryText(par.inclMasks, 0, "*");
    fillFolders(par.searchFolders, par.searchFlags, par.searchSubdirFlags, extPaths->folders());
    fillMasks(par.exclMasks, extExclFiles->masks());
    fillFolders(par.exclFolders, par.exclFlags, par.exclSubdirFlags, extExclPaths->folders());
    par.attrArchive = cbArchive->isChecked();
    par.attrReadOnly = cbRdOnly->isChecked();
    par.attrHidden = cbHidden->isChecked();
    par.attrSystem = cbSystem->isChecked();
    bool content = grpSameExt->cbSameContent->isChecked(), name = grpSameExt->cbSameName->isChecked();
    if (!content && !name) {
        content = true;
        grpSameExt->cbSameContent->setChecked(true);
    }
    par.sameContent = content;
    par.sameFilename = name;
    par.ignoreExt = grpSameExt->cbIgnoreExt->isChecked();
}

void TpgExtended::showExtPar(const TExtPar& par) {
    extFiles->setMasks(masksOf(par.inclMasks));
    extExclFiles->setMasks(masksOf(par.exclMasks));
    extPaths->setFolders(foldersOf(par.searchFolders, par.searchFlags, par.searchSubdirFlags));
    extExclPaths->setFolders(foldersOf(par.exclFolders, par.exclFlags, par.exclSubdirFlags));
    cbArchive->setChecked(par.attrArchive != 0);
    cbRdOnly->setChecked(par.attrReadOnly != 0);
    cbHidden->setChecked(par.attrHidden != 0);
    cbSystem->setChecked(par.attrSystem != 0);
    refreshAttrCaption();
    grpSameExt->set(par.sameContent != 0, par.sameFilename != 0, par.ignoreExt != 0);
    showCriteria(par);
    showTextLabel(par.textPar);
}

void TpgExtended::setExtDefaults(const TDriveList& drives, TExtPar& par, AppState state) {
    extFiles->setMasks({QStringLiteral("*.*")});
    extExclFiles->setMasks({});
    std::vector<GridFolder> rows;
    for (int i = 0; i < drives.getCount(); ++i) {
        const TmyDrive& d = drives.at(i);
        if (d.volumeInfoOk && !d.rootPath.empty()) rows.push_back({fromBytes(d.rootPath), true, true});
    }
    extPaths->setFolders(rows);
    extExclPaths->setFolders({});
    for (QCheckBox* b : {cbArchive, cbRdOnly, cbHidden, cbSystem}) b->setChecked(false);
    refreshAttrCaption();
    grpSameExt->set(true, false, false);
    par.sizeMode = cmIgnore;
    par.sizeCompare = scLarger;
    par.dateMode = cmIgnore;
    const double now = nowDayCount();
    par.date = par.rangeStartDate = par.rangeEndDate = now;
    par.time = par.rangeStartTime = par.rangeEndTime = now - std::floor(now);
    (void)state;
    showCriteria(par);
}

void TpgExtended::showCriteria(const TExtPar& par) {
    const auto [s1, s2] = sizeCriterionText(par, host_);
    lSize1->setText(s1);
    lSize2->setText(s2);
    const auto [d1, d2] = dateCriterionText(par);
    lDate1->setText(d1);
    lDate2->setText(d2);
    setBold(grpSize, par.sizeMode != cmIgnore);
    setBold(grpDate, par.dateMode != cmIgnore);
    for (QWidget* w : {static_cast<QWidget*>(lSize1), static_cast<QWidget*>(lSize2), static_cast<QWidget*>(btnSize),
                       static_cast<QWidget*>(lDate1), static_cast<QWidget*>(lDate2), static_cast<QWidget*>(btnDate)})
        setBold(w, false);
}

void TpgExtended::showTextLabel(const TTextPar& par) { grpTextExt->lText->setText(textLabel(par)); }

void TpgExtended::setParamSets(const std::string& dataPath, SetDateFormats formats) {
    sets_ = std::make_unique<ParamSets>(dataPath);
    formats_ = std::move(formats);
}

void TpgExtended::loadParamNames() {
    parNames->clear();
    if (!sets_) return;
    sets_->loadParamNames();
    QStringList names;
    for (const auto& [name, file] : sets_->names()) names << name;
    names.sort(Qt::CaseInsensitive);
    parNames->addItems(names);
    parNames->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void TpgExtended::saveSearchParam(TExtPar& par, AppState state) {
    const QString name = parNames->currentText().trimmed();
    if (name.isEmpty()) {
        host_.errorBox(messageText(8));
        parNames->setFocus();
        return;
    }
    if (!sets_) return;
    if (sets_->indexOf(name) < 0) {
        if (static_cast<int>(sets_->names().size()) >= kMaxParamNames) {
            host_.errorBox(messageText(9));
            return;
        }
        sets_->addName(name);
        QStringList names;
        for (const auto& [n, f] : sets_->names()) names << n;
        names.sort(Qt::CaseInsensitive);
        parNames->clear();
        parNames->addItems(names);
        parNames->setCurrentText(name);
    }
    const std::string path = sets_->setPath(name);
    SaveExtPar(par);
    const IniFile ini = setFileOf(par, state, formats_, host_);
    // The rewrite goes through a temporary file, so a failed save keeps the old set.
    if (!path.empty() && ini.save(path)) {
        host_.messageBox(messageText(10));
    } else {
        host_.errorBox(formatMessage(messageText(6), {messageText(52), path}));
    }
}

void TpgExtended::loadParams(TExtPar& par, AppState state) {
    const QString name = parNames->currentText().trimmed();
    if (name.isEmpty()) {
        host_.errorBox(messageText(8));
        parNames->setFocus();
        return;
    }
    if (!sets_ || sets_->indexOf(name) < 0) {
        host_.errorBox(messageText(14));
        return;
    }
    const std::string path = sets_->setPath(name);
    IniFile ini;
    try {
        if (path.empty()) throw std::runtime_error("no path");
        ini = IniFile::load(path);  // a file that has gone reads as empty
    } catch (const std::exception&) {
        host_.errorBox(formatMessage(messageText(6), {messageText(53), path}));
        return;
    }
    loadSetFile(ini, par, state, formats_, host_, nowDayCount());
    showExtPar(par);
    host_.messageBox(messageText(11));
}

void TpgExtended::deleteSearchPar() {
    if (!sets_ || parNames->count() == 0) return;
    const QString name = parNames->currentText().trimmed();
    if (name.isEmpty()) {
        host_.errorBox(messageText(8));
        return;
    }
    if (sets_->indexOf(name) >= 0 && host_.confirm("Delete?")) {
        const std::string path = sets_->setPath(name);
        bool deleted = true;
        sets_->removeName(name, deleted);
        if (!deleted) host_.errorBox(formatMessage(messageText(13), {path}));
        const int i = parNames->findText(name, Qt::MatchFixedString);
        if (i >= 0) parNames->removeItem(i);
        parNames->setCurrentIndex(-1);
        parNames->clearEditText();
    }
}

}  // namespace pgr::gui
