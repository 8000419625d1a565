#pragma once
// A counting semaphore shared by every running copy of the program: `count`
// lock files "<name>.<i>.lock" in the user's runtime folder, each held with
// flock. The kernel drops a lock when its holder's descriptor closes, so a copy
// that crashes gives its slots back at once.
#include <atomic>
#include <string>

#include "core/platform/file.h"

namespace pgr {

inline constexpr const char* kSearchSemaphoreName = "mySemaphore_pgr";

// One holder's view of the semaphore: holds at most one slot at a time. Each
// worker uses an object of its own (they are cheap); objects of one name in
// one process exclude each other exactly as copies of the program do.
class TSlotSemaphore {
  public:
    // folder: where the lock files live, userRuntimeFolder() when empty.
    // A count below 1 counts as 1.
    TSlotSemaphore(std::string name, int count, std::string folder = {});
    ~TSlotSemaphore() { release(); }
    TSlotSemaphore(const TSlotSemaphore&) = delete;
    TSlotSemaphore& operator=(const TSlotSemaphore&) = delete;

    // Waits until this object holds a slot, polling every 25 ms; false when
    // `stop` was set first. When no lock file can be made at all (the folder is
    // missing or read-only) the limit cannot be kept: acquire then returns true
    // without a slot, and lastError() says why, so a search still runs.
    bool acquire(const std::atomic<bool>& stop);
    // How many holders of this process wait in acquire now (every slot was
    // busy at their last try); what a test or a window may watch.
    static int waitingNow();
    // One try without waiting; true when a slot is held now.
    bool tryAcquire();
    // Gives the slot back (nothing when none is held).
    void release();

    bool held() const { return held_; }
    // The slot held (0 .. count-1), or -1 when none or when running unlimited.
    int slot() const { return slot_; }
    int count() const { return count_; }
    // The errno of the last failure to make a lock file; 0 when none.
    int lastError() const { return lastError_; }
    std::string lockPath(int i) const;

  private:
    enum class Try { got, busy, broken };
    Try tryOnce();

    std::string name_, folder_;
    int count_;
    FileHandle lock_;
    bool held_ = false;
    int slot_ = -1;
    int lastError_ = 0;
};

// Holds a slot for a scope.
class TSlotGuard {
  public:
    TSlotGuard(TSlotSemaphore& sem, const std::atomic<bool>& stop) : sem_(sem), held_(sem.acquire(stop)) {}
    ~TSlotGuard() {
        if (held_) sem_.release();
    }
    TSlotGuard(const TSlotGuard&) = delete;
    TSlotGuard& operator=(const TSlotGuard&) = delete;
    // False when the wait ended by the stop flag.
    bool held() const { return held_; }

  private:
    TSlotSemaphore& sem_;
    bool held_;
};

}  // namespace pgr
