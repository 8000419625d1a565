/*
 * Selects or toggles many rows of a found-files list by walking its records once and changing a
 * RowSelection by record index. Each command opens a Frame, which shows the status, passes on
 * progress and asks whether to stop. Rows are then read through readHead and filtered by
 * selectable before their state is changed. The pattern command compares names and folders with
 * matchFrom, which plainMaskMatch uses as well.
 */
#include "core/base/whole_names.h"
#include "core/filelist/selections.h"

#include <cstring>

#include "core/platform/text.h"
#include "core/base/found_file_rec.h"
#include "core/store/vlm.h"

namespace pgr {

namespace {

// Copies only the part common to all records, as those of a text search are longer. On false r
// still holds the row read before, so callers must pass over the row.
bool readHead(TVLM& store, std::int64_t i, TFoundFileRec& r) {
    const unsigned char* p = store.getItem(i);
    if (!p) return false;
    std::memcpy(&r, p, sizeof r);
    return true;
}

bool selectable(const TFoundFileRec& r) { return r.entryKind == kEntryFile || r.entryKind == kEntryArchive; }

std::string folderOf(const TFoundFileRec& r) {
    std::string f = foundFolder(r);
    // The added slash makes "/data" and "/data/" compare equal. An empty folder stays empty and
    // does not turn into the root.
    if (!f.empty() && f.back() != '/') f.push_back('/');
    return f;
}

// Ties the status text and the bar to a scope: the destructor resets both on every return, early
// ones included. It holds a reference, so the context must outlive it.
class Frame {
  public:
    explicit Frame(SelectionContext& ctx) : ctx_(ctx) { ctx_.view.setStatus(kSelectingStatus); }
    ~Frame() {
        ctx_.view.setPercent(0);
        ctx_.view.setStatus({});
    }
    // A context without a stop routine never stops.
    bool stop() const { return ctx_.stopRequested && ctx_.stopRequested(); }
    void report(std::int64_t row, std::int64_t rows, const RowSelection& sel) {
        ctx_.view.setCounter(sel.selectedCount());
        // Multiplying first keeps the fraction: row 500 of 1200 gives 41, while dividing first
        // would give 0. An empty list must not reach the division.
        ctx_.view.setPercent(rows > 0 ? static_cast<int>(row * 100 / rows) : 0);
    }

