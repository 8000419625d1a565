/*
 * Asks how the selected rows are to be deleted and runs the core's delete loop accordingly. The
 * count in pre_, together with the empty-folders box, decides the sentence shown, whether Delete
 * is enabled and whether the dialog closes after a run. A press of Delete turns the check boxes
 * into one mode, runs the loop on another thread and then counts again. While the loop runs,
 * Cancel and closing the window only request a stop, because the loop works on objects this dialog
 * owns.
 */
#include "gui/filelist/delete_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/filelist/op_status_bar.h"
#include "gui/progress/prog_mini.h"

namespace pgr::gui {

namespace {
// Makes an italic remark, indented on the left so that it reads as belonging to the check box
// above it.
QLabel* note(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    l->setContentsMargins(22, 0, 0, 4);
    return l;
}
}  // namespace

TfrmDelFIles::TfrmDelFIles(TVLM& store, std::vector<std::int64_t> rows, bool duplicateList, Host& host,
                           TDeleteFiles::TrashFn trash, QWidget* parent)
    : QDialog(parent),
      duplicateList_(duplicateList),
      host_(host),
      lSelFiles_(new QLabel(this)),
      lWillDelete_(new QLabel(this)),
      labelDeleted_(new QLabel(QStringLiteral("0"), this)),
      cbRecycle_(new QCheckBox(QStringLiteral("Move deleted files to the Trash"), this)),
      cbDelEmpty_(new QCheckBox(QStringLiteral("Remove empty folders"), this)),
      cbSecureDel_(new QCheckBox(QStringLiteral("Overwrite deleted files"), this)),
      btnDelete_(new QPushButton(QStringLiteral("&Delete"), this)),
      btnCancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("frmDelFiles"));
    setWindowTitle(QStringLiteral("Delete Files"));
    // Has to exist before del_, which is built with *status_.
    status_ = new OpStatusBar(labelDeleted_, this);
    del_ = std::make_unique<TDeleteFiles>(store, std::move(rows), host, *status_, std::move(trash));
    lSelFiles_->setObjectName(QStringLiteral("lSelFiles"));
    lWillDelete_->setObjectName(QStringLiteral("lWillDelete"));
    lWillDelete_->setWordWrap(true);
    labelDeleted_->setObjectName(QStringLiteral("labelDeleted"));
    cbRecycle_->setObjectName(QStringLiteral("cbRecycle"));
    cbDelEmpty_->setObjectName(QStringLiteral("cbDelEmpty"));
    cbSecureDel_->setObjectName(QStringLiteral("cbSecureDel"));
    btnDelete_->setObjectName(QStringLiteral("btnDelete"));
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    // Taken from del_, since rows has been moved into it.
    lSelFiles_->setText(QString::number(del_->selectedCount()));
    cbRecycle_->setChecked(true);

    auto* top = new QVBoxLayout(this);
    top->addWidget(lWillDelete_);
    auto* counts = new QGridLayout;
    counts->addWidget(new QLabel(QStringLiteral("Selected Files:"), this), 0, 0);
    counts->addWidget(lSelFiles_, 0, 1);
    counts->addWidget(new QLabel(QStringLiteral("Deleted Files:"), this), 1, 0);
    counts->addWidget(labelDeleted_, 1, 1);
    counts->setColumnStretch(2, 1);
    top->addLayout(counts);
    top->addWidget(cbRecycle_);
    top->addWidget(note(QStringLiteral("A file goes to the Trash of its own file system; a file that cannot go "
                                       "there (no usable Trash, for example on some removable media) is not "
                                       "deleted at all."),
                        this));
    top->addWidget(cbDelEmpty_);
    top->addWidget(cbSecureDel_);
    top->addWidget(note(QStringLiteral("Overwriting makes recovery harder, but cannot reach copies the file "
                                       "system or the disk keep elsewhere (journals, snapshots, SSD "
                                       "wear-levelling, and copy-on-write file systems such as btrfs or XFS "
                                       "with reflinks, where an overwrite lands on new blocks). It cannot be "
                                       "combined with the Trash."),
                        this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnDelete_);
    buttons->addWidget(btnCancel_);
    top->addLayout(buttons);
    top->addWidget(status_);

    // The two boxes exclude each other, but both may be off. The handlers do not chase each other:
    // with Trash ticked, ticking the overwrite box clears cbRecycle_, whose toggled(false) does
    // nothing further.
    connect(cbRecycle_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) cbSecureDel_->setChecked(false);
    });
    connect(cbSecureDel_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) cbRecycle_->setChecked(false);
    });
    // The folder choice changes how much there is to delete, so the sentence and the button are
    // worked out again.
    connect(cbDelEmpty_, &QCheckBox::toggled, this, &TfrmDelFIles::showPreCount);
    connect(btnDelete_, &QPushButton::clicked, this, &TfrmDelFIles::btnDeleteClick);
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmDelFIles::reject);
    // With nothing to delete, the dialog opens with Delete already disabled.
    pre_ = del_->preCount();
    showPreCount();
}

