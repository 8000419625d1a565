/*
 * Turns a list of sizes into rectangles filling the bounds. Sizes above 0 are scaled to areas,
 * then taken greedily in the given order into rows; each finished row is cut off the free space,
 * and the next is planned in what remains. Results go back by input index, so callers can match
 * them to their sizes.
 */
#include "core/disks/treemap_layout.h"

#include <algorithm>
#include <limits>

namespace pgr {

namespace {

// The worst aspect ratio of a row of areas laid along a side of length side.
double worstRatio(double sum, double smallest, double largest, double side) {
    if (sum <= 0 || smallest <= 0) return std::numeric_limits<double>::infinity();
    const double s2 = side * side, sum2 = sum * sum;
    // In a row sum / side thick, an item of area a is a * side / sum long, so only the largest or
    // smallest can be worst. Side 4 with areas 6 and 6 gives max(0.67, 1.5) = 1.5.
    return std::max(s2 * largest / sum2, sum2 / (s2 * smallest));
}

}  // namespace

std::vector<MapRect> layoutTreemap(const std::vector<std::int64_t>& sizes, const MapRect& bounds) {
    std::vector<MapRect> out(sizes.size(), MapRect{bounds.x, bounds.y, 0, 0});
    double total = 0;
    std::vector<std::size_t> items;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] > 0) {
            total += static_cast<double>(sizes[i]);
            items.push_back(i);
        }
    if (items.empty() || bounds.w <= 0 || bounds.h <= 0) return out;
    // Areas in the bounds' units, so the rows fill it exactly.
    const double scale = bounds.w * bounds.h / total;
    MapRect free = bounds;
    std::size_t next = 0;
    while (next < items.size()) {
        const double side = std::min(free.w, free.h);
        std::size_t end = next;
        double sum = 0, smallest = 0, largest = 0, ratio = std::numeric_limits<double>::infinity();
        while (end < items.size()) {
            const double a = static_cast<double>(sizes[items[end]]) * scale;
            const double nsum = sum + a;
            const double nsmall = end == next ? a : std::min(smallest, a);
            const double nlarge = std::max(largest, a);
            const double nratio = worstRatio(nsum, nsmall, nlarge, side);
            // A row's first item is always accepted, so every pass advances. In 6 by 4 bounds,
            // areas 6, 6, 4 give ratios 2.67, 1.5, 4: the third is left for the next row.
            if (end > next && nratio > ratio) break;
            sum = nsum, smallest = nsmall, largest = nlarge, ratio = nratio;
            ++end;
        }
        // The last row takes what is left, so rounding leaves no gap.
        const bool last = end == items.size();
        const bool wide = free.w >= free.h;  // the row stands along the shorter side
        if (wide) {
            const double rowW = last ? free.w : sum / free.h;
            double y = free.y;
            for (std::size_t k = next; k < end; ++k) {
                const double a = static_cast<double>(sizes[items[k]]) * scale;
                // The row's last item takes the rest of the side, so rounding in the earlier
                // heights cannot leave a gap.
                const double h = k + 1 == end ? free.y + free.h - y : a / rowW;
                out[items[k]] = MapRect{free.x, y, rowW, h};
                y += h;
            }
            free.x += rowW;
            free.w -= rowW;
        } else {
            // Mirrors the branch above, with the row running left to right and cut off the top.
            const double rowH = last ? free.h : sum / free.w;
            double x = free.x;
            for (std::size_t k = next; k < end; ++k) {
                const double a = static_cast<double>(sizes[items[k]]) * scale;
                const double w = k + 1 == end ? free.x + free.w - x : a / rowH;
                out[items[k]] = MapRect{x, free.y, w, rowH};
                x += w;
            }
            free.y += rowH;
            free.h -= rowH;
        }
        next = end;
    }
    return out;
}

}  // namespace pgr
