#pragma once
// Which rows of a found-files list are selected, by record index. The core's
// list operations read and change it; a front end copies it from and back to
// its grid around each operation.
#include <cstdint>
#include <vector>

namespace pgr {

class RowSelection {
  public:
    explicit RowSelection(std::int64_t rows = 0) : sel_(static_cast<std::size_t>(rows), 0) {}

    std::int64_t rowCount() const { return static_cast<std::int64_t>(sel_.size()); }
    void resize(std::int64_t rows) { sel_.assign(static_cast<std::size_t>(rows), 0), count_ = 0; }
    bool isSelected(std::int64_t row) const {
        return row >= 0 && row < rowCount() && sel_[static_cast<std::size_t>(row)] != 0;
    }
    void setSelected(std::int64_t row, bool on) {
        if (row < 0 || row >= rowCount()) return;
        auto& s = sel_[static_cast<std::size_t>(row)];
        if ((s != 0) == on) return;
        s = on ? 1 : 0;
        count_ += on ? 1 : -1;
    }
    void clear() {
        std::fill(sel_.begin(), sel_.end(), 0);
        count_ = 0;
    }
    std::int64_t selectedCount() const { return count_; }
    // The selected rows in row order.
    std::vector<std::int64_t> selectedRows() const {
        std::vector<std::int64_t> rows;
        rows.reserve(static_cast<std::size_t>(count_));
        for (std::size_t i = 0; i < sel_.size(); ++i)
            if (sel_[i]) rows.push_back(static_cast<std::int64_t>(i));
        return rows;
    }

  private:
    std::vector<std::uint8_t> sel_;
    std::int64_t count_ = 0;
};

}  // namespace pgr
