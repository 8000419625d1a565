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

}  // namespace

void installStopSignals() {
    int fds[2];
    if (wakeWrite < 0 && makePipe(fds, O_NONBLOCK)) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Restarted calls: an interrupted write of the list is no write error. The
    // handler is used once; a second signal has its default effect.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

int stopSignal() {
    return received.load();
}

void clearStopSignal() {
    received.store(0);
}

int runStoppable(CliSearchView& view, TFunc& f) {
    // A function may do its whole work inside Go() on this thread, so the
    // signal is watched by a thread of its own, which stops the function.
    int done[2];
    const bool watch = wakeRead >= 0 && makePipe(done, 0);
    std::thread watcher;
    if (watch) {
        watcher = std::thread([&f, end = done[0]] {
            pollfd fds[2] = {{wakeRead, POLLIN, 0}, {end, POLLIN, 0}};
            for (;;) {
                if (stopSignal() != 0) {
                    f.stop();
                    return;
                }
                if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
                if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) return;
            }
        });
    }
    f.Go();
    bool stopped = false;
    view.runUntil([&] {
        if (!stopped && stopSignal() != 0) {
            stopped = true;
            f.stop();
        }
        return f.isFinished();
    });
    if (watch) {
        ::close(done[1]);
        watcher.join();
        ::close(done[0]);
    }
    return stopSignal();
}

}  // namespace pgr::cli
