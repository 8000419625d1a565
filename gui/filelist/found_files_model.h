#pragma once
// The found-files list as a table model over a result list. It holds no texts:
// each cell is made from its record when the view asks, and records are read
// from the list a page at a time for the rows being painted, so a list of
// millions of rows costs only the pages on screen.
#include <QAbstractTableModel>
#include <QColor>
#include <QLocale>

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/options.h"
#include "core/filelist/list_texts.h"
#include "core/base/request_records.h"

namespace pgr {
class TVLM;
}  // namespace pgr

namespace pgr::gui {

// A Windows colour value (0x00BBGGRR) as a Qt colour.
QColor colorFromWin(std::int32_t c);
std::int32_t winFromColor(const QColor& c);
// The "c" date text of the locale: short date, then the long time unless it is
// exactly midnight; empty when the day count is not a date.
QString localeDateText(double dayCount, const QLocale& locale);

class FoundFilesModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kPageRows = 128;

    // listOptions is the program's copy and must outlive the model.
    FoundFilesModel(const TListOptions& listOptions, QObject* parent = nullptr);

    // Shows list (not owned; null for none) of a function of the given kind.
    void setList(TVLM* list, FuncKind kind);
    TVLM* list() const { return list_; }
    FuncKind funcKind() const { return kind_; }
    bool hasList() const { return list_ != nullptr; }

    // Thousands and decimal separators, and the locale of the dates.
    void setSeparators(const NumberSeparators& seps);
    void setLocale(const QLocale& locale);
    // The texts as the list shows them now (for saving and printing too).
    ListTextFormat textFormat() const;
    // The records changed (sorted, renamed, deleted): forget the cached pages
    // and repaint.
    void recordsChanged();

    // Record of a row; false when it cannot be read.
    bool rowRecord(int row, ListRow& out) const;
    QColor rowColor(const ListRow& row) const;  // invalid: the view's own colour
    QColor lineColor(const ListRow& row) const;  // a text line's colour
    bool canSelectRow(int row) const;
    // The rows that cannot be selected (text lines, deleted entries), in row
    // order: read from the list in large reads, once after each change of
    // the records. While frozen: as last read.
    const std::vector<int>& unselectableRows() const;
    bool isTextLine(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // While frozen the model never reads the list (another thread sorts it):
    // the rows keep their count and the pages already read; others show empty.
    void setFrozen(bool frozen);
    bool frozen() const { return frozen_; }

    // Pages read from the list since the last setList (for the benchmark).
    std::int64_t pagesRead() const { return pagesRead_; }

  private:
    struct Page {
        std::int64_t first = -1;
        std::vector<ListRow> rows;
        std::uint64_t used = 0;
    };
    const ListRow* cachedRow(int row) const;
    void rebuildFormat();

    const TListOptions& listOptions_;
    TVLM* list_ = nullptr;
    FuncKind kind_ = FuncKind::Find;
    bool frozen_ = false;
    int frozenRows_ = 0;
    NumberSeparators seps_;
    QLocale locale_;
    mutable ListTextFormat format_;
    mutable std::array<Page, 4> pages_;
    mutable std::uint64_t useClock_ = 0;
    mutable std::int64_t pagesRead_ = 0;
    mutable std::vector<int> unselectable_;
    mutable bool unselectableRead_ = false;
};

}  // namespace pgr::gui
