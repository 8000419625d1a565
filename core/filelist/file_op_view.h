#pragma once
// What a running list operation shows: the status panel (the file at work),
// the percentage bar and its running count (deleted, copied, selected). The
// delete and copy dialogs, the small progress window and the command line
// implement it; tests record it. Main thread only.
#include <cstdint>
#include <string_view>

namespace pgr {

class FileOpView {
  public:
    virtual ~FileOpView() = default;
    virtual void setStatus(std::string_view text) = 0;
    // 0 clears the bar.
    virtual void setPercent(int percent) = 0;
    virtual void setCounter(std::int64_t n) = 0;
};

// Shows nothing (the command line's quiet runs).
class NullFileOpView : public FileOpView {
  public:
    void setStatus(std::string_view) override {}
    void setPercent(int) override {}
    void setCounter(std::int64_t) override {}
};

}  // namespace pgr
