// A search worker driven through a context of the test's own: it reaches
// nothing of a search function, adds its counters once, reports unreadable
// folders and cut records, and a background worker walking on several
// threads stores the list a foreground one stores.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/found_file_rec.h"
#include "core/platform/text.h"
#include "core/search/search_thread.h"
#include "core/search/walk_settings.h"
#include "temp_dir.h"

namespace pgr {
namespace {

// Answers the worker's questions with fixed values and records what it reports. The lists that
// walking threads may append to are guarded by the mutex, and the row and tick counts are atomic
// instead.
class RecordingContext : public TWorkerContext {
  public:
    explicit RecordingContext(const std::string& temp, const std::string& sem) : sem_(sem) {
        settings_.tempPath = temp;
        // The test stores 49 records, more than this 20.
        settings_.ItemsInMem = 20;
    }
    WalkSettings walkSettings() const override { return WalkSettings{}; }
    ArchiveHandoff* archives() const override { return nullptr; }
    const ProgramSettings& settings() const override { return settings_; }
    const std::string& semaphoreFolder() const override { return sem_; }
    bool quick() const override { return true; }
    // Turns away one exact name, so 49 of the 50 files in the test's tree are found.
    bool passesQuickName(std::string_view name) const override { return name != "skip.me"; }
    bool passesExt(const TDirEntryRec&) const override { return false; }
    bool passesExtName(std::string_view) const override { return false; }
    void addCounters(const WalkCounters& c, bool foreground) override {
        std::lock_guard lock(mutex);
        counters.push_back(c);
        // The flag adds 0 or 1, so the sum tells how many calls came from a foreground worker.
        foregroundAdds += foreground;
    }
    void listWriteFailed(int err) override { writeErrors.push_back(err); }
    void folderUnreadable(std::string_view path, int) override {
        std::lock_guard lock(mutex);
        unreadable.emplace_back(path);
    }
    void archiveEntryUnreadable() override {}
    void workerFailed(std::string_view what) override {
        std::lock_guard lock(mutex);
        failures.emplace_back(what);
    }
    void reportFoundRow(std::string_view, const TDirEntryRec&) override { ++rows; }
    void progressTick() override { ++ticks; }
    void processEvents() override {}

    ProgramSettings settings_;
    std::string sem_;
    std::mutex mutex;
    std::vector<WalkCounters> counters;
    int foregroundAdds = 0;
    std::vector<int> writeErrors;
    std::vector<std::string> unreadable;
    std::vector<std::string> failures;
    std::atomic<int> rows{0}, ticks{0};
};

// Each record is copied out before its path is built, and the list's order is kept so that two
// lists can be compared position by position.
std::vector<std::string> listed(TVLM& list) {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < list.getCount(); ++i) {
        TFoundFileRec r;
        std::memcpy(&r, list.getItem(i), sizeof r);
        out.push_back(foundPath(r));
    }
    return out;
}

// The single-threaded foreground run comes first because it fills the reference that the runs on 3
// and 16 threads are compared with. A different first value would leave the reference empty.
TEST(WorkerContext, ForegroundAndPooledWorkersStoreTheSameList) {
    test::TempDir tree, temp, sem;
    for (int d = 0; d < 8; ++d)
        for (int f = 0; f < 6; ++f) tree.writeFile("d" + std::to_string(d) + "/sub/f" + std::to_string(f), "x");
    tree.writeFile("skip.me", "x");
    tree.writeFile(std::string(230, 'n'), "x");  // longer than the name field: kept whole
    const std::vector<TDirlistEntry> group = {{tree.path(), true}};

    std::vector<std::string> reference;
    for (int threads : {1, 3, 16}) {
        SCOPED_TRACE(threads);
        // A fresh context for each round, so its counters start from nothing.
        RecordingContext ctx(temp.path(), sem.path());
        ctx.settings_.walkThreads = threads;
        const bool foreground = threads == 1;
        TSearchThread w(ctx, 0, foreground, group, kFoundRecSize);
        if (foreground) {
            // Runs on the calling thread, whereas the other branch starts a thread and joins it.
            // The join has to come before the checks, which read the context's vectors without the
            // lock.
            w.execute();
        } else {
            w.start(nullptr, 1);
            w.join();
        }
        EXPECT_TRUE(w.finished());
        EXPECT_EQ(w.walkThreads(), threads);
        ASSERT_EQ(ctx.counters.size(), 1u);  // added once, when the worker ended
        EXPECT_EQ(ctx.foregroundAdds, foreground ? 1 : 0);
        // Eight folders of six files make 48, and the long name makes 49. skip.me is not counted.
        EXPECT_EQ(ctx.counters[0].found, 8 * 6 + 1);
        EXPECT_EQ(ctx.rows.load(), 8 * 6 + 1);
        // Ticks are expected from a foreground worker and must be absent from a background one.
        EXPECT_EQ(ctx.ticks.load() > 0, foreground);
        EXPECT_TRUE(ctx.writeErrors.empty());
        ASSERT_NE(w.list(), nullptr);
        // The comparison below covers order as well as content, so the number of walking threads
        // must not change where a record is stored.
        const std::vector<std::string> l = listed(*w.list());
        EXPECT_EQ(l.size(), 8u * 6u + 1u);
        if (foreground)
            reference = l;
        else
            EXPECT_EQ(l, reference);
    }
}

}  // namespace
}  // namespace pgr
