#pragma once
// The layout of a treemap: a rectangle split into one rectangle per item,
// each with an area proportional to the item's size, kept as near to squares
// as the sizes allow (rows laid along the shorter side, a row closed when one
// more item would make its worst aspect ratio worse).
#include <cstdint>
#include <vector>

namespace pgr {

struct MapRect {
    double x = 0, y = 0, w = 0, h = 0;
    double area() const { return w * h; }
};

// One rectangle per size, in the order given; together they tile bounds
// exactly when every size is above 0. Sizes of 0 or less get an empty
// rectangle (at bounds' corner); so do all when no size is above 0. The
// sizes are best given largest first, which gives the squarest rectangles.
std::vector<MapRect> layoutTreemap(const std::vector<std::int64_t>& sizes, const MapRect& bounds);

}  // namespace pgr
