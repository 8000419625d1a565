#include "gui/progress/work_aside.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <thread>

namespace pgr::gui {

namespace detail {

void startDetached(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

void postToGui(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace detail

void runOffTheGuiThread(const std::function<void()>& work, const std::function<void()>& stop) {
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        // Delivered by the loop below (or dropped with it once it is gone).
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    if (!done.load(std::memory_order_acquire)) loop.exec();
    if (!done.load(std::memory_order_acquire)) {
        // The loop was told to end first: the work is stopped and waited for,
        // still answering what it asks of this thread (a question box) so it
        // can come to its end.
        if (stop) stop();
        while (!done.load(std::memory_order_acquire))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace pgr::gui
