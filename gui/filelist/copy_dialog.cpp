/*
 * Asks for a target folder and runs the core's copy or move loop over the rows given at
 * construction. A press of the action button gathers the controls into run options, runs the loop
 * on another thread with the inputs disabled, then refills the drop-down and shows what was not
 * done. The same window serves both modes; only the texts and the flag given to the loop differ.
 * While the loop runs, Cancel and closing the window only ask it to stop, so the dialog outlives
 * the run. The target history is loaded at construction and saved when the dialog finishes.
 */
#include "gui/filelist/copy_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/config/tini.h"
#include "core/archive/extract_found.h"
#include "gui/filelist/op_status_bar.h"
#include "gui/progress/prog_mini.h"
#include "gui/host/qt_host.h"

namespace pgr::gui {

TfrmCopyFiles::TfrmCopyFiles(bool copyMode, TVLM& store, std::vector<std::int64_t> rows, Host& host, TIni* ini,
                             std::string tempPath, NumberSeparators seps, QWidget* parent)
    : QDialog(parent),
      host_(host),
      ini_(ini),
      seps_(std::move(seps)),
      edPath_(new QComboBox(this)),
      btnAdd1_(new QToolButton(this)),
      cbKeepFolders_(new QCheckBox(QStringLiteral("Keep directory structure"), this)),
      lSelFiles_(new QLabel(this)),
      labelCopied_(new QLabel(QStringLiteral("0"), this)),
      labelNotCopied_(new QLabel(QStringLiteral("0"), this)),
      btnCopy_(new QPushButton(this)),
      btnCancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    const CopyModeTexts texts = copyModeTexts(copyMode);
    setObjectName(QStringLiteral("frmCopyFiles"));
    setWindowTitle(QString::fromLatin1(texts.caption));
    // Built before copy_, whose constructor is handed *status_.
    status_ = new OpStatusBar(labelCopied_, this);
    copy_ = std::make_unique<TCopyFiles>(copyMode, store, std::move(rows), host, *status_, history_,
                                         extractFoundEntry, std::move(tempPath));
    // Without a settings store nothing is loaded here, and done() writes nothing back.
    if (ini_) history_.load(*ini_);

    edPath_->setObjectName(QStringLiteral("edPath"));
    edPath_->setEditable(true);
    edPath_->setMaxVisibleItems(20);
    // Enter in the box must not add an entry by itself: the items mirror history_, and
    // fillHistory() rebuilds them from it.
    edPath_->setInsertPolicy(QComboBox::NoInsert);
    // The history is offered in the drop-down only: a completion in place
    // would extend typed text to a folder the user never chose.
    edPath_->setCompleter(nullptr);
    edPath_->setToolTip(QStringLiteral("Enter or select target folder for selected files."));
    edPath_->setMinimumWidth(360);
    btnAdd1_->setObjectName(QStringLiteral("btnAdd1"));
    btnAdd1_->setText(QStringLiteral("..."));
    btnAdd1_->setToolTip(QStringLiteral("Add Drive or Folder"));
    cbKeepFolders_->setObjectName(QStringLiteral("cbKeepFolders"));
    cbKeepFolders_->setChecked(true);
    lSelFiles_->setObjectName(QStringLiteral("lSelFiles"));
    labelCopied_->setObjectName(QStringLiteral("labelCopied"));
    labelNotCopied_->setObjectName(QStringLiteral("labelNotCopied"));
    btnCopy_->setObjectName(QStringLiteral("btnCopy"));
    btnCopy_->setText(QString::fromLatin1(texts.button));
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    // Asked of copy_, because rows was moved from above and can no longer be counted.
    lSelFiles_->setText(QString::number(copy_->selectedCount()));

