// A search function's run: freeing any kind of function while its threads
// walk is safe (the run joins them before anything they call into goes), and
// a worker that fails ends the run with an error instead of a shorter list.
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/dups/dup_set.h"
#include "core/dups/dup_set_par.h"
#include "core/dups/same.h"
#include "core/search/find_large.h"
#include "core/text/text_func.h"
#include "fn_sink.h"
#include "func_fixture.h"

namespace pgr::test {
namespace {

class RunLifetimeTest : public FuncTest {
  protected:
    // Enough folders and files that a threaded walk is still under way a
    // few milliseconds after Go.
    void makeWideTree() {
        for (int d = 0; d < 8; ++d)
            for (int s = 0; s < 10; ++s)
                for (int i = 0; i < 25; ++i)
                    writeFile("d" + std::to_string(d) + "/s" + std::to_string(s) + "/f" + std::to_string(i) + ".txt",
                              1 + static_cast<std::size_t>(i));
        for (int d = 0; d < 8; ++d) addFolder(tree.path() + "d" + std::to_string(d));
    }
};

TEST_F(RunLifetimeTest, EveryKindMayBeFreedWhileItsThreadsWalk) {
    makeWideTree();
    options.optMultiThread = 1;
    settings.maxThreads = settings.maxFolderThreads = 4;
    setFixedText(easy.mask, "*.txt");
    easy.sameContent = 1;
    easy.textPar.searchText[0] = 'x';
    easy.textPar.searchLen = 1;
    TDupSetPar setPar = defaultDupSetPar();
    DupSetPage page;
    page.sourceRows = {{tree.path() + "d0", true, true}};
    page.searchRows = {{tree.path() + "d1", true, true}};
    page.sameContent = true;
    ASSERT_TRUE(fillDupSetPar(page, setPar));
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<TFunc>()>>> kinds = {
        {"Search Files", [&] { return std::make_unique<TFind>(env(), true, &ext, &easy); }},
        {"largest files", [&] { return std::make_unique<TFindLarge>(env(), true, 10, &ext, easy); }},
        {"duplicates", [&] { return std::make_unique<TSame>(env(), true, &ext, &easy); }},
        {"duplicates by set", [&] { return std::make_unique<TDupSet>(env(), setPar); }},
        {"Search Text", [&] { return std::make_unique<TText>(env(), true, &ext, &easy); }},
    };
    // Each delay twice: a worker must be inside the kind's sink at the moment
    // the function goes, which one try in a few catches.
    for (const auto& [name, make] : kinds) {
        for (int delayMs : {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 6, 6, 8, 8, 12, 12}) {
            SCOPED_TRACE(std::string(name) + ", freed after " + std::to_string(delayMs) + " ms");
            std::unique_ptr<TFunc> f = make();
            f->Go();
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            f.reset();
            // What the freed function had posted is dropped, never run.
            view.runUntil([] { return false; }, std::chrono::milliseconds(5));
        }
    }
}

// Search Files whose walk throws on its third hit, on whichever thread walks.
class FailingFind : public TFind {
  public:
    using TFind::TFind;
    void attachCallbacks() override {
        forEachWorker([](TSearchThread& w) {
            auto sink = std::make_shared<FnSink>();
            sink->onFound = [&w, hits = 0](std::string_view folder, const TDirEntryRec& e, const ArchiveSource*,
                                           const FoundInfo&) mutable {
                if (++hits == 3) throw std::runtime_error("the disk went away");
                w.addFound(folder, e);
            };
            w.setKindSink(std::move(sink));
        });
    }
};

TEST_F(RunLifetimeTest, AWorkerThatFailsEndsTheRunWithItsError) {
    for (int i = 0; i < 10; ++i) writeFile("a/f" + std::to_string(i), 1);
    addFolder(tree.path() + "a");
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        host.clear();
        options.optMultiThread = threaded ? 1 : 0;
        FailingFind f(env(), true, &ext, &easy);
        run(f);
        const std::vector<std::string> errors = host.texts("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("the disk went away"), std::string::npos) << errors[0];
        if (threaded) {
            EXPECT_NE(f.workerError().find("the disk went away"), std::string::npos);
        }
        EXPECT_TRUE(f.isFinished());
    }
}

}  // namespace
}  // namespace pgr::test
