/*
 * Lets the user choose the kind of link that replaces the selected duplicates, shows what that may
 * free, and runs the replacement. The constructor makes links_ and takes its preview once; the
 * counts, the question and the state of the Replace button all rest on that preview.
 * btnReplaceClick asks, gathers the choices into LinkRunOptions and runs links_ off the GUI thread
 * behind a small progress window. While the run lasts, attempts to close the dialog only request a
 * cancel; it closes by itself once the run has returned.
 */
#include "gui/filelist/link_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/base/size_text.h"
#include "gui/host/qt_host.h"
#include "gui/progress/prog_mini.h"

namespace pgr::gui {

namespace {

QString sizeText(std::int64_t bytes, const NumberSeparators& seps) {
    return gui::fromBytes(sizeToText(false, bytes, seps)).trimmed();
}

// The switch names each kind without a default, so a compiler can warn when a new LinkKind lacks
// its text; the empty string after it covers a value outside the enum. showKind reads the result
// as Latin-1, so keep the texts within that.
const char* kindNote(LinkKind kind) {
    switch (kind) {
        case LinkKind::Hard:
            return "A hard link is the kept file under one more name: the replaced name keeps nothing of its old "
                   "file (its owner, permissions and times become the kept file's), and an edit through any name "
                   "changes the file under every name. Only within one file system; the kept file's times are "
                   "not changed.";
        case LinkKind::Symbolic:
            return "A symbolic link holds the kept file's path (relative to the replaced file's folder unless "
                   "absolute paths are chosen): the replaced name keeps nothing of its old file, an edit through "
                   "it changes the kept file, and the link breaks if the kept file is moved or deleted. The kept "
                   "file's times are not changed.";
        case LinkKind::Clone:
            return "A copy-on-write clone keeps each file as it is (its own inode, owner, permissions and times) "
                   "and lets it share the kept file's blocks on disk; an edit of either file changes only that "
                   "file. The kernel compares the bytes first and refuses files that differ. Only on file systems "
                   "that can clone (btrfs, XFS); elsewhere the files are left and the summary says so.";
    }
    return "";
}

}  // namespace

TfrmLinkFiles::TfrmLinkFiles(TVLM& store, std::vector<std::int64_t> rows, Host& host, const NumberSeparators& seps,
                             QWidget* parent)
    : QDialog(parent),
      host_(host),
      seps_(seps),
      rbHard_(new QRadioButton(QStringLiteral("&Hard links"), this)),
      rbSymbolic_(new QRadioButton(QStringLiteral("&Symbolic links"), this)),
      rbClone_(new QRadioButton(QStringLiteral("&Copy-on-write clones"), this)),
      cbAbsolute_(new QCheckBox(QStringLiteral("&Absolute paths"), this)),
      lNote_(new QLabel(this)),
      btnReplace_(new QPushButton(QStringLiteral("&Replace"), this)),
      btnCancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("frmLinkFiles"));
    setWindowTitle(QStringLiteral("Replace with Links"));
    // rows is moved away here, so code below must ask links_ for the number of selected files
    // instead of reading rows.
    links_ = std::make_unique<TLinkFiles>(store, std::move(rows), host, miniView_);
    // Taken once and not renewed when another kind is chosen: the file, group and byte figures are
    // the same for all three kinds.
    preview_ = links_->preview();
    rbHard_->setObjectName(QStringLiteral("rbHard"));
    rbSymbolic_->setObjectName(QStringLiteral("rbSymbolic"));
    rbClone_->setObjectName(QStringLiteral("rbClone"));
    cbAbsolute_->setObjectName(QStringLiteral("cbAbsolute"));
    lNote_->setObjectName(QStringLiteral("lNote"));
    btnReplace_->setObjectName(QStringLiteral("btnReplace"));
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    // Checked before the toggled signals are connected, so this does not reach showKind; the call
    // at the end of the constructor sets the first note.
    rbHard_->setChecked(true);

    auto* top = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Each selected file will be replaced with a link to the copy its "
                                            "group keeps (a file of the group that is not selected)."),
                             this);
    intro->setWordWrap(true);
    top->addWidget(intro);
    auto* counts = new QGridLayout;
    auto addCount = [&](int row, const char* caption, const QString& value, const char* name) {
        counts->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
        auto* v = new QLabel(value, this);
        v->setObjectName(QString::fromLatin1(name));
        counts->addWidget(v, row, 1);
    };
    addCount(0, "Selected Files:", QString::number(links_->selectedCount()), "lSelFiles");
    addCount(1, "Files to replace:",
             QStringLiteral("%1 in %2 %3")
                 .arg(preview_.files)
                 .arg(preview_.groups)
                 .arg(preview_.groups == 1 ? QStringLiteral("group") : QStringLiteral("groups")),
             "lToReplace");
    addCount(2, "Space freed:", QStringLiteral("up to %1").arg(sizeText(preview_.bytes, seps_)), "lSpaceFreed");
    // The empty third column takes the spare width, which keeps the values close to their
    // captions.
    counts->setColumnStretch(2, 1);
    top->addLayout(counts);
    top->addWidget(rbHard_);
    top->addWidget(rbSymbolic_);
    auto* absRow = new QHBoxLayout;
    absRow->addSpacing(22);
    absRow->addWidget(cbAbsolute_);
    absRow->addStretch(1);
    top->addLayout(absRow);
    top->addWidget(rbClone_);
    lNote_->setWordWrap(true);
    QFont f = lNote_->font();
    f.setItalic(true);
    lNote_->setFont(f);
    lNote_->setMinimumWidth(420);
    top->addWidget(lNote_);
    auto* safety = new QLabel(QStringLiteral("Entries inside archives and SOURCE files of duplicates by set are "
                                             "never replaced. Each file is checked to be the file found right "
                                             "before it is replaced; a failure leaves it as it was."),
                              this);
    safety->setWordWrap(true);
    top->addWidget(safety);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnReplace_);
    buttons->addWidget(btnCancel_);
    top->addLayout(buttons);
    btnReplace_->setDefault(true);
    // With nothing to replace the dialog still opens and shows its counts, but can only be
    // cancelled.
    btnReplace_->setEnabled(preview_.files > 0);

    for (QRadioButton* rb : {rbHard_, rbSymbolic_, rbClone_})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            // A change of kind toggles two buttons, the old one off and the new one on; reacting
            // to the second alone updates the note once, when kind() already gives the new choice.
            if (on) showKind();
        });
    connect(btnReplace_, &QPushButton::clicked, this, &TfrmLinkFiles::btnReplaceClick);
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmLinkFiles::reject);
    showKind();
}

