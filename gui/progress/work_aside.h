#pragma once
// The one way the window's work leaves the GUI thread: the work runs on a
// thread of its own and polls a stop flag; what it gives back is handed to
// the GUI thread. Two shapes of it:
//   runAside          returns at once; done(result) follows on the GUI thread,
//                     unless the owner is gone or the stop flag was set by then.
//   runOffTheGuiThread returns when the work has ended, the events meanwhile
//                     handled, so windows paint and their Cancel is seen.
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace pgr::gui {

// A stop flag work off the GUI thread polls. Shared, so that a thread that
// outlives its owner (a hung file system) still finds it.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

namespace detail {
// Starts body on a thread of its own that nobody waits for.
void startDetached(std::function<void()> body);
// Queues fn for the GUI thread.
void postToGui(std::function<void()> fn);
}  // namespace detail

template <typename Result>
void runAside(QObject* owner, StopFlag stop, std::function<Result(const std::atomic<bool>& stop)> work,
              std::function<void(Result)> done) {
    QPointer<QObject> guard(owner);
    detail::startDetached([guard, stop, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<Result>(work(*stop));
        if (stop->load()) return;
        // The guard is only looked at on the GUI thread.
        detail::postToGui([guard, stop, result, done = std::move(done)] {
            if (guard && !stop->load()) done(std::move(*result));
        });
    });
}

// Runs work on a thread of its own and returns when it has ended. Should the
// event loop be told to end first (the program quits), stop runs on the GUI
// thread and the work is still waited for. Calls the work queued for the GUI
// thread are delivered before the return; an exception of the work is thrown
// here.
void runOffTheGuiThread(const std::function<void()>& work, const std::function<void()>& stop);

}  // namespace pgr::gui
