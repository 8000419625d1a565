/*
 * Decides which counts of a running search get shown. Fixed step rules judge a single value, and
 * tick and refresh combine them with the last value shown, which both share. That value moves only
 * when a count is reported as shown, so a skipped count stays due.
 */
#include "core/search/progress_thinner.h"

namespace pgr {

namespace {

std::int64_t foundStep(std::int64_t n) {
    return n <= 50 ? 1 : n <= 300 ? 5 : n <= 1000 ? 10 : 50;
}

}  // namespace

bool tickShowsFound(std::int64_t n) {
    return n % foundStep(n) == 0;
}

bool tickShowsFolders(std::int64_t f) {
    const std::int64_t step = f <= 50 ? 1 : f <= 300 ? 5 : 10;
    // Steps 1 and 5 let every count through, as the remainder is then below 5; thinning starts
    // above 300, where 304 is shown and 305 is not.
    return f % step < 5;
}

bool tickShowsText(std::int64_t t) {
    const std::int64_t step = t <= 50 ? 1 : t <= 300 ? 5 : t <= 1000 ? 10 : 20;
    return t % step == 0;
}

bool refreshShows(std::int64_t sum) {
    std::int64_t step = 50, tolerance = 10;
    if (sum <= 50) {
        step = 1;
        tolerance = 1;
    } else if (sum <= 300) {
        step = 5;
        tolerance = 1;
    } else if (sum <= 1000) {
        step = 10;
        tolerance = 5;
    }
    // The tolerance catches sums that jumped past a multiple since the last refresh: 1010 is shown
    // (remainder 10), 1011 is not.
    return sum % step <= tolerance;
}

ProgressThinner::Shown ProgressThinner::tick(std::int64_t found, std::int64_t folders, std::int64_t text,
                                             bool withText) {
    Shown s;
    if (found != lastFound() && tickShowsFound(found)) {
        lastFound_.store(found, std::memory_order_relaxed);
        s.found = true;
    }
    if (folders != lastFolders_ && tickShowsFolders(folders)) {
        lastFolders_ = folders;
        s.folders = true;
    }
    if (withText && text != lastText_ && tickShowsText(text)) {
        lastText_ = text;
        s.text = true;
    }
    return s;
}

ProgressThinner::Shown ProgressThinner::refresh(std::int64_t found, std::int64_t folders, bool windowShowsZero) {
    Shown s;
    // A sum of 57 fails the rule (57 mod 5 is 2) but still replaces a 0 in the window.
    if (found != lastFound() && (refreshShows(found) || windowShowsZero)) {
        lastFound_.store(found, std::memory_order_relaxed);
        s.found = true;
    }
    if (folders != lastFolders_ && refreshShows(folders)) {
        lastFolders_ = folders;
        s.folders = true;
    }
    return s;
}

}  // namespace pgr
