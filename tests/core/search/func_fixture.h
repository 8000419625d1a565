#pragma once
// A search function's surroundings for the tests: request records, options,
// settings, a recording host and view, and fixture trees below a TempDir.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/slots.h"
#include "core/platform/text.h"
#include "core/search/func.h"
#include "core/search/thread_handler.h"
#include "fake_host.h"
#include "fn_sink.h"
#include "fake_search_view.h"
#include "temp_dir.h"

namespace pgr::test {

class FuncTest : public ::testing::Test {
  protected:
    FuncTest() {
        std::memset(&options, 0, sizeof options);
        options.optShowProgress = 1;
        options.optShowFoundFiles = 1;
        settings.tempPath = spill.path();
        settings.dataPath = spill.path();
        sem.mkdir("sem");
        setFixedText(easy.mask, "*");
    }

    FuncEnv env() {
        return FuncEnv{host,     view,          options, settings, lists, drives, nullptr, NumberSeparators{},
                       deviceOf, sem.at("sem/")};
    }

    void addFolder(const std::string& path, bool subdirs = true) {
        const std::size_t i = dirCount(lists.searchDirList);
        setEntryText(lists.searchDirList.folders, i, path);
        lists.searchDirList.subdirFlags[i] = subdirs ? 1 : 0;
    }

    void writeFile(const std::string& rel, std::size_t size) { tree.writeFile(rel, std::string(size, 'x')); }

    // Runs a function to its end: Go, then the posted calls of a threaded run.
    void run(TFunc& f) {
        f.Go();
        ASSERT_TRUE(view.runUntil([&] { return f.isFinished(); }));
    }

    static TFoundFileRec recAt(TVLM& list, std::int64_t i) {
        TFoundFileRec r;
        std::memcpy(&r, list.getItem(i), sizeof r);
        return r;
    }

    // folder + name of every record, in list order, relative to the tree.
    std::vector<std::string> paths(const TFunc& f) const {
        std::vector<std::string> out;
        TVLM* l = f.resultList();
        if (!l) return out;
        for (std::int64_t i = 0; i < l->getCount(); ++i) {
            const TFoundFileRec r = recAt(*l, i);
            std::string p =
                std::string(getShortString(r.folder, 255)) + std::string(getShortString(r.name, 200));
            out.push_back(p.substr(std::min(p.size(), tree.path().size())));
        }
        return out;
    }

    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    TempDir tree, spill, sem;
    FakeHost host;
    FakeSearchView view;
    TOptionsRec options;
    ProgramSettings settings;
    TSearchLists lists{};
    TEasyPar easy{};
    TExtPar ext{};
    const TDriveList* drives = nullptr;
    DeviceLookup deviceOf;
};

// Search Files that records which worker stored each hit. The first worker
// to find something holds its walk there until another worker either waits
// for a walking slot (or for the coordinator to start it, as the limit is
// reached) or finds something itself: so with one slot the other
// workers are known to be kept out while it walks, and without the limit a
// second worker's hits come in between.
class SlotWatchFind : public TFind {
  public:
    using TFind::TFind;
    // The worker of each hit, in the order of all hits.
    std::vector<int> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    // True when each worker's hits come together, none of another in between.
    bool eachWorkerWalkedAlone() {
        const std::vector<int> o = order();
        std::vector<int> seen;
        for (std::size_t i = 0; i < o.size(); ++i) {
            if (i > 0 && o[i] == o[i - 1]) continue;
            if (std::find(seen.begin(), seen.end(), o[i]) != seen.end()) return false;
            seen.push_back(o[i]);
        }
        return true;
    }

    void attachCallbacks() override {
        forEachWorker([this](TSearchThread& w) {
            auto sink = std::make_shared<FnSink>();
            sink->onFound = [this, &w](std::string_view folder, const TDirEntryRec& e, const ArchiveSource*,
                                       const FoundInfo&) {
                w.addFound(folder, e);
                bool hold = false;
                {
                    std::lock_guard lock(mutex_);
                    hold = order_.empty();
                    order_.push_back(w.index());
                }
                if (!hold) return;
                while (TSlotSemaphore::waitingNow() == 0 && TMyThreadHandler::workersHeldBack() == 0 &&
                       !otherWorkerFound(w.index()) && !w.stopped())
                    std::this_thread::yield();
            };
            w.setKindSink(std::move(sink));
        });
    }

  private:
    bool otherWorkerFound(int index) {
        std::lock_guard lock(mutex_);
        return std::any_of(order_.begin(), order_.end(), [index](int i) { return i != index; });
    }

    std::mutex mutex_;
    std::vector<int> order_;
};

}  // namespace pgr::test
