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
#include "gui/pages/page_widgets.h"

namespace pgr::gui {

TpgEasy::TpgEasy(Host& host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("pgEasy"));
    edFile = new QComboBox;
    edFile->setEditable(true);
    edFile->setInsertPolicy(QComboBox::NoInsert);
    edFile->setMaxVisibleItems(20);
    edFile->lineEdit()->setMaxLength(200);
    auto* maskLabel = new QLabel(QStringLiteral("File &name or mask (e.g. *.doc, report):"));
    maskLabel->setBuddy(edFile);
    easyGrid = new FolderGrid(host, false);
    auto* gridLabel = new QLabel(QStringLiteral("Drives/Folders to be searched:"));
    btnAdd = new QPushButton(QStringLiteral("&Add..."));
    btnRemove = new QPushButton(QStringLiteral("&Remove"));
    grpSame = new DupBoxes;
    grpText = new TextBox;
    btnSearch = new QPushButton(QStringLiteral("&Search"));
    btnSearch->setDefault(true);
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
    setTabOrder(edFile, easyGrid);
    setTabOrder(easyGrid, btnAdd);
    setTabOrder(btnAdd, btnRemove);
    setTabOrder(btnRemove, grpSame->cbSameContent);
    setTabOrder(grpSame->cbSameContent, grpSame->cbSameName);
    setTabOrder(grpSame->cbSameName, grpSame->cbIgnoreExt);
    setTabOrder(grpSame->cbIgnoreExt, grpText->btnText);
    setTabOrder(grpText->btnText, btnHelp);
    setTabOrder(btnHelp, btnSearch);
    connect(btnRemove, &QPushButton::clicked, easyGrid, &FolderGrid::removeSelectedRows);
    setFunction(AppState::SearchFiles);
}

void TpgEasy::setFunction(AppState state) {
    grpSame->setVisible(state == AppState::FindDuplicates);
    grpText->setVisible(state == AppState::SearchText);
    grpSame->textSame->hide();
}

void TpgEasy::saveEasyPar(TEasyPar& par) {
    QString typed = edFile->currentText().trimmed();
    if (typed.isEmpty()) {
        typed = QStringLiteral("*");
        edFile->setEditText(typed);
    }
    const std::string mask = quickMask(toBytes(typed));
    setFixedText(par.mask, mask);
    const QString stored = fromBytes(getFixedText(par.mask));
    bool known = false;
    for (int i = 0; i < edFile->count(); ++i)
        if (edFile->itemText(i).compare(stored, Qt::CaseInsensitive) == 0) known = true;
    if (!known) {
        const QString keep = edFile->currentText();
        if (edFile->count() >= static_cast<int>(kMaskHistory)) {
            // A full history is overwritten in turn; the index wraps before use.
            if (par.historyNext >= kMaskHistory) par.historyNext = 0;
            edFile->setItemText(par.historyNext, stored);
            ++par.historyNext;
        } else {
            edFile->addItem(stored);
        }
        edFile->setEditText(keep);
    }
    std::memset(par.maskHistory, 0, sizeof par.maskHistory);
    for (int i = 0; i < edFile->count() && i < static_cast<int>(kMaskHistory); ++i)
        setEntryText(par.maskHistory, static_cast<std::size_t>(i), toBytes(edFile->itemText(i)));

    std::memset(par.folders, 0, sizeof par.folders);
    std::memset(par.searchFlags, 0, sizeof par.searchFlags);
    std::memset(par.subdirFlags, 0, sizeof par.subdirFlags);
    const auto rows = easyGrid->folders();
    for (std::size_t r = 0; r < rows.size() && r < kMaxGridFolders; ++r) {
        setEntryText(par.folders, r, toBytes(rows[r].path));
        par.searchFlags[r] = rows[r].use;
        par.subdirFlags[r] = rows[r].subdir;
    }
    bool content = grpSame->cbSameContent->isChecked(), name = grpSame->cbSameName->isChecked();
    if (!content && !name) {
        content = true;
        grpSame->cbSameContent->setChecked(true);
    }
    par.sameContent = content;
    par.sameFilename = name;
    par.ignoreExt = grpSame->cbIgnoreExt->isChecked();
}

void TpgEasy::showEasyPar(const TEasyPar& par) {
    edFile->clear();
    for (std::size_t i = 0; i < kMaskHistory; ++i) {
        const std::string_view h = entryText(par.maskHistory, i);
        if (!h.empty()) edFile->addItem(fromBytes(h));
    }
    edFile->setEditText(fromBytes(getFixedText(par.mask)));
    std::vector<GridFolder> rows;
    for (std::size_t i = 0; i < kMaxGridFolders; ++i) {
        const std::string_view p = entryText(par.folders, i);
        if (!p.empty()) rows.push_back({fromBytes(p), par.searchFlags[i] != 0, par.subdirFlags[i] != 0});
    }
    easyGrid->setFolders(rows);
    grpSame->set(par.sameContent != 0, par.sameFilename != 0, par.ignoreExt != 0);
    showTextLabel(par.textPar);
}

void TpgEasy::setEasyDefaults(const TDriveList& drives, AppState state) {
    edFile->clear();
    edFile->setEditText(QStringLiteral("*"));
    std::vector<GridFolder> rows;
    for (int i = 0; i < drives.getCount(); ++i) {
        const TmyDrive& d = drives.at(i);
        if (d.volumeInfoOk && !d.rootPath.empty()) rows.push_back({fromBytes(d.rootPath), true, true});
    }
    easyGrid->setFolders(rows);
    grpSame->set(true, false, false);
    (void)state;
}

void TpgEasy::showTextLabel(const TTextPar& par) { grpText->lText->setText(textLabel(par)); }

}  // namespace pgr::gui
