/*
 * Turns progress calls from any thread into functions queued for the GUI thread, where they run on
 * the window if it still exists. Texts are copied into QStrings before queueing, since a
 * string_view may not outlive the call. The sink shares the window's ProgressShared, whose lock
 * and row count decide which found rows are still handed on.
 */
#include "gui/progress/progress_sink.h"

#include <QCoreApplication>
#include <QThread>

namespace pgr::gui {
namespace {

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool onGuiThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

// The receiver belongs to the thread that makes the sink, so the queued functions run there.
// Freeing it discards those still pending, which is why post may capture this.
QtProgressSink::QtProgressSink(TfrmProgress* window)
    : receiver_(std::make_unique<QObject>()), window_(window), shared_(window->shared()) {}

QtProgressSink::~QtProgressSink() = default;

template <class F>
void QtProgressSink::post(F&& fn) {
    QMetaObject::invokeMethod(
        receiver_.get(),
        [this, fn = std::forward<F>(fn)]() {
            if (TfrmProgress* w = window_.data()) fn(*w);
        },
        Qt::QueuedConnection);
}

void QtProgressSink::setFoundCount(std::int64_t n) {
    // Stored in the calling thread, so lastFoundCountShown can give n before the label has
    // changed.
    shared_->lastFoundCountShown.store(n, std::memory_order_relaxed);
    post([n](TfrmProgress& w) { w.setFoundCount(n); });
}

void QtProgressSink::setFolderCount(std::int64_t n) {
    post([n](TfrmProgress& w) { w.setFolderCount(n); });
}

void QtProgressSink::setFoundText(std::int64_t n) {
    post([n](TfrmProgress& w) { w.setFoundText(n); });
}

void QtProgressSink::setProgress(int value) {
    post([value](TfrmProgress& w) { w.setProgress(value); });
}

void QtProgressSink::setStatus(std::string_view text) {
    post([t = qs(text)](TfrmProgress& w) { w.setStatus(t); });
}

void QtProgressSink::setInfo(std::string_view text) {
    post([t = qs(text)](TfrmProgress& w) { w.setInfo(t); });
}

void QtProgressSink::setFolder(std::string_view folder) {
    post([t = qs(folder)](TfrmProgress& w) { w.setFolder(t); });
}

void QtProgressSink::setFileProgress(int value) {
    post([value](TfrmProgress& w) { w.setFileProgress(value); });
}

void QtProgressSink::setCompareSize(std::string_view text) {
    post([t = qs(text)](TfrmProgress& w) { w.setCompareSize(t); });
}

void QtProgressSink::setSearchText(std::string_view text) {
    post([t = qs(text)](TfrmProgress& w) { w.setSearchText(t); });
}

void QtProgressSink::addFoundRow(std::string_view name, std::string_view folder, std::string_view innerPath,
                                 bool inArchive, std::int64_t size) {
    {
        // Checking, counting and queueing share one lock, which btnStopClick takes to set stopped:
        // a row is queued before Stop or not at all. The block ends before events are processed
        // below, because a Stop click handled there takes the same lock on this thread and would
        // otherwise deadlock.
        std::lock_guard<std::mutex> g(shared_->lock);
        if (shared_->stopped.load() || shared_->rowsTaken >= kShownFoundRows) return;
        ++shared_->rowsTaken;
        post([n = qs(name), f = qs(folder), i = qs(innerPath), inArchive, size](TfrmProgress& w) {
            w.addFoundRow(n, f, i, inArchive, size);
        });
    }
    // A search walking on the GUI thread lets the window paint and Stop work.
    if (onGuiThread()) QCoreApplication::processEvents();
}

int QtProgressSink::rowsHandedOn() const {
    std::lock_guard<std::mutex> g(shared_->lock);
    return shared_->rowsTaken;
}

std::int64_t QtProgressSink::lastFoundCountShown() const {
    return shared_->lastFoundCountShown.load(std::memory_order_relaxed);
}

}  // namespace pgr::gui
