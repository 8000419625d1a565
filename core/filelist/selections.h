#pragma once
// The commands that select many rows of a found-files list at once: all but
// the newest or oldest file of each duplicate group, all files in (or not in)
// the current row's folder, the inverse, and rows whose name and/or folder
// match wildcard patterns. Only files and archive entries are ever selected
// or toggled; folders, text lines and deleted entries are passed over.
#include <cstdint>
#include <functional>
#include <string>

#include "core/filelist/file_op_view.h"
#include "core/filelist/row_selection.h"

namespace pgr {

class TVLM;

// Lists with more rows than these show the small progress window.
inline constexpr std::int64_t kMiniProgressRows = 10000;
inline constexpr std::int64_t kMiniProgressGroupRows = 1000;
inline constexpr const char* kSelectingStatus = "Selecting entries...";

// What a selection loop reports to and asks of the front end: every 500th
// row the counter shows the selected count and the bar the percentage; stop
// is asked once per row (per group). The loops may run on any thread; the
// view and the stop routine must then be callable from it.
struct SelectionContext {
    FileOpView& view;
    std::function<bool()> stopRequested;
};

// Each returns the selected count at its end (also after a stop). A stop
// keeps what was selected so far: the rows before it are done, the rest are
// untouched; the group selection stops only between groups.
std::int64_t invertSelection(TVLM& store, RowSelection& sel, SelectionContext& ctx);
std::int64_t selectByFolder(TVLM& store, RowSelection& sel, std::int64_t currentRow, bool inFolder, bool keep,
                            SelectionContext& ctx);
// Rows ordered by group (consecutive rows of one group number form a group).
std::int64_t selectGroupsExcept(TVLM& store, RowSelection& sel, bool newest, SelectionContext& ctx);

// Whole-text wildcard match, letter case ignored: "*" any run (also none),
// "?" exactly one character.
bool plainMaskMatch(std::string_view pattern, std::string_view text);

struct PatternSelection {
    std::string filePattern;    // matched against the name (an archive entry: the archive's)
    std::string folderPattern;  // matched exactly (letter case counts) against the folder, which ends with "/"
    bool keepSelections = true;
};
// The selections dialog's loop; the caller has checked that a pattern is given.
// Every 500th row (1000th for 10001 rows and more) the counter and bar are
// updated.
std::int64_t selectByPatterns(TVLM& store, RowSelection& sel, const PatternSelection& p, SelectionContext& ctx);

}  // namespace pgr
