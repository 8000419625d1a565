/*
 * Selects list rows by file name and folder patterns. A press of the select button gathers the
 * patterns on the GUI thread, runs selectByPatterns on another thread and waits for it while the
 * dialog stays alive. Meanwhile the same button and Esc only raise the stop flag in progress_, and
 * the walk reports through the status bar, whose setters may be called from its thread. The list
 * and the selection are held by reference, so both must outlive the dialog.
 */
#include "gui/filelist/selections_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

#include "core/filelist/found_check.h"
#include "core/store/vlm.h"
#include "gui/filelist/op_status_bar.h"
#include "gui/host/qt_host.h"
#include "gui/progress/prog_mini.h"

namespace pgr::gui {

TfrmSelections::TfrmSelections(TVLM& store, RowSelection& sel, std::int64_t currentRow, Host& host,
                               std::function<void()> changed, QWidget* parent)
    : QDialog(parent),
      store_(store),
      sel_(sel),
      host_(host),
      changed_(std::move(changed)),
      edFile_(new QLineEdit(this)),
      edPath_(new QLineEdit(this)),
      cbKeepSel_(new QCheckBox(QStringLiteral("Keep current selections"), this)),
      lSelections_(new QLabel(QStringLiteral("0"), this)),
      btnSelect_(new QPushButton(QStringLiteral("&Select"), this)),
      btnClose_(new QPushButton(QStringLiteral("C&lose"), this)) {
    setObjectName(QStringLiteral("frmSelections"));
    setWindowTitle(QStringLiteral("Selections"));
    // Created after lSelections_, which it is handed as the label for the running count.
    status_ = new OpStatusBar(lSelections_, this);
    edFile_->setObjectName(QStringLiteral("edFile"));
    edPath_->setObjectName(QStringLiteral("edPath"));
    cbKeepSel_->setObjectName(QStringLiteral("cbKeepSel"));
    cbKeepSel_->setChecked(true);
    lSelections_->setObjectName(QStringLiteral("lSelections"));
    btnSelect_->setObjectName(QStringLiteral("btnSelect"));
    btnClose_->setObjectName(QStringLiteral("btnClose"));

    std::string rowFolder;
    // With no current row (a negative index) or no item for it, both fields start empty.
    if (const unsigned char* p = currentRow >= 0 ? store_.getItem(currentRow) : nullptr) {
        TFoundFileRec r;
        // Copied out instead of cast, since raw item bytes need not be aligned for the record
        // type.
        std::memcpy(&r, p, sizeof r);
        rowFolder = foundFolder(r);
        // For a folder or a text line only the directory is filled in.
        if (r.entryKind != kEntryFolder && r.entryKind != kEntryTextLine) edFile_->setText(fromBytes(foundName(r)));
        edPath_->setText(fromBytes(rowFolder));
    }

    auto* top = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("You can select entries either by matching file name or folder name. "
                                            "Wildcards * and ? can be used. You can also combine selections by "
                                            "entereing a filename and a directory name."),
                             this);
    intro->setWordWrap(true);
    top->addWidget(intro);
    auto* grid = new QGridLayout;
    auto* browseFile = new QToolButton(this);
    browseFile->setText(QStringLiteral("..."));
    auto* browsePath = new QToolButton(this);
    browsePath->setText(QStringLiteral("..."));
    grid->addWidget(new QLabel(QStringLiteral("Filename:"), this), 0, 0);
    grid->addWidget(edFile_, 0, 1);
    grid->addWidget(browseFile, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Directory:"), this), 1, 0);
    grid->addWidget(edPath_, 1, 1);
    grid->addWidget(browsePath, 1, 2);
    top->addLayout(grid);
    top->addWidget(cbKeepSel_);
    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel(QStringLiteral("Selections:"), this));
    counts->addWidget(lSelections_);
    counts->addStretch(1);
    counts->addWidget(btnSelect_);
    counts->addWidget(btnClose_);
    top->addLayout(counts);
    top->addWidget(status_);
    edFile_->setMinimumWidth(320);

    connect(browseFile, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QString(), edPath_->text());
        // Only the name is taken; the directory field keeps its text even when the file was picked
        // elsewhere.
        if (!f.isEmpty()) edFile_->setText(QFileInfo(f).fileName());
    });
    // rowFolder is captured by value because it is a local of the constructor. It serves as the
    // starting folder once the user has emptied the field.
    connect(browsePath, &QToolButton::clicked, this, [this, rowFolder] {
        QString start = edPath_->text().trimmed();
        if (start.isEmpty()) start = fromBytes(rowFolder);
        const QString f = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"), start);
        // The picked folder gets a closing slash; the root "/" already has one and is left alone.
        if (!f.isEmpty()) edPath_->setText(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
    });
    connect(btnSelect_, &QPushButton::clicked, this, &TfrmSelections::applySelection);
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmSelections::~TfrmSelections() = default;

// Starts a run or, while one is going on, stops it. The second press arrives while the first call
// is still waiting in runOffTheGuiThread; running_ tells the two apart, and the nested call sets
// the flag and returns.
void TfrmSelections::applySelection() {
    if (running_) {
        progress_.stop = true;
        return;
    }
    if (edFile_->text().trimmed().isEmpty() && edPath_->text().trimmed().isEmpty()) {
        host_.errorMessage(Msg::EnterFileOrFolder);
        edFile_->setFocus();
        return;
    }
    // Hidden and disabled for the run, so that this button cannot close the dialog while the walk
    // uses the list.
    btnClose_->hide();
    btnClose_->setEnabled(false);
    const QString caption = btnSelect_->text();
    btnSelect_->setText(QStringLiteral("&STOP"));
    // The trimmed text goes back into the fields, so they show the patterns that are really used.
    edFile_->setText(edFile_->text().trimmed());
    edPath_->setText(edPath_->text().trimmed());
    running_ = true;
    // Cleared before the walk starts, or a stop from an earlier run would end this one at once.
    progress_.stop = false;
    status_->setStatus(kSelectingStatus);
    // The walk's thread reads the flag while the GUI thread sets it. Relaxed order is enough, as
    // the flag announces no other data.
    SelectionContext ctx{*status_, [this] { return progress_.stop.load(std::memory_order_relaxed); }};
    // The widgets are read here, on the GUI thread; the walk sees only this copy.
    PatternSelection p{toBytes(edFile_->text()), toBytes(edPath_->text()), cbKeepSel_->isChecked()};
    // The walk runs off the GUI thread, so the dialog paints and "&STOP" works;
    // a stop keeps what was selected so far.
    std::int64_t n = 0;
    // The lambda may refer to locals because the call returns only after the walk has ended, which
    // is also why n can be read next.
    runOffTheGuiThread(progress_, [&] { n = selectByPatterns(store_, sel_, p, ctx); });
    running_ = false;
    lSelections_->setText(QString::number(n));
    btnSelect_->setText(caption);
    btnClose_->show();
    btnClose_->setEnabled(true);
    // Called after a stopped run too, since rows may have been selected before the stop.
    if (changed_) changed_();
}

void TfrmSelections::reject() {
    // Esc while selecting acts as "&STOP".
    if (running_) {
        progress_.stop = true;
        return;
    }
    // QDialog also sends a close of the window through reject() and ignores it while the dialog
    // stays visible, so during a run that stops the walk as well.
    QDialog::reject();
}

}  // namespace pgr::gui
