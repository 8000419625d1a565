/*
 * Feeds the grid from a result list that it neither owns nor copies. Texts, row colours and
 * selectability start from cachedRow, which keeps four pages of records and reads a missing one
 * from the list on demand. Whoever changes the records calls recordsChanged afterwards, or the
 * cached pages go on showing the old ones. While another thread works on the list, setFrozen holds
 * the row count and bars reads, so the view can repaint from what is cached. Group colours and the
 * short-size setting are taken from the program's list options when they are used, not kept here.
 */
#include "gui/filelist/found_files_model.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <QGuiApplication>

#include "core/platform/datetime.h"
#include "core/store/vlm.h"
#include "core/text/text_scan.h"
#include "gui/host/palette_colors.h"

namespace pgr::gui {

QColor colorFromWin(std::int32_t c) {
    // Red is the lowest byte: 0x000080FF gives red 255, green 128 and blue 0. The top byte is
    // dropped.
    const auto u = static_cast<std::uint32_t>(c);
    return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                  static_cast<int>((u >> 16) & 0xFF));
}

// The inverse of colorFromWin for opaque colours; alpha has no place in the value and is lost.
std::int32_t winFromColor(const QColor& c) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(c.red()) |
                                     (static_cast<std::uint32_t>(c.green()) << 8) |
                                     (static_cast<std::uint32_t>(c.blue()) << 16));
}

QString localeDateText(double dayCount, const QLocale& locale) {
    // NaN is neither below nor above a bound, so without the isfinite test it would reach
    // splitDayCount.
    if (!std::isfinite(dayCount) || dayCount < -693593.0 || dayCount > 2958466.0) return {};
    const LocalDateTime t = splitDayCount(dayCount);
    const QDate date(t.year, t.month, t.day);
    const QTime time(t.hour, t.minute, t.second);
    if (!date.isValid() || !time.isValid()) return {};
    QString text = locale.toString(date, QLocale::ShortFormat);
    if (t.hour == 0 && t.minute == 0 && t.second == 0) return text;
    // The long time without its time-zone name: file times are local anyway.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // "HH:mm:ss t" becomes "HH:mm:ss" with a space at its end, which trimmed() takes off; a "t"
    // between two parts leaves a double space, which is made single.
    timeFormat.remove(QLatin1Char('t')).replace(QLatin1String("  "), QLatin1String(" "));
    return text + QLatin1Char(' ') + locale.toString(time, timeFormat.trimmed());
}

FoundFilesModel::FoundFilesModel(const TListOptions& listOptions, QObject* parent)
    : QAbstractTableModel(parent), listOptions_(listOptions), locale_(QLocale::system()) {
    rebuildFormat();
}

void FoundFilesModel::setList(TVLM* list, FuncKind kind) {
    beginResetModel();
    list_ = list;
    kind_ = kind;
    // A fresh Page starts at -1, which is no page's first row, so nothing of the old list can be
    // found again. This belongs inside the reset, before the view asks for the new rows.
    for (auto& p : pages_) p = Page{};
    pagesRead_ = 0;
    unselectableRead_ = false;
    endResetModel();
}

void FoundFilesModel::setSeparators(const NumberSeparators& seps) {
    seps_ = seps;
    rebuildFormat();
    recordsChanged();
}

void FoundFilesModel::setLocale(const QLocale& locale) {
    locale_ = locale;
    rebuildFormat();
    recordsChanged();
}

void FoundFilesModel::rebuildFormat() {
    format_.seps = seps_;
    format_.shortSizes = listOptions_.shortSizes != 0;
    const QLocale loc = locale_;
    // The locale is captured by value, so a copy of the format handed out by textFormat keeps
    // working after the model changes its locale or is gone.
    format_.dateText = [loc](double d) { return localeDateText(d, loc).toStdString(); };
}

ListTextFormat FoundFilesModel::textFormat() const {
    ListTextFormat f = format_;
    // The options can change without format_ being rebuilt, so the size setting is taken again
    // here.
    f.shortSizes = listOptions_.shortSizes != 0;
    return f;
}

