#include "cli/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace pgr::cli {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written inside a signal handler");
// The handler writes a byte here, so a thread can wait for a signal.
int wakeRead = -1, wakeWrite = -1;

extern "C" void onStopSignal(int sig) {
    const int savedErrno = errno;
    int none = 0;
    received.compare_exchange_strong(none, sig);
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
    }
    errno = savedErrno;
}

// A pipe whose two ends close on exec.
bool makePipe(int (&fds)[2], int flags) {
    return ::pipe2(fds, O_CLOEXEC | flags) == 0;
}

// Restarted calls: an interrupted write of the list is no write error. With
// once, the handler is used once and a second signal has its default effect.
void setHandlers(bool once) {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | (once ? SA_RESETHAND : 0);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

void installStopSignals() {
    int fds[2];
    if (wakeWrite < 0 && makePipe(fds, O_NONBLOCK)) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    setHandlers(true);
}

int stopSignal() {
    return received.load();
}

void clearStopSignal() {
    received.store(0);
}

StopWatcher::StopWatcher(std::function<void()> onStop) {
    if (wakeRead < 0 || !makePipe(done_, 0)) {
        if (stopSignal() != 0) onStop();
        return;
    }
    thread_ = std::thread([onStop = std::move(onStop), end = done_[0]] {
        pollfd fds[2] = {{wakeRead, POLLIN, 0}, {end, POLLIN, 0}};
        for (;;) {
            if (stopSignal() != 0) {
                onStop();
                return;
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) return;
        }
    });
}

StopWatcher::~StopWatcher() {
    if (!thread_.joinable()) return;
    ::close(done_[1]);
    thread_.join();
    ::close(done_[0]);
}

SecondSignalHeld::SecondSignalHeld() {
    if (wakeWrite >= 0) setHandlers(false);
}

SecondSignalHeld::~SecondSignalHeld() {
    if (wakeWrite >= 0 && stopSignal() == 0) setHandlers(true);
}

int runStoppable(CliSearchView& view, TFunc& f) {
    // A function may do its whole work inside Go() on this thread, so the
    // signal is watched by a thread of its own, which stops the function.
    StopWatcher watcher([&f] { f.stop(); });
    f.Go();
    bool stopped = false;
    view.runUntil([&] {
        if (!stopped && stopSignal() != 0) {
            stopped = true;
            f.stop();
        }
        return f.isFinished();
    });
    return stopSignal();
}

}  // namespace pgr::cli
