#pragma once
// Thins the counts a search shows, so a fast walk is never slowed by the
// progress window: a count is shown only at certain values, and never twice
// in a row. Two rules: the single run's tick (on the main thread, inside the
// walk) and the coordinator's refresh of a threaded run (every 50 ms).
#include <atomic>
#include <cstdint>

namespace pgr {

// The tick's rule: the found count n is shown when it is a multiple of its
// step (1 up to 50, 5 up to 300, 10 up to 1000, then 50), the folder count f
// when f mod step < 5 (steps 1, 5, 10), the text count t when it is a
// multiple of its step (1, 5, 10, then 20).
bool tickShowsFound(std::int64_t n);
bool tickShowsFolders(std::int64_t f);
bool tickShowsText(std::int64_t t);
// The refresh's rule: a sum is shown when sum mod step <= tolerance, with
// (step, tolerance) (1, 1) up to 50, (5, 1) up to 300, (10, 5) up to 1000,
// then (50, 10).
bool refreshShows(std::int64_t sum);

class ProgressThinner {
  public:
    struct Shown {
        bool found = false, folders = false, text = false;
        bool any() const { return found || folders || text; }
    };
    // The single run's tick; withText for the searches that count results
    // (duplicates, text lines).
    Shown tick(std::int64_t found, std::int64_t folders, std::int64_t text, bool withText);
    // The threaded refresh. A found sum is also shown while the window still
    // shows 0 found (windowShowsZero), so the first hits always appear.
    Shown refresh(std::int64_t found, std::int64_t folders, bool windowShowsZero);
    // The found count last shown, -1 before the first; any thread.
    std::int64_t lastFound() const { return lastFound_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::int64_t> lastFound_{-1};
    std::int64_t lastFolders_ = -1, lastText_ = -1;
};

}  // namespace pgr
