#include "core/platform/slots.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <ctime>

#include "core/platform/paths.h"

namespace pgr {

namespace {
constexpr long kPollNanoseconds = 25L * 1000 * 1000;
}

TSlotSemaphore::TSlotSemaphore(std::string name, int count, std::string folder)
    : name_(std::move(name)),
      folder_(withSlash(folder.empty() ? userRuntimeFolder() : std::move(folder))),
      count_(count < 1 ? 1 : count) {}

std::string TSlotSemaphore::lockPath(int i) const {
    return folder_ + name_ + "." + std::to_string(i) + ".lock";
}

TSlotSemaphore::Try TSlotSemaphore::tryOnce() {
    if (folder_.empty()) {
        lastError_ = lastError_ ? lastError_ : ENOENT;
        return Try::broken;
    }
    bool anyOpened = false;
    for (int i = 0; i < count_; ++i) {
        FileHandle fh = FileHandle::open(lockPath(i), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
        if (!fh.valid()) {
            lastError_ = errno;
            continue;
        }
        // One file that opens is enough to make the answer busy instead of broken: the limit can
        // still be kept, so the caller waits.
        anyOpened = true;
        int rc;
        do rc = ::flock(fh.get(), LOCK_EX | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            lock_ = std::move(fh);
            held_ = true;
            slot_ = i;
            return Try::got;
        }
        if (errno != EWOULDBLOCK) lastError_ = errno;
    }
    return anyOpened ? Try::busy : Try::broken;
}

bool TSlotSemaphore::tryAcquire() {
    if (held_) return true;
    Try t = tryOnce();
    if (t == Try::broken) {
        held_ = true;  // unlimited: see acquire
        slot_ = -1;
    }
    return held_;
}

namespace {
std::atomic<int> gWaiting{0};
}  // namespace

int TSlotSemaphore::waitingNow() {
    return gWaiting.load(std::memory_order_acquire);
}

bool TSlotSemaphore::acquire(const std::atomic<bool>& stop) {
    // Counted from the first busy try to the end of the wait.
    struct Waiting {
        bool counted = false;
        void start() {
            if (!counted) gWaiting.fetch_add(1, std::memory_order_acq_rel);
            counted = true;
        }
        ~Waiting() {
            if (counted) gWaiting.fetch_sub(1, std::memory_order_acq_rel);
        }
    } waiting;
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return false;
        if (tryAcquire()) return true;
        waiting.start();
        timespec ts{0, kPollNanoseconds};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
}

void TSlotSemaphore::release() {
    // Closing the descriptor drops the lock; the lock file stays for the next
    // holder, since removing it could let two holders lock different files of
    // the same name.
    lock_.close();
    held_ = false;
    slot_ = -1;
}

}  // namespace pgr
