/*
 * Shows the progress of a file operation and lets its setters be called from a worker thread. Off
 * the GUI thread a setter posts its work to the bar's event queue and returns at once, so the
 * worker neither waits nor touches a widget. statusText and percent read the widgets directly and
 * belong on the GUI thread.
 */
#include "gui/filelist/op_status_bar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <QProgressBar>

#include "gui/host/qt_host.h"

namespace pgr::gui {

OpStatusBar::OpStatusBar(QLabel* counter, QWidget* parent)
    : QStatusBar(parent), text_(new QLabel(this)), bar_(new QProgressBar(this)), counter_(counter) {
    setObjectName(QStringLiteral("statusBar"));
    setSizeGripEnabled(false);
    text_->setMinimumWidth(250);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    addWidget(text_, 1);
    addPermanentWidget(bar_);
}

namespace {
// Without an application object there is no GUI thread to hand over to, so the caller's own thread
// counts as it.
bool onGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}
}  // namespace

// Called from the thread a list operation runs on, each change is queued for
// the GUI thread, in the order made (and dropped should the bar go first).
void OpStatusBar::setStatus(std::string_view text) {
    // Copied into a string of its own first: text is only a view, and its bytes may be gone when
    // the queued call runs.
    QString t = fromBytes(text);
    if (!onGuiThread()) {
        QMetaObject::invokeMethod(this, [this, t] { text_->setText(t); }, Qt::QueuedConnection);
        return;
    }
    text_->setText(t);
}

void OpStatusBar::setPercent(int percent) {
    if (!onGuiThread()) {
        // The queued call enters this method again, now on the GUI thread, and takes the direct
        // path.
        QMetaObject::invokeMethod(this, [this, percent] { setPercent(percent); }, Qt::QueuedConnection);
        return;
    }
    bar_->setValue(percent);
    bar_->setTextVisible(percent > 0);
}

void OpStatusBar::setCounter(std::int64_t n) {
    if (!onGuiThread()) {
        QMetaObject::invokeMethod(this, [this, n] { setCounter(n); }, Qt::QueuedConnection);
        return;
    }
    if (counter_) counter_->setText(QString::number(n));
}

QString OpStatusBar::statusText() const { return text_->text(); }
int OpStatusBar::percent() const { return bar_->value(); }

}  // namespace pgr::gui
