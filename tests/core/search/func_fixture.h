#pragma once
// A search function's surroundings for the tests: request records, options,
// settings, a recording host and view, and fixture trees below a TempDir.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/platform/text.h"
#include "core/search/func.h"
#include "fake_host.h"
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

}  // namespace pgr::test
