/*
 * Shows the system's folders and runs two slow jobs for the cache and temporary folders aside from
 * the window: measuring and emptying. showSystemInfo() puts "..." in place of both sizes and calls
 * measure(); each result is stored as text and the labels are drawn again from the stored texts.
 * emptyFolder() asks first, then ends by calling showSystemInfo() for fresh sizes. pending_ and
 * emptying_ are plain members changed without a lock, so the result functions have to run on the
 * panel's own thread.
 */
#include "gui/pages/sys_panel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "core/base/size_text.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/disks/folder_sizes.h"
#include "core/platform/empty_folder.h"
#include "core/platform/numfmt.h"
#include "gui/host/qt_host.h"
#include "gui/progress/work_aside.h"

namespace pgr::gui {

// What the panel's threads share with it: a thread that outlives the panel
// (a hung file system) finds `stop` set and its result is dropped.
struct TsysPanel::Shared {
    // Atomic because the panel sets it while workers read it. It is set once, in the destructor,
    // and never cleared.
    std::atomic<bool> stop{false};
};

namespace {

constexpr const char* kNotAvailable = "* not available *";

}  // namespace

// The first measurement starts at the end of the constructor, so the labels and buttons must exist
// by then. A caller may still replace seps afterwards: it is read when a result arrives, not when
// measuring starts.
TsysPanel::TsysPanel(Host& host, DesktopServices& desktop, SystemFolders folders, WorkingFolderNames names,
                     QWidget* parent)
    : QGroupBox(QStringLiteral("System Information"), parent),
      host_(host),
      desktop_(desktop),
      folders_(std::move(folders)),
      names_(std::move(names)),
      shared_(std::make_shared<Shared>()) {
    setObjectName(QStringLiteral("sysPanel"));
    now = [] { return std::time(nullptr); };
    seps = userNumberSeparators();
    auto* grid = new QGridLayout(this);
    auto valueLabel = [](const char* name) {
        auto* l = new QLabel;
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A long folder must not widen the window: the text is shortened to
        // the label's width and the whole path is its tip.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // An ignored size hint would let the layout shrink the label to nothing, hence a minimum
        // of its own.
        l->setMinimumWidth(60);
        return l;
    };
    auto button = [](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    lOSWin = valueLabel("lOSWin");
    lWinDir = valueLabel("lWinDir");
    lSysDir = valueLabel("lSysDir");
    lCache = valueLabel("lCache");
    lTemp = valueLabel("lTemp");
    btnWinDir = button(QStringLiteral("Open"), "btnWinDir");
    btnSysDir = button(QStringLiteral("Open"), "btnSysDir");
    btnCache = button(QStringLiteral("Open"), "btnCache");
    btnTemp = button(QStringLiteral("Open"), "btnTemp");
    btnEmpty1 = button(QStringLiteral("Empty"), "btnEmpty1");
    btnEmpty2 = button(QStringLiteral("Empty"), "btnEmpty2");
    btnEmpty1->setToolTip(QStringLiteral("Deletes your files in the cache folder"));
    btnEmpty2->setToolTip(QStringLiteral("Deletes your files in the temporary folder not changed for a day"));
    struct Row {
        const char* caption;
        QLabel* label;
        QPushButton* open;
        QPushButton* empty;
    };
    // A null pointer means the row has no such button; the position in this table is the row in
    // the grid layout.
    const Row rows[] = {
        {"Operating System:", lOSWin, nullptr, nullptr},
        {"Programs Directory:", lWinDir, btnWinDir, nullptr},
        {"Libraries Directory:", lSysDir, btnSysDir, nullptr},
        {"Cache Directory:", lCache, btnCache, btnEmpty1},
        {"Temp Directory:", lTemp, btnTemp, btnEmpty2},
    };
    int r = 0;
    for (const Row& row : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(row.caption)), r, 0);
        grid->addWidget(row.label, r, 1);
        if (row.open) grid->addWidget(row.open, r, 2);
        if (row.empty) grid->addWidget(row.empty, r, 3);
        ++r;
    }
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(2);
    // The folder is read at the click. showFolderLabels() disables the button of an empty path, so
    // a click does not pass one on.
    connect(btnWinDir, &QPushButton::clicked, this, [this] { desktop_.showFolder(folders_.programsDir); });
    connect(btnSysDir, &QPushButton::clicked, this, [this] { desktop_.showFolder(folders_.librariesDir); });
    connect(btnCache, &QPushButton::clicked, this, [this] { desktop_.showFolder(folders_.cacheDir); });
    connect(btnTemp, &QPushButton::clicked, this, [this] { desktop_.showFolder(folders_.tempDir); });
    connect(btnEmpty1, &QPushButton::clicked, this, [this] { emptyFolder(false); });
    connect(btnEmpty2, &QPushButton::clicked, this, [this] { emptyFolder(true); });
    showSystemInfo();
}

// Asks the threads to stop but does not wait for them, since a hung file system could block the
// window here. They hold their own reference to Shared, so the flag outlives the panel.
TsysPanel::~TsysPanel() {
    shared_->stop = true;
}

bool TsysPanel::busy() const {
    return pending_ > 0 || emptying_;
}

QString TsysPanel::sizeText(bool temp) const {
    return temp ? tempSize_ : cacheSize_;
}

