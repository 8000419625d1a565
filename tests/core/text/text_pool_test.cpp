// The scanning threads of the text search: files handed out one at a time,
// taken back in the order they were handed over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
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

}  // namespace
}  // namespace pgr
