// The record the walker hands over is one it reuses from entry to entry: each
// must read as if it were new, whatever entry came before.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/search/walker.h"
#include "fn_sink.h"
#include "temp_dir.h"
#include "walk_fixture.h"

namespace pgr {
namespace {

using test::makeDir;
using test::makeFile;
using test::TempDir;

TEST(WalkerRecord, EveryRecordIsCleanAfterTheNameAndOfTheLastEntryNothingRemains) {
    TempDir t;
    makeDir(t.at("r"));
    // Names long and short in turn, one too long for the record, and a
    // folder, so that whatever order the listing has, a short name follows a
    // longer one and an entry without a stat follows one with it.
    const std::vector<std::string> names = {std::string(190, 'a'), "b", std::string(60, 'c') + ".h", "d.h",
                                            std::string(230, 'e'), "f", std::string(120, 'g')};
    for (const auto& n : names) makeFile(t.at("r/" + n), n.size() % 2 ? "x" : "");
    makeDir(t.at("r/sub"));

    WalkSettings s;
    s.searchFolders = true;
    s.filterNeedsStat = false;
    TmySearch w(std::move(s), false);
    int checked = 0;
    // Fields of the packed record are copied before they are compared: a
    // reference to one would be misaligned.
    const TDirEntryRec zero{};
    auto clean = [&](const TDirEntryRec& e) {
        const std::size_t len = e.name[0];
        for (std::size_t i = 1 + len; i < sizeof e.name; ++i)
            if (e.name[i] != 0) return false;
        return e.inArchive == 0 && e.archiveEntryAttr == 0 &&
               std::equal(std::begin(e.archiveEntry), std::end(e.archiveEntry),
                          std::begin(zero.archiveEntry));
    };
    std::vector<std::string> seen;
    test::FnSink sink;
    test::attach(w, sink,
        [&](const TDirEntryRec& e) {
            ++checked;
            EXPECT_TRUE(clean(e)) << e.getName();
            // Without a stat before the filter, size and date are 0.
            EXPECT_EQ(std::int64_t{e.size}, 0) << e.getName();
            EXPECT_EQ(double{e.modified}, 0) << e.getName();
            return std::string(e.getName()).find(".h") != std::string::npos || e.isFolder();
        },
        [&](std::string_view, const TDirEntryRec& e, const ArchiveSource*, const FoundInfo& info) {
            EXPECT_TRUE(clean(e)) << e.getName();
            seen.emplace_back(info.name);
            if (!e.isFolder()) {
                EXPECT_EQ(std::int64_t{e.size}, static_cast<std::int64_t>(info.name.size() % 2));
            }
        });
    ASSERT_TRUE(w.walk(t.at("r"), false));
    EXPECT_EQ(checked, static_cast<int>(names.size()) + 1);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{std::string(60, 'c') + ".h", "d.h", "sub"}));
}

}  // namespace
}  // namespace pgr
