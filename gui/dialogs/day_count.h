#pragma once
// Day counts (whole days since 30 December 1899, the fraction the time of day)
// as the date and time pickers show them. Pure calendar arithmetic: the count
// is already local time.
#include <QDate>
#include <QTime>
#include <cmath>

namespace pgr::gui {

inline QDate dayCountEpoch() { return QDate(1899, 12, 30); }

inline QDate dayCountToDate(double dayCount) {
    if (!std::isfinite(dayCount)) return dayCountEpoch();
    return dayCountEpoch().addDays(static_cast<qint64>(std::floor(dayCount)));
}

inline QTime dayCountToTime(double dayCount) {
    if (!std::isfinite(dayCount)) return QTime(0, 0);
    const double frac = dayCount - std::floor(dayCount);
    const int ms = static_cast<int>(std::llround(frac * 86400000.0)) % 86400000;
    return QTime(0, 0).addMSecs(ms);
}

inline double dateToDayCount(const QDate& d) { return static_cast<double>(dayCountEpoch().daysTo(d)); }

inline double timeToDayFraction(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }

}  // namespace pgr::gui
