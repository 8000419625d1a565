// The thinning of shown counts as a sequence of calls: each value at most
// once in a row, the tick's and the refresh's rules, the first hits of a
// window that still shows 0.
#include <gtest/gtest.h>

#include <vector>

#include "core/search/progress_thinner.h"

namespace pgr {
namespace {

TEST(ProgressThinner, TickShowsEachValueOnceAndFollowsItsSteps) {
    ProgressThinner t;
    std::vector<std::int64_t> shownFound, shownFolders, shownText;
    for (std::int64_t n = 0; n <= 400; ++n)
        for (int again = 0; again < 2; ++again) {  // the same counts twice: shown once
            const auto s = t.tick(n, n, n, true);
            if (s.found) shownFound.push_back(n);
            if (s.folders) shownFolders.push_back(n);
            if (s.text) shownText.push_back(n);
        }
    EXPECT_EQ(shownFound.size(), 51u + 50u + 10u);  // 0..50, then every 5th to 300, every 10th to 400
    EXPECT_EQ(shownFound.back(), 400);
    EXPECT_EQ(t.lastFound(), 400);
    for (std::int64_t v : shownFolders) EXPECT_TRUE(tickShowsFolders(v)) << v;
    EXPECT_EQ(shownText, shownFound);  // the same steps up to 1000
    ProgressThinner noText;
    EXPECT_FALSE(noText.tick(1, 1, 1, false).text);
}

TEST(ProgressThinner, RefreshShowsTheFirstHitsOfAnEmptyWindow) {
    struct Step {
        std::int64_t found, folders;
        bool windowShowsZero;
        bool foundShown, foldersShown;
    };
    const std::vector<Step> steps = {
        {-1, -1, true, false, false},  // nothing new yet
        {57, 57, true, true, false},   // 57 is no step, but the window shows 0
        {58, 58, false, false, false},
        {60, 60, false, true, true},
        {60, 60, false, false, false},  // unchanged
        {1061, 1061, false, false, false},
        {1100, 1101, false, true, true},
    };
    ProgressThinner t;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.found);
        const auto shown = t.refresh(s.found, s.folders, s.windowShowsZero);
        EXPECT_EQ(shown.found, s.foundShown);
        EXPECT_EQ(shown.folders, s.foldersShown);
    }
    EXPECT_EQ(t.lastFound(), 1100);
}

}  // namespace
}  // namespace pgr
