/*
 * Shows how far a long list operation has come and passes the user's wish to cancel back to it.
 * The work and the window meet only in the atomics of a MiniProgress: a timer copies count and
 * percent into the widgets, and cancelling sets the stop flag there. The caption, counter and bar
 * can also be set directly on the GUI thread, without a MiniProgress. Cancelling leaves the window
 * open, as the work still has to notice the flag and end.
 */
#include "gui/progress/prog_mini.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>


namespace pgr::gui {

// The callback holds progress by reference, so progress must live for as long as the callback may
// be called.
void runOffTheGuiThread(MiniProgress& progress, const std::function<void()>& work) {
    runOffTheGuiThread(work, [&progress] { progress.stop.store(true, std::memory_order_relaxed); });
}

TfrmProgMini::TfrmProgMini(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      lCaption_(new QLabel(QStringLiteral("Selecting Files:"), this)),
      lCounter_(new QLabel(QStringLiteral("0"), this)),
      bar_(new QProgressBar(this)),
      btnCancel_(new QPushButton(QStringLiteral("&Cancel"), this)),
      timer_(new QTimer(this)) {
    setWindowTitle(QStringLiteral("Pelagrin"));
    auto* l = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    lCaption_->setObjectName(QStringLiteral("lCaption"));
    row->addWidget(lCaption_);
    lCounter_->setObjectName(QStringLiteral("lCounter"));
    row->addWidget(lCounter_, 1);
    l->addLayout(row);
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setRange(0, 100);
    bar_->hide();
    l->addWidget(bar_);
    l->addWidget(btnCancel_, 0, Qt::AlignHCenter);
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmProgMini::cancel);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &TfrmProgMini::refresh);
}

TfrmProgMini::~TfrmProgMini() = default;

void TfrmProgMini::setCaption(const QString& text) {
    lCaption_->setText(text);
}
QString TfrmProgMini::caption() const {
    return lCaption_->text();
}

void TfrmProgMini::setCounter(std::int64_t n) {
    lCounter_->setText(QString::number(n));
}
QString TfrmProgMini::counterText() const {
    return lCounter_->text();
}

void TfrmProgMini::setProgress(int percent) {
    if (percent < 0) {
        bar_->hide();
        return;
    }
    bar_->setValue(std::min(percent, 100));
    bar_->show();
}
// isHidden tells whether the bar itself was hidden, so the answer holds even while the whole
// window is not on the screen.
int TfrmProgMini::progress() const {
    return bar_->isHidden() ? -1 : bar_->value();
}

void TfrmProgMini::setCancelHandler(std::function<void()> handler) {
    if (handler) cancel_ = std::move(handler);
}

// Refreshing at once spares the first 100 ms with old values. Null stops the timer, and the last
// values stay on display.
void TfrmProgMini::follow(MiniProgress* p) {
    followed_ = p;
    if (p) {
        refresh();
        timer_->start();
    } else {
        timer_->stop();
    }
}

void TfrmProgMini::refresh() {
    if (!followed_) return;
    const std::int64_t n = followed_->count.load(std::memory_order_relaxed);
    if (n >= 0) setCounter(n);
    const int percent = followed_->percent.load(std::memory_order_relaxed);
    // A negative percentage is passed on only to hide a bar that is showing; with no bar there is
    // nothing to change.
    if (percent >= 0 || !bar_->isHidden()) setProgress(percent);
}

void TfrmProgMini::cancel() {
    cancelled_ = true;
    if (followed_) followed_->stop.store(true, std::memory_order_relaxed);
    if (cancel_) cancel_();
}

void TfrmProgMini::closeEvent(QCloseEvent* e) {
    // The user closing the window (the title bar offers no close, but the
    // desktop may) cancels the work; its owner closes it when the work ends.
    if (e->spontaneous()) cancel();
    QDialog::closeEvent(e);
}

void TfrmProgMini::keyPressEvent(QKeyEvent* e) {
    // Escape cancels the work rather than closing the window under it.
    if (e->key() == Qt::Key_Escape) {
        cancel();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace pgr::gui
