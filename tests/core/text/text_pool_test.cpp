// The scanning threads of the text search: files handed out one at a time,
// taken back in the order they were handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/text/text_pool.h"

namespace pgr {
namespace {

// Slow files (documents being converted) are searched side by side: no
// thread takes a second one while another thread waits. Each job here waits
// until all four run at once; a pool that gave one thread several of them
// would never get there (the wait is bounded so that such a pool fails
// instead of hanging).
TEST(TextPool, HandsOutFilesOneAtATime) {
    constexpr int kThreads = 4;
    std::mutex m;
    std::condition_variable cv;
    int running = 0, most = 0;
    std::vector<std::string> order;
    const std::atomic<bool> stop{false};
    TextScanSettings settings;
    settings.pattern = "x";
    {
        TTextPool pool(
            kThreads, settings, 4096,
            [&](TTextScanner&, TTextJob& job) {
                std::unique_lock lock(m);
                most = std::max(most, ++running);
                cv.notify_all();
                cv.wait_for(lock, std::chrono::seconds(20), [&] { return running == kThreads || most == kThreads; });
                --running;
                job.listed = true;
            },
            stop);
        for (int i = 0; i < kThreads; ++i) {
            std::unique_ptr<TTextJob> job = pool.newJob();
            job->path = "doc" + std::to_string(i);
            job->convertKind = 0;  // a document: slow to search
            pool.submit(std::move(job));
        }
        pool.collect(true, [&](TTextJob& j) {
            EXPECT_TRUE(j.listed);
            order.push_back(j.path);
        });
    }
    EXPECT_EQ(most, kThreads);
    EXPECT_EQ(order, (std::vector<std::string>{"doc0", "doc1", "doc2", "doc3"}));
}

// Threads start as files come: files handed over one at a time, each taken
// back before the next, keep one thread busy and start no other; a pool
// given no file starts none.
TEST(TextPool, StartsThreadsAsFilesCome) {
    const std::atomic<bool> stop{false};
    TextScanSettings settings;
    settings.pattern = "x";
    std::mutex m;
    std::vector<std::thread::id> seen;
    auto scan = [&](TTextScanner&, TTextJob& job) {
        std::lock_guard lock(m);
        if (std::find(seen.begin(), seen.end(), std::this_thread::get_id()) == seen.end())
            seen.push_back(std::this_thread::get_id());
        job.listed = true;
    };
    {
        TTextPool unused(8, settings, 4096, scan, stop);
    }
    EXPECT_TRUE(seen.empty());
    TTextPool pool(8, settings, 4096, scan, stop);
    int back = 0;
    for (int i = 0; i < 200; ++i) {
        std::unique_ptr<TTextJob> job = pool.newJob();
        job->path = "f" + std::to_string(i);
        pool.submit(std::move(job));
        pool.collect(true, [&](TTextJob& j) { back += j.listed ? 1 : 0; });
    }
    EXPECT_EQ(back, 200);
    EXPECT_EQ(seen.size(), 1u);
}

// Many small files go round the threads and come back in order, jobs being
// reused for later files.
TEST(TextPool, ManyFilesComeBackInOrder) {
    const std::atomic<bool> stop{false};
    TextScanSettings settings;
    settings.pattern = "x";
    TTextPool pool(
        3, settings, 4096, [](TTextScanner&, TTextJob& job) { job.hits = static_cast<std::int64_t>(job.path.size()); },
        stop);
    std::vector<std::string> back;
    std::string name;
    for (int i = 0; i < 5000; ++i) {
        std::unique_ptr<TTextJob> job = pool.newJob();
        EXPECT_TRUE(job->path.empty() && job->lines.empty() && job->hits == 0 && !job->done);
        job->path = std::string(static_cast<std::size_t>(i % 37), 'p') + std::to_string(i);
        pool.submit(std::move(job));
        pool.collect(false, [&](TTextJob& j) {
            EXPECT_EQ(j.hits, static_cast<std::int64_t>(j.path.size()));
            back.push_back(j.path);
        });
    }
    pool.collect(true, [&](TTextJob& j) { back.push_back(j.path); });
    ASSERT_EQ(back.size(), 5000u);
    for (int i = 0; i < 5000; ++i)
        EXPECT_EQ(back[static_cast<std::size_t>(i)], std::string(static_cast<std::size_t>(i % 37), 'p') + std::to_string(i));
}

// Files fed from another thread (as a walk on several threads does) come back
// in the order fed while the collecting thread takes them as they are done:
// a group goes to one thread whole (its scan function gets the first job and
// fills the others), and a job for the main thread is never scanned.
TEST(TextPool, FedFilesAndGroupsComeBackInOrder) {
    const std::atomic<bool> stop{false};
    TextScanSettings settings;
    settings.pattern = "x";
    std::atomic<int> scannedMain{0}, scannedMember{0};
    TTextPool pool(
        4, settings, 4096,
        [&](TTextScanner&, TTextJob& job) {
            if (job.onMain) ++scannedMain;
            if (job.path.rfind("member", 0) == 0) ++scannedMember;
            job.hits = 1;
            for (TTextJob* other : job.group) other->hits = 1 + static_cast<std::int64_t>(job.group.size());
        },
        stop);
    struct Fed {
        std::string path;
        std::int64_t hits;
    };
    std::vector<Fed> want;
    std::mt19937 rng(5);
    std::thread feeder([&] {
        std::vector<std::unique_ptr<TTextJob>> jobs;
        for (int i = 0; i < 3000; ++i) {
            const int kind = static_cast<int>(rng() % 4);
            const int size = kind == 0 ? 1 + static_cast<int>(rng() % 6) : 1;
            for (int k = 0; k < size; ++k) {
                std::unique_ptr<TTextJob> job = pool.newJob();
                job->path = (k == 0 ? "first" : "member") + std::to_string(i) + "." + std::to_string(k);
                job->onMain = kind == 1;
                want.push_back({job->path, job->onMain ? 0 : k == 0 ? 1 : size});
                jobs.push_back(std::move(job));
            }
            pool.feed(jobs);
            EXPECT_TRUE(jobs.empty());
        }
    });
    std::vector<Fed> back;
    auto take = [&](TTextJob& j) {
        EXPECT_TRUE(j.done);
        back.push_back({j.path, j.hits});
    };
    while (back.size() < 3000) pool.collectFor(20, take);  // 3000 or more: every group has a first job
    feeder.join();
    pool.collect(true, take);
    EXPECT_EQ(scannedMain.load(), 0);
    EXPECT_EQ(scannedMember.load(), 0);
    ASSERT_EQ(back.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(back[i].path, want[i].path) << i;
        EXPECT_EQ(back[i].hits, want[i].hits) << want[i].path;
    }
}

}  // namespace
}  // namespace pgr
