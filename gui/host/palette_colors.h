#pragma once
// Colours that follow the desktop's palette, so that a dark theme stays as
// readable as a light one. Colours a user picked (List Options) are kept;
// only the program's own defaults come from here.
#include <QColor>
#include <QPalette>

namespace pgr::gui {

// A palette whose base (the background of lists and fields) is dark.
bool paletteIsDark(const QPalette& palette);

struct ListColors {
    QColor group1, group2;  // the bands of alternate duplicate groups
    QColor deleted;         // rows whose file was deleted
    QColor foundLine;       // a found line of a text search
    QColor contextLine;     // the lines around it
};
ListColors listColors(const QPalette& palette);

// The contrast of two colours as the web's accessibility rules define it:
// from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace pgr::gui