TfrmDelFIles::~TfrmDelFIles() = default;

// Works from the stored pre_ and does not count again. If willDelete(false) is 0 and
// willDelete(true) is 2, ticking the folder box enables Delete and clearing it disables it again.
void TfrmDelFIles::showPreCount() {
    const bool folders = cbDelEmpty_->isChecked();
    lWillDelete_->setText(QString::fromStdString(deletePreCountText(pre_, folders)));
    btnDelete_->setEnabled(!del_->running() && pre_.willDelete(folders) > 0);
}

// btnCancel_ is left out, as it must stay usable during a run. Switching off enables Delete
// whatever the count, so showPreCount() has to follow.
void TfrmDelFIles::setRunning(bool on) {
    cbRecycle_->setEnabled(!on);
    cbDelEmpty_->setEnabled(!on);
    cbSecureDel_->setEnabled(!on);
    btnDelete_->setEnabled(!on);
}

void TfrmDelFIles::btnDeleteClick() {
    // This method is public and can be called without the button, so the conditions that disable
    // the button are checked here too.
    if (del_->running() || pre_.willDelete(cbDelEmpty_->isChecked()) == 0) return;
    // Asked on each press, before any control changes, so a refusal leaves the dialog as it was.
    if (groupsByNameOnly_ && !host_.confirm(kAskNameOnlyGroups)) return;
    DeleteRunOptions o;
    // Trash ticked gives Trash, only the overwrite box ticked gives Secure, and neither gives
    // Plain.
    o.mode = cbRecycle_->isChecked() ? DeleteMode::Trash
             : cbSecureDel_->isChecked() ? DeleteMode::Secure
                                         : DeleteMode::Plain;
    o.removeEmptyFolders = cbDelEmpty_->isChecked();
    o.duplicateList = duplicateList_;
    setRunning(true);
    // The loop runs on a thread of its own: the dialog keeps painting, Cancel
    // is seen at once, and the loop's questions come to this thread.
    runOffTheGuiThread([&] { del_->run(o); }, [this] { del_->requestCancel(); });
    // Comes before the recount so that showPreCount() has the last word on the Delete button; in
    // the other order the button would be enabled even with nothing left.
    setRunning(false);
    // Done: closed once nothing is left that another press could delete
    // (what was kept by a failure, or after Cancel, may be tried again).
    pre_ = del_->preCount();
    showPreCount();
    // If two files were kept and still count, willDelete() is 2 and the window stays open for
    // another try, unless allDone() holds.
    if (del_->allDone() || pre_.willDelete(cbDelEmpty_->isChecked()) == 0) accept();
}

// Reached from the Cancel button and from Escape. The window stays after the stop request;
// btnDeleteClick() decides what happens once the loop has ended.
void TfrmDelFIles::reject() {
    // Cancel during a run only asks the loop to stop.
    if (del_->running()) {
        del_->requestCancel();
        return;
    }
    QDialog::reject();
}

// The event is ignored during a run, since closing could let del_ be destroyed under the loop.
// Otherwise the base handler leads to reject().
void TfrmDelFIles::closeEvent(QCloseEvent* e) {
    if (del_->running()) {
        del_->requestCancel();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

}  // namespace pgr::gui
