/*
 * Asks for a new name and lets renameEntryTo do the work and talk to the user through the host.
 * The dialog works on its own copy of the record, so the caller's row is untouched until it takes
 * record() after renamed() has turned true.
 */
#include "gui/filelist/rename_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/filelist/rename_entry.h"
#include "gui/host/qt_host.h"

namespace pgr::gui {

// Host is kept by reference and must outlive the dialog.
TfrmRename::TfrmRename(const TFoundFileRec& rec, Host& host, std::optional<FileIdentity> found, QWidget* parent)
    : QDialog(parent), rec_(rec), host_(host), found_(found), edFile_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("frmRename"));
    setWindowTitle(QStringLiteral("Rename"));
    const QString current = fromBytes(renameCurrentName(rec_));
    auto* lFile = new QLabel(current, this);
    lFile->setObjectName(QStringLiteral("lFile"));
    edFile_->setObjectName(QStringLiteral("edFile"));
    // A folder's new name is a whole path; a file's a name of up to 149 characters.
    if (!isFolderEntry(rec_)) edFile_->setMaxLength(149);
    edFile_->setText(current);
    edFile_->setMinimumWidth(360);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Rename file:"), this), 0, 0);
    grid->addWidget(lFile, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("To:"), this), 1, 0);
    grid->addWidget(edFile_, 1, 1);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* btnRename = new QPushButton(QStringLiteral("&Rename"), this);
    btnRename->setObjectName(QStringLiteral("btnRename"));
    btnRename->setDefault(true);
    auto* btnCancel = new QPushButton(QStringLiteral("Can&cel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnRename);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    connect(btnRename, &QPushButton::clicked, this, &TfrmRename::renameFiles);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Done closes the dialog with renamed_ set. Refused leaves the entered text in place and puts the
// focus back on it for another try. Any other outcome changes nothing here, so renamed_ stays
// false.
void TfrmRename::renameFiles() {
    // An unknown identity is passed as a null pointer. The callback lets renameEntryTo take the
    // dialog off the screen; hiding a dialog also ends its exec(), so a caller should judge by
    // renamed().
    const RenameOutcome r = renameEntryTo(rec_, toBytes(edFile_->text()), host_, found_ ? &*found_ : nullptr,
                                          [this] { hide(); });
    if (r == RenameOutcome::Done) {
        renamed_ = true;
        accept();
    } else if (r == RenameOutcome::Refused) {
        edFile_->setFocus();
    }
}

}  // namespace pgr::gui
