#pragma once
// Dates and times as the user writes them: the short date format and the time
// format of the user's locale. The formats are passed in, so that what a set
// file holds never depends on the machine's installed locales in tests.
//
// A format is a strftime-like pattern of the conversions %d %e %m %y %Y (dates)
// or %H %I %M %S %p (times), the combined forms %D %F %T %R %r, "%%" and plain
// characters. Other conversions are not supported; a pattern that uses one is
// replaced by the fallback (ISO "%Y-%m-%d", "%H:%M:%S").
#include <optional>
#include <string>
#include <string_view>

namespace pgr {

struct DateTimeFormats {
    std::string shortDate = "%Y-%m-%d";
    std::string time = "%H:%M:%S";
    std::string am = "AM";  // %p texts
    std::string pm = "PM";
};

// The formats of the user's LC_TIME locale (D_FMT, T_FMT, AM_STR, PM_STR);
// unsupported patterns give the fallback.
DateTimeFormats userDateTimeFormats();

// Whether a pattern uses only supported conversions.
bool supportedDatePattern(std::string_view pattern);

// The date part of a day count in the short date format.
std::string formatDateText(double dayCount, const DateTimeFormats& f);
// The time of day of a day count in the time format.
std::string formatTimeText(double dayCount, const DateTimeFormats& f);
// The date part of a day count as day, month and four-digit year, in this
// order whatever the order of the short date format, separated by that
// format's separator ("/" when it has none): 03/01/2027, 03.01.2027.
std::string formatDayMonthYear(double dayCount, const DateTimeFormats& f);

// Reads a date written in the short date format: the whole day count, or
// nothing when the text does not have the format or names no real date. Two-
// digit years are taken within 50 years of pivotYear (the current year when 0).
std::optional<double> parseDateText(std::string_view text, const DateTimeFormats& f, int pivotYear = 0);
// Reads a time written in the time format (seconds may be left out): the
// fraction of a day, or nothing when the text is not a time of day.
std::optional<double> parseTimeText(std::string_view text, const DateTimeFormats& f);

}  // namespace pgr
