// The treemap's rectangles tile their parent with areas proportional to the
// sizes, never overlap, and come out square where the sizes allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/disks/treemap_layout.h"

namespace pgr {
namespace {

// Gives the area two rectangles share, from the nearer of the far edges minus the farther of the
// near edges. Both differences must be positive: for rectangles apart in x and y, two negative
// ones would multiply to a false area. Rectangles that only touch give 0.
double overlap(const MapRect& a, const MapRect& b) {
    const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

TEST(TreemapLayout, TilesTheParentInProportion) {
    struct Case {
        std::string name;
        std::vector<std::int64_t> sizes;
        MapRect bounds;
    } cases[] = {
        {"one", {42}, {10, 20, 300, 200}},
        {"equal", {5, 5, 5, 5}, {0, 0, 100, 100}},
        {"falling", {600, 300, 100, 50, 25, 10, 5, 1}, {0, 0, 640, 480}},
        {"tall", {9, 7, 3, 3, 1}, {5, 5, 40, 900}},
        {"one huge many tiny", {1'000'000'000'000, 1, 1, 1, 1, 1}, {0, 0, 800, 600}},
        {"with zeros", {50, 0, 30, -4, 20}, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rects = layoutTreemap(c.sizes, c.bounds);
        ASSERT_EQ(rects.size(), c.sizes.size());
        double total = 0, covered = 0;
        // Only positive sizes share the parent. In "with zeros" the total is 50 + 30 + 20 = 100,
        // so the area of 5000 splits into 2500, 1500 and 1000.
        for (auto s : c.sizes) total += s > 0 ? static_cast<double>(s) : 0;
        // The tolerance grows with the parent's area: 0.48 for 800 x 600. A size of 1 beside the
        // huge one is due about 4.8e-7, so for such items the bounds checks say more than the area
        // check.
        const double eps = 1e-6 * c.bounds.area();
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const MapRect& r = rects[i];
            covered += r.area();
            // An item without a size keeps its index in the result but takes no area; where it
            // lies is left open.
            if (c.sizes[i] <= 0) {
                EXPECT_EQ(r.area(), 0) << i;
                continue;
            }
            EXPECT_GE(r.x, c.bounds.x - 1e-9) << i;
            EXPECT_GE(r.y, c.bounds.y - 1e-9) << i;
            EXPECT_LE(r.x + r.w, c.bounds.x + c.bounds.w + 1e-9) << i;
            EXPECT_LE(r.y + r.h, c.bounds.y + c.bounds.h + 1e-9) << i;
            EXPECT_NEAR(r.area(), c.bounds.area() * static_cast<double>(c.sizes[i]) / total, eps) << i;
            for (std::size_t j = 0; j < i; ++j) EXPECT_LE(overlap(r, rects[j]), eps) << i << " " << j;
        }
        EXPECT_NEAR(covered, c.bounds.area(), eps);
    }
}

TEST(TreemapLayout, EqualSizesInASquareAreSquares) {
    // Four strips of 25 x 100 would have the right areas too, so the sides are checked here.
    for (const MapRect& r : layoutTreemap({1, 1, 1, 1}, {0, 0, 100, 100})) {
        EXPECT_NEAR(r.w, 50, 1e-9);
        EXPECT_NEAR(r.h, 50, 1e-9);
    }
}

TEST(TreemapLayout, NothingToShow) {
    for (const auto& sizes : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{0, 0}}) {
        const auto rects = layoutTreemap(sizes, {0, 0, 100, 100});
        ASSERT_EQ(rects.size(), sizes.size());
        for (const MapRect& r : rects) EXPECT_EQ(r.area(), 0);
    }
    for (const MapRect& r : layoutTreemap({3, 4}, {0, 0, 0, 100})) EXPECT_EQ(r.area(), 0);
}

}  // namespace
}  // namespace pgr