// A folder without a path is not measured: its sizeText() stays "..." while its label reads as not
// available.
void TsysPanel::showSystemInfo() {
    lOSWin->setToolTip(fromBytes(folders_.osText));
    cacheSize_ = tempSize_ = QStringLiteral("...");
    showFolderLabels();
    measure();
}

// Shortened texts depend on the labels' widths, so this runs on every resize as well as on new
// sizes. It uses the stored size texts and starts no measurement.
void TsysPanel::showFolderLabels() {
    const QFontMetrics fm(lOSWin->font());
    lOSWin->setText(fm.elidedText(fromBytes(folders_.osText), Qt::ElideRight, std::max(20, lOSWin->width() - 1)));
    setFolderLabel(lWinDir, folders_.programsDir, {});
    setFolderLabel(lSysDir, folders_.librariesDir, {});
    setFolderLabel(lCache, folders_.cacheDir, cacheSize_);
    setFolderLabel(lTemp, folders_.tempDir, tempSize_);
    // One flag serves both folders, so emptying either disables both "Empty" buttons.
    const bool idle = !emptying_;
    btnWinDir->setEnabled(!folders_.programsDir.empty());
    btnSysDir->setEnabled(!folders_.librariesDir.empty());
    btnCache->setEnabled(!folders_.cacheDir.empty());
    btnTemp->setEnabled(!folders_.tempDir.empty());
    btnEmpty1->setEnabled(idle && !folders_.cacheDir.empty());
    btnEmpty2->setEnabled(idle && !folders_.tempDir.empty());
}

void TsysPanel::setFolderLabel(QLabel* label, const std::string& folder, const QString& size) {
    if (folder.empty()) {
        label->setText(QString::fromLatin1(kNotAvailable));
        label->setToolTip(QString());
        return;
    }
    const QString path = fromBytes(folder);
    const QString tail = size.isEmpty() ? QString() : QStringLiteral(" - (%1)").arg(size);
    const QFontMetrics fm(label->font());
    // The size is kept whole and the path gives way: a label 300 wide with an 80 wide tail leaves
    // 300 - 1 - 80 = 219 for the path. The floor of 20 covers labels too narrow for their tail.
    const int room = std::max(20, label->width() - 1 - fm.horizontalAdvance(tail));
    label->setText(fm.elidedText(path, Qt::ElideMiddle, room) + tail);
    label->setToolTip(path);
}

void TsysPanel::measure() {
    for (bool temp : {false, true}) {
        // A copy, captured by value below, so the worker never reads folders_ of a panel that may
        // be gone.
        const std::string folder = temp ? folders_.tempDir : folders_.cacheDir;
        if (folder.empty()) continue;
        // A count, not a flag: cache and temporary folder run side by side, and another
        // showSystemInfo() before they finish adds two more.
        ++pending_;
        auto shared = shared_;
        runAside<std::int64_t>(
            this, StopFlag(shared, &shared->stop),
            [folder](const std::atomic<bool>& stop) { return folderSize(folder, true, &stop); },
            [this, temp](std::int64_t size) {
                // Counted down before sizesShown() is emitted, so a listener that calls busy() on
                // the last result no longer sees this measurement.
                --pending_;
                const QString text =
                    size < 0 ? QStringLiteral("?") : QString::fromStdString(sizeToText(false, size, seps));
                (temp ? tempSize_ : cacheSize_) = text;
                showFolderLabels();
                emit sizesShown();
            });
    }
}

void TsysPanel::emptyFolder(bool temp) {
    const std::string folder = temp ? folders_.tempDir : folders_.cacheDir;
    if (folder.empty() || emptying_) return;
    if (!host_.confirm(emptyFolderQuestion(folder))) return;
    // The clock is read after the question is answered, so time spent in the dialog counts towards
    // a file's age. The rules are built here and copied into the worker, which then needs nothing
    // from the panel.
    const EmptyFolderRules rules = temp ? tempFolderRules(now(), names_) : cacheFolderRules(names_);
    // Set before the labels are refreshed, which is what disables the "Empty" buttons; it also
    // turns away a direct second call.
    emptying_ = true;
    showFolderLabels();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto shared = shared_;
    runAside<EmptyFolderOutcome>(
        this, StopFlag(shared, &shared->stop),
        [folder, rules](const std::atomic<bool>& stop) {
            TmyDelDirectory del(folder, rules);
            del.run(&stop);
            return del.outcome();
        },
        [this](EmptyFolderOutcome o) {
            // The override cursor applies to the whole application, so it is taken back before the
            // message box opens.
            QApplication::restoreOverrideCursor();
            emptying_ = false;
            std::string text;
            // The separator goes between lines, with none in front of the first: "a" and "b" give
            // "a\rb".
            for (const std::string& line : emptyFolderSummary(o, seps)) text += (text.empty() ? "" : "\r") + line;
            host_.infoBox(text);
            // Emitted before the sizes are reset, so a listener must wait for sizesShown() to read
            // sizes measured after the emptying.
            emit emptied(o.deletedFiles, o.deletedBytes);
            showSystemInfo();
        });
}

void TsysPanel::resizeEvent(QResizeEvent* e) {
    QGroupBox::resizeEvent(e);
    showFolderLabels();
}

}  // namespace pgr::gui