  private:
    SelectionContext& ctx_;
};

// Compares byte for byte with letter case counting; a caller that wants case ignored passes both
// texts in upper case.
bool matchFrom(std::string_view p, std::string_view t) {
    // Iterative match with one backtrack point per "*".
    std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
            ++pi, ++ti;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (star != std::string_view::npos) {
            // Lets the last star take one more byte and tries again behind it. With "*ab" and
            // "aab" the first try fails at the second a; mark becomes 1 and "ab" then matches to
            // the end.
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Pattern left over is a mismatch: "ab?" does not match "ab".
    return pi == p.size();
}

}  // namespace

bool plainMaskMatch(std::string_view pattern, std::string_view text) {
    return matchFrom(upperCase(pattern), upperCase(text));
}

std::int64_t invertSelection(TVLM& store, RowSelection& sel, SelectionContext& ctx) {
    Frame frame(ctx);
    const std::int64_t n = store.getCount();
    TFoundFileRec r;
    for (std::int64_t i = 0; i < n; ++i) {
        if (frame.stop()) break;
        if (i % 500 == 0) frame.report(i, n, sel);
        if (readHead(store, i, r) && selectable(r)) sel.setSelected(i, !sel.isSelected(i));
    }
    return sel.selectedCount();
}

std::int64_t selectByFolder(TVLM& store, RowSelection& sel, std::int64_t currentRow, bool inFolder, bool keep,
                            SelectionContext& ctx) {
    Frame frame(ctx);
    // Done before the early returns below, so without keep they leave nothing selected.
    if (!keep) sel.clear();
    const std::int64_t n = store.getCount();
    // A single row cannot lie outside its own folder.
    if (!inFolder && n <= 1) return sel.selectedCount();
    TFoundFileRec r;
    // The current row only supplies the folder, so it may be of any kind, a folder entry included.
    if (!readHead(store, currentRow, r)) return sel.selectedCount();
    const std::string reference = folderOf(r);
    // True for an empty folder as well as one of blanks only: there is nothing to compare with.
    if (reference.find_first_not_of(' ') == std::string::npos) return sel.selectedCount();
    for (std::int64_t i = 0; i < n; ++i) {
        if (frame.stop()) break;
        if (i % 500 == 0) frame.report(i, n, sel);
        if (!readHead(store, i, r) || !selectable(r)) continue;
        // Byte for byte: /data/Tmp/ and /data/tmp/ are two folders.
        const bool same = folderOf(r) == reference;
        // One test serves both commands: equal folders are selected when inFolder is set,
        // differing ones when it is not. Other rows keep their state.
        if (same == inFolder) sel.setSelected(i, true);
    }
    return sel.selectedCount();
}

// Selects each file as it is met, remembers the best one so far and deselects that one when the
// group ends. A group with a single selectable row therefore ends with none selected.
std::int64_t selectGroupsExcept(TVLM& store, RowSelection& sel, bool newest, SelectionContext& ctx) {
    Frame frame(ctx);
    sel.clear();
    const std::int64_t n = store.getCount();
    TFoundFileRec r;
    bool inGroup = false;
    std::int32_t group = 0;
    std::int64_t bestRow = -1;
    double bestTime = 0;
    auto endGroup = [&] {
        // bestRow is -1 before the first group and for a group without selectable rows.
        if (bestRow >= 0) sel.setSelected(bestRow, false);
        bestRow = -1;
    };
    for (std::int64_t i = 0; i < n; ++i) {
        if (!readHead(store, i, r)) continue;
        // inGroup is needed because the first group's number may equal the initial 0.
        if (!inGroup || r.groupNo != group) {
            endGroup();
            inGroup = true;
            group = r.groupNo;
            // Asked only after endGroup has released the kept file; a stop inside a group could
            // leave all its files selected.
            if (frame.stop()) {
                inGroup = false;
                break;
            }
            if (i % 500 == 0) frame.report(i, n, sel);
        }
        if (!selectable(r)) continue;
        sel.setSelected(i, true);
        // Strict comparison keeps the earliest row on equal times: with newest and times 10, 30,
        // 30 the second row stays unselected.
        if (bestRow < 0 || (newest ? r.modified > bestTime : r.modified < bestTime)) {
            bestRow = i;
            bestTime = r.modified;
        }
    }
    // No later row closes the last group. After a stop bestRow is already -1 and this does
    // nothing.
    endGroup();
    return sel.selectedCount();
}

std::int64_t selectByPatterns(TVLM& store, RowSelection& sel, const PatternSelection& p, SelectionContext& ctx) {
    Frame frame(ctx);
    if (!p.keepSelections) sel.clear();
    const bool useFile = !p.filePattern.empty(), useFolder = !p.folderPattern.empty();
    // A name pattern ignores letter case like every mask; the folder pattern
    // matches the folder exactly, since folders differing in case are two.
    const std::string filePat = upperCase(p.filePattern);
    const std::int64_t n = store.getCount();
    const std::int64_t every = n >= 10001 ? 1000 : 500;
    TFoundFileRec r;
    for (std::int64_t i = 0; i < n; ++i) {
        if (frame.stop()) break;
        if (i % every == 0) frame.report(i, n, sel);
        if (!readHead(store, i, r) || !selectable(r)) continue;
        const bool fileOk = !useFile || matchFrom(filePat, upperCase(foundName(r)));
        const bool folderOk = !useFolder || matchFrom(p.folderPattern, folderOf(r));
        if ((useFile || useFolder) && fileOk && folderOk) sel.setSelected(i, true);
    }
    return sel.selectedCount();
}

}  // namespace pgr