void FoundFilesModel::recordsChanged() {
    for (auto& p : pages_) p = Page{};
    unselectableRead_ = false;
    // An empty table has no valid corner cells to report. Only new contents are announced, not a
    // new number of rows; that takes the reset in setList.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Finds the page holding the row, or reads it over the page unused for longest. Row 300 belongs to
// the page starting at 256 and is entry 44 in it. The pointer lasts only until another page is
// read or the cache is emptied; rowRecord gives a copy for longer use.
const ListRow* FoundFilesModel::cachedRow(int row) const {
    if (list_ == nullptr || row < 0 || row >= rowCount()) return nullptr;
    const std::int64_t first = (row / kPageRows) * std::int64_t{kPageRows};
    Page* hit = nullptr;
    for (auto& p : pages_)
        if (p.first == first) hit = &p;
    // Another thread may be moving the records now, so a row that is not cached stays empty
    // instead of being read.
    if (hit == nullptr && frozen_) return nullptr;
    if (hit == nullptr) {
        // Empty pages have used 0 and the clock's first value is 1, so they are filled before a
        // page in use is replaced.
        hit = &*std::min_element(pages_.begin(), pages_.end(),
                                 [](const Page& a, const Page& b) { return a.used < b.used; });
        // The last page may be short: with 300 rows, the page at 256 gets 44.
        const std::int64_t n = std::min<std::int64_t>(kPageRows, list_->getCount() - first);
        hit->first = first;
        hit->rows.assign(static_cast<std::size_t>(n), ListRow{});
        for (std::int64_t i = 0; i < n; ++i) {
            // An unreadable record shows as an empty row rather than stale texts.
            if (!readListRow(*list_, first + i, hit->rows[static_cast<std::size_t>(i)]))
                hit->rows[static_cast<std::size_t>(i)].rec = blankFoundRec();
        }
        ++pagesRead_;
    }
    hit->used = ++useClock_;
    const auto at = static_cast<std::size_t>(row - first);
    // A page read while the list was shorter has no entry for rows added since.
    return at < hit->rows.size() ? &hit->rows[at] : nullptr;
}

bool FoundFilesModel::rowRecord(int row, ListRow& out) const {
    const ListRow* r = cachedRow(row);
    if (r == nullptr) return false;
    out = *r;
    return true;
}

QColor FoundFilesModel::rowColor(const ListRow& row) const {
    // The program's default colours follow the palette; a user's own are kept.
    const ListColors themed = listColors(QGuiApplication::palette());
    // Tested before the kind, so deleted entries are marked in lists without groups too.
    if (row.rec.entryKind == kEntryDeleted) return themed.deleted;
    if (kind_ != FuncKind::Same) return {};
    // Neighbouring group numbers alternate: group 4 takes the first colour, group 5 the second.
    const bool first = row.rec.groupNo % 2 == 0;
    const std::int32_t c = first ? listOptions_.grpColor1 : listOptions_.grpColor2;
    if (c == (first ? kDefaultGrpColor1 : kDefaultGrpColor2)) return first ? themed.group1 : themed.group2;
    return colorFromWin(c);
}

QColor FoundFilesModel::lineColor(const ListRow& row) const {
    const std::int32_t c = row.rec.lineColor;
    if (c == kFoundLineColor || c == kContextLineColor) {
        const ListColors themed = listColors(QGuiApplication::palette());
        return c == kFoundLineColor ? themed.foundLine : themed.contextLine;
    }
    return colorFromWin(c);
}

bool FoundFilesModel::canSelectRow(int row) const {
    const ListRow* r = cachedRow(row);
    // A row out of range, or not cached while frozen, counts as not selectable.
    if (r == nullptr) return false;
    const auto k = r->rec.entryKind;
    return k == kEntryFile || k == kEntryFolder || k == kEntryArchive;
}

const std::vector<int>& FoundFilesModel::unselectableRows() const {
    if (unselectableRead_ || frozen_ || list_ == nullptr) return unselectable_;
    unselectable_.clear();
    const int rows = rowCount();
    const std::size_t recSize = list_->recSize();
    constexpr int kChunk = 4096;
    // These reads go around the page cache, so the rows on screen stay cached. Records lie
    // recSize() bytes apart, and only the kind byte of each is looked at.
    std::vector<unsigned char> buf(static_cast<std::size_t>(kChunk) * recSize);
    for (int first = 0; first < rows; first += kChunk) {
        const int n = std::min(kChunk, rows - first);
        if (!list_->readItems(first, n, buf.data())) {
            // Row by row, as the rows are painted (an unreadable one is empty).
            for (int r = first; r < first + n; ++r)
                if (!canSelectRow(r)) unselectable_.push_back(r);
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const std::uint8_t k = buf[static_cast<std::size_t>(i) * recSize + offsetof(TFoundFileRec, entryKind)];
            if (k != kEntryFile && k != kEntryFolder && k != kEntryArchive) unselectable_.push_back(first + i);
        }
    }
    unselectableRead_ = true;
    return unselectable_;
}

bool FoundFilesModel::isTextLine(int row) const {
    const ListRow* r = cachedRow(row);
    return r != nullptr && kind_ == FuncKind::Text && r->isTextLine();
}

void FoundFilesModel::setFrozen(bool frozen) {
    // Taken before frozen_ changes: the first freeze asks the list for its count, a second one
    // keeps the count already held. The call must come before the other thread starts on the list.
    if (frozen) frozenRows_ = rowCount();
    frozen_ = frozen;
}

int FoundFilesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || list_ == nullptr) return 0;
    if (frozen_) return frozenRows_;
    // The list counts in 64 bits but Qt's rows are int, so rows past the int limit are not shown.
    return static_cast<int>(std::min<std::int64_t>(list_->getCount(), std::numeric_limits<int>::max()));
}

int FoundFilesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kListColumns;
}

QVariant FoundFilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto column = ListColumn(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const ListRow* r = cachedRow(index.row());
            if (r == nullptr || column < ListColumn::Name) return {};
            // A text line stands whole in the Name column; the page stretches that cell over the
            // columns to its right.
            if (kind_ == FuncKind::Text && r->isTextLine())
                return column == ListColumn::Name
                           ? QString::fromUtf8(r->line.data(), static_cast<qsizetype>(r->line.size()))
                           : QString();
            std::string s;
            switch (column) {
                case ListColumn::Hidden0:
                case ListColumn::Hidden1:
                case ListColumn::Name:
                    s = nameText(r->rec);
                    break;
                case ListColumn::Folder:
                    s = folderText(r->rec);
                    break;
                case ListColumn::Size:
                    // Same reason as in textFormat: the option may have changed since format_ was
                    // built.
                    format_.shortSizes = listOptions_.shortSizes != 0;
                    s = sizeText(r->rec.size, format_);
                    break;
                case ListColumn::Date:
                    s = dateText(r->rec.modified, format_);
                    break;
                case ListColumn::Attributes:
                    s = attrText(r->rec.attributes);
                    break;
            }
            if (column == ListColumn::Attributes && role == Qt::ToolTipRole) {
                const std::string meaning = attrMeaning(r->rec.attributes);
                if (!meaning.empty()) s += "\n" + meaning;
            }
            return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        }
        case Qt::TextAlignmentRole:
            if (column == ListColumn::Size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            // Takes in Date and the columns after it; headerData repeats these rules so that
            // captions line up with their cells.
            if (column >= ListColumn::Date) return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::BackgroundRole: {
            const ListRow* r = cachedRow(index.row());
            if (r == nullptr) return {};
            const QColor c = rowColor(*r);
            // An invalid colour must become an empty value, so that the view paints its own
            // background.
            return c.isValid() ? QVariant(c) : QVariant();
        }
        case Qt::ForegroundRole: {
            const ListRow* r = cachedRow(index.row());
            if (r != nullptr && kind_ == FuncKind::Text && r->isTextLine()) return lineColor(*r);
            return {};
        }
        default:
            return {};
    }
}

QVariant FoundFilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kListColumns) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kListHeaders[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole) {
        if (ListColumn(section) == ListColumn::Size)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (ListColumn(section) >= ListColumn::Date)
            return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags FoundFilesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    // While frozen, rows outside the cached pages lose this flag until the model is thawed.
    if (canSelectRow(index.row())) f |= Qt::ItemIsSelectable;
    return f;
}

}  // namespace pgr::gui