TfrmLinkFiles::~TfrmLinkFiles() = default;

LinkKind TfrmLinkFiles::kind() const {
    // Hard is the answer whenever neither of the other two buttons is checked.
    return rbSymbolic_->isChecked() ? LinkKind::Symbolic : rbClone_->isChecked() ? LinkKind::Clone : LinkKind::Hard;
}

void TfrmLinkFiles::showKind() {
    // Disabling the box does not clear its tick, so going to another kind and back to Symbolic
    // finds the earlier choice.
    cbAbsolute_->setEnabled(kind() == LinkKind::Symbolic);
    lNote_->setText(QString::fromLatin1(kindNote(kind())));
}

QString TfrmLinkFiles::question() const {
    const char* what = kind() == LinkKind::Hard       ? "hard links to"
                       : kind() == LinkKind::Symbolic ? "symbolic links to"
                                                      : "copy-on-write clones of";
    // Each arg() fills the lowest marker left, so the calls must stay in the order count, kind,
    // size. The size is an upper bound, as in the dialog's own count.
    return QStringLiteral("Replace %1 files with %2 the copies their groups keep? This frees up to %3.")
        .arg(preview_.files)
        .arg(QString::fromLatin1(what))
        .arg(sizeText(preview_.bytes, seps_));
}

void TfrmLinkFiles::btnReplaceClick() {
    if (links_->running() || preview_.files == 0) return;
    // A No returns before anything has changed, so the dialog stays open with its choices and can
    // be tried again.
    if (!host_.confirm(question().toStdString())) return;
    LinkRunOptions o;
    o.kind = kind();
    o.absolute = cbAbsolute_->isChecked();
    o.separators = seps_;
    // Not enabled again below, because the dialog closes after the run whatever its result.
    btnReplace_->setEnabled(false);
    // Lives on this stack frame, so progress_ and the link to miniProgress_ must both be undone
    // before the method returns.
    TfrmProgMini mini(this);
    mini.setObjectName(QStringLiteral("linkProgress"));
    mini.setCaption(QStringLiteral("Replaced with links:"));
    mini.setModal(true);
    // Only asks for a stop: the progress window stays up until the run itself has returned.
    mini.setCancelHandler([this] { links_->requestCancel(); });
    mini.follow(&miniProgress_);
    mini.show();
    progress_ = &mini;
    // The loop runs on a thread of its own: the windows keep painting, Cancel
    // is seen at once, and the loop's questions and summary come to this thread.
    runOffTheGuiThread([&] { links_->run(o); }, [this] { links_->requestCancel(); });
    progress_ = nullptr;
    mini.follow(nullptr);
    mini.hide();
    // Also reached after a cancelled run: an accepted dialog means that a run took place, not that
    // every file was replaced.
    accept();
}

void TfrmLinkFiles::reject() {
    // Closing now would let the dialog go while btnReplaceClick is still waiting inside it, so the
    // request becomes a cancel and the dialog stays.
    if (links_->running()) {
        links_->requestCancel();
        return;
    }
    QDialog::reject();
}

void TfrmLinkFiles::closeEvent(QCloseEvent* e) {
    if (links_->running()) {
        links_->requestCancel();
        // Ignoring the event is what keeps the window open; the close has to be tried again after
        // the run or left to accept().
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

}  // namespace pgr::gui