    auto* top = new QVBoxLayout(this);
    auto* ltText = new QLabel(QString::fromLatin1(texts.text), this);
    ltText->setObjectName(QStringLiteral("ltText"));
    ltText->setWordWrap(true);
    top->addWidget(ltText);
    top->addWidget(new QLabel(QStringLiteral("Target folder:"), this));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(edPath_, 1);
    pathRow->addWidget(btnAdd1_);
    top->addLayout(pathRow);
    top->addWidget(cbKeepFolders_);
    auto* counts = new QGridLayout;
    counts->addWidget(new QLabel(QStringLiteral("Selected Files:"), this), 0, 0);
    counts->addWidget(lSelFiles_, 0, 1);
    auto* ltCopied = new QLabel(QString::fromLatin1(texts.doneCaption), this);
    ltCopied->setObjectName(QStringLiteral("ltCopied"));
    counts->addWidget(ltCopied, 1, 0);
    counts->addWidget(labelCopied_, 1, 1);
    auto* ltNotCopied = new QLabel(QString::fromLatin1(texts.notDoneCaption), this);
    ltNotCopied->setObjectName(QStringLiteral("ltNotCopied"));
    counts->addWidget(ltNotCopied, 2, 0);
    counts->addWidget(labelNotCopied_, 2, 1);
    counts->setColumnStretch(2, 1);
    top->addLayout(counts);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCopy_);
    buttons->addWidget(btnCancel_);
    top->addLayout(buttons);
    top->addWidget(status_);

    fillHistory();
    // Comes after fillHistory(), which puts back the text the box held before it, here an empty
    // one.
    edPath_->setEditText(fromBytes(history_.lastTarget()));
    connect(btnAdd1_, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"),
                                                            edPath_->currentText());
        // An empty result means the folder chooser was cancelled; the path already entered stays.
        if (!f.isEmpty()) edPath_->setEditText(f);
    });
    connect(btnCopy_, &QPushButton::clicked, this, &TfrmCopyFiles::copyFiles);
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmCopyFiles::reject);
}

TfrmCopyFiles::~TfrmCopyFiles() = default;

// Rebuilds the list without losing what the user typed. clear() empties the edit field and the
// first addItem() can put its own text there, so the text is read first and written back last.
void TfrmCopyFiles::fillHistory() {
    const QString typed = edPath_->currentText();
    edPath_->clear();
    for (const auto& item : history_.items()) edPath_->addItem(fromBytes(item));
    edPath_->setEditText(typed);
}

// Makes one run with the options on screen. A run that did not start, or that leaves entries
// undone, keeps the window open for another press; only allDone() closes it.
void TfrmCopyFiles::copyFiles() {
    if (copy_->running()) return;
    CopyRunOptions o;
    o.targetText = toBytes(edPath_->currentText());
    o.keepFolders = cbKeepFolders_->isChecked();
    o.seps = seps_;
    o.dateFormats = userDateTimeFormats();
    // The options are already copied into o. btnCancel_ is left enabled because it is what stops
    // the run.
    edPath_->setEnabled(false);
    cbKeepFolders_->setEnabled(false);
    btnCopy_->setEnabled(false);
    // The loop runs on a thread of its own: the dialog keeps painting, Cancel
    // is seen within the file being copied, and the loop's questions come to
    // this thread.
    CopyTally t;
    // The lambda fills the local t, which is read just below, so this relies on the call returning
    // only after run() has ended.
    runOffTheGuiThread([&] { t = copy_->run(o); }, [this] { copy_->requestCancel(); });
    edPath_->setEnabled(true);
    cbKeepFolders_->setEnabled(true);
    btnCopy_->setEnabled(true);
    fillHistory();
    // The run never began, so the not-done label keeps its old value and the target box gets the
    // focus to be corrected.
    if (!t.started) {
        edPath_->setFocus();
        return;
    }
    labelNotCopied_->setText(QString::number(copy_->notDoneCount()));
    if (copy_->allDone()) accept();
}

// Cancel and Escape both arrive here. During a run the window has to stay, because the loop works
// with copy_ and status_, which are destroyed with the dialog.
void TfrmCopyFiles::reject() {
    if (copy_->running()) {
        copy_->requestCancel();
        return;
    }
    QDialog::reject();
}

// Ignoring the event keeps the window up until the loop has stopped. Outside a run the base
// handler goes on to reject().
void TfrmCopyFiles::closeEvent(QCloseEvent* e) {
    if (copy_->running()) {
        copy_->requestCancel();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// accept() and QDialog::reject() both end here, so one save covers either way out. saved_ is set
// before the attempt: a failed save is reported once, is not repeated, and does not keep the
// dialog open.
void TfrmCopyFiles::done(int r) {
    // The history is stored on every close.
    if (!saved_ && ini_) {
        saved_ = true;
        if (!history_.save(*ini_)) host_.errorBox("Error in ini.save, TfrmCopyFiles.FormClose()");
    }
    QDialog::done(r);
}

}  // namespace pgr::gui
