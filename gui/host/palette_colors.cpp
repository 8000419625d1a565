#include "gui/host/palette_colors.h"

#include <algorithm>
#include <cmath>

namespace pgr::gui {

bool paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Base).lightness() < 128;
}

ListColors listColors(const QPalette& palette) {
    if (paletteIsDark(palette))
        return {QColor(0x2F, 0x4A, 0x33), QColor(0x3B, 0x36, 0x2B), QColor(0x4A, 0x4A, 0x4A),
                QColor(0xFF, 0x8A, 0x80), QColor(0x8C, 0xB4, 0xFF)};
    // The light colours are the program's long-standing ones; the found line's
    // red is a shade darker than pure red, which is hard to read on white.
    return {QColor(0xC0, 0xDC, 0xC0), QColor(0xFF, 0xFB, 0xF0), QColor(0xC0, 0xC0, 0xC0),
            QColor(0xC0, 0x00, 0x00), QColor(0x00, 0x00, 0xFF)};
}

namespace {

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace pgr::gui
