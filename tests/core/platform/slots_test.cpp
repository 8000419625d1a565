/*
 * Tests a semaphore whose slots are lock files in a folder, so that separate objects, threads and
 * processes compete for the same slots when name, count and folder agree. Each test makes its own
 * temporary folder, which keeps the slot numbers predictable. A semaphore takes a slot by
 * tryAcquire, which answers at once, or by acquire, which waits until a slot is free or the stop
 * flag is set. Waiting is shown with a second thread, and the death of a holder with a forked
 * child that is killed.
 */
#include "core/platform/slots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <future>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace pgr {
namespace {

TEST(SlotSemaphore, AtMostCountHolders) {
    test::TempDir dir;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<TSlotSemaphore>> holders;
    for (int i = 0; i < 3; ++i) {
        holders.push_back(std::make_unique<TSlotSemaphore>("sem", 3, dir.path()));
        ASSERT_TRUE(holders.back()->acquire(stop));
        // Slots are handed out from the lowest free number, so the three holders get 0, 1 and 2.
        // Once holder 1 lets go, the fourth semaphore can get no other number than 1.
        EXPECT_EQ(holders.back()->slot(), i);
    }
    TSlotSemaphore fourth("sem", 3, dir.path());
    EXPECT_FALSE(fourth.tryAcquire());
    EXPECT_FALSE(fourth.held());
    holders[1]->release();
    EXPECT_TRUE(fourth.tryAcquire());
    EXPECT_EQ(fourth.slot(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.at("sem.1.lock")));
    // Another name is another semaphore.
    TSlotSemaphore other("other", 1, dir.path());
    EXPECT_TRUE(other.tryAcquire());
}

TEST(SlotSemaphore, StopEndsTheWait) {
    test::TempDir dir;
    std::atomic<bool> stop{false};
    TSlotSemaphore first("sem", 1, dir.path());
    ASSERT_TRUE(first.acquire(stop));
    TSlotSemaphore second("sem", 1, dir.path());
    // The count belongs to the class, not to one semaphore. It is read before the thread starts:
    // read later it could already include the waiter, and the loop below would never end.
    const int before = TSlotSemaphore::waitingNow();
    auto waiter = std::async(std::launch::async, [&] { return second.acquire(stop); });
    // The waiter is blocked (it found the slot busy) before the stop comes.
    while (TSlotSemaphore::waitingNow() == before) std::this_thread::yield();
    stop = true;
    // A wait that ignored the stop would still be waiting: the slot is
    // then given back, so the waiter ends with it and the test fails.
    const bool ended = waiter.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) first.release();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(waiter.get());
    EXPECT_FALSE(second.held());
    EXPECT_EQ(TSlotSemaphore::waitingNow(), before);
}

TEST(SlotSemaphore, WaiterGetsTheSlotWhenReleased) {
    test::TempDir dir;
    std::atomic<bool> stop{false};
    auto first = std::make_unique<TSlotSemaphore>("sem", 1, dir.path());
    ASSERT_TRUE(first->acquire(stop));
    TSlotSemaphore second("sem", 1, dir.path());
    std::atomic<bool> got{false};
    // The thread may ask before or after the guard is made. Either way the slot is busy until the
    // guard's scope ends, so acquire can succeed only after that.
    std::thread waiter([&] { got = second.acquire(stop); });
    {
        TSlotGuard g(*first, stop);  // already held: the guard gives it back at its end
        EXPECT_TRUE(g.held());
    }
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(second.slot(), 0);
    EXPECT_FALSE(first->held());
}

TEST(SlotSemaphore, ACrashedHolderGivesItsSlotBack) {
    test::TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> stop{false};
        TSlotSemaphore s("sem", 1, dir.path());
        bool ok = s.acquire(stop);
        char c = ok ? '1' : '0';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        pause();  // killed while holding the slot
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before writing makes the read below
    // return 0 instead of blocking for ever.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, '1');
    TSlotSemaphore mine("sem", 1, dir.path());
    EXPECT_FALSE(mine.tryAcquire());  // held by the other process
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped its descriptors are closed. SIGKILL runs no destructor, so the slot
    // comes back through the kernel and not through release.
    waitpid(child, &status, 0);
    std::atomic<bool> stop{false};
    EXPECT_TRUE(mine.acquire(stop));
}

TEST(SlotSemaphore, LockFilesAreNotInherited) {
    test::TempDir dir;
    std::atomic<bool> stop{false};
    TSlotSemaphore s("sem", 1, dir.path());
    ASSERT_TRUE(s.acquire(stop));
    struct stat st {};
    ASSERT_EQ(stat(dir.at("sem.0.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An exec'd program would otherwise keep the slot after we release it.
    bool cloexec = false;
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        // readlink adds no NUL, hence the byte kept free for it. Numbers that are not open give -1
        // and are skipped.
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::string(target) == dir.at("sem.0.lock")) cloexec = (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    EXPECT_TRUE(cloexec);
}

TEST(SlotSemaphore, UnusableFolderRunsUnlimited) {
    test::TempDir dir;
    std::atomic<bool> stop{false};
    TSlotSemaphore s("sem", 2, dir.at("missing/"));
    EXPECT_TRUE(s.acquire(stop));
    // Slot -1 tells this success, which has no lock file behind it, from a real slot.
    EXPECT_EQ(s.slot(), -1);
    EXPECT_EQ(s.lastError(), ENOENT);
    s.release();
    EXPECT_FALSE(s.held());
}

TEST(SlotSemaphore, CountBelowOneIsOne) {
    test::TempDir dir;
    // Both counts become 1, so a and b compete for the one slot 0.
    TSlotSemaphore a("sem", 0, dir.path()), b("sem", -5, dir.path());
    EXPECT_EQ(a.count(), 1);
    EXPECT_TRUE(a.tryAcquire());
    EXPECT_FALSE(b.tryAcquire());
}

}  // namespace
}  // namespace pgr
