/*
 * Writes day counts as date and time texts and reads such texts back, with the same pattern
 * driving both directions. A pattern is first expanded to simple conversions and replaced by a
 * fallback if it has others; render then walks it to produce text, while match walks it to fill a
 * Parsed. Matching checks only the form, so the two parse functions check the ranges afterwards
 * and compute the result. The locale is read in userDateTimeFormats alone; the other functions
 * work from the formats they are given.
 */
#include "core/config/date_text.h"

#include <langinfo.h>

#include <cmath>
#include <cstdio>

#include "core/platform/datetime.h"

namespace pgr {

namespace {

// The fallbacks are used without a further check, so they must contain only simple, supported
// conversions.
constexpr const char* kFallbackDate = "%Y-%m-%d";
constexpr const char* kFallbackTime = "%H:%M:%S";

// The combined conversions spelt out, so the rest sees only simple ones.
std::string expandPattern(std::string_view p) {
    std::string out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%' || i + 1 >= p.size()) {
            out += p[i];
            continue;
        }
        char c = p[++i];
        switch (c) {
            case 'D':
                out += "%m/%d/%y";
                break;
            case 'F':
                out += "%Y-%m-%d";
                break;
            case 'T':
                out += "%H:%M:%S";
                break;
            case 'R':
                out += "%H:%M";
                break;
            case 'r':
                out += "%I:%M:%S %p";
                break;
            default:
                // Copying both characters keeps "%%" together: "%%D" stays a literal percent sign
                // and a D instead of being expanded as "%D".
                out += '%';
                out += c;
        }
    }
    return out;
}

bool isConversion(char c) {
    // These are the conversions left after expansion. A new one must be added here, in render and
    // in match alike.
    return std::string_view("deymYHIMSp%").find(c) != std::string_view::npos;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::string_view word) {
    // An empty word never matches; otherwise an empty am text would make any input count as
    // morning.
    if (word.empty() || text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(word[i])) return false;
    return true;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string twoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string render(const std::string& pattern, const LocalDateTime& t, const DateTimeFormats& f) {
    std::string out;
    char buf[16];
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
            case 'd':
                out += twoDigits(t.day);
                break;
            case 'e':
                std::snprintf(buf, sizeof buf, "%2d", t.day);
                out += buf;
                break;
            case 'm':
                out += twoDigits(t.month);
                break;
            case 'y':
                out += twoDigits(t.year % 100);
                break;
            case 'Y':
                std::snprintf(buf, sizeof buf, "%04d", t.year);
                out += buf;
                break;
            case 'H':
                out += twoDigits(t.hour);
                break;
            case 'I':
                // The 12-hour clock has no 0: hours 0 and 12 both give 12, and 13 gives 01.
                out += twoDigits(t.hour % 12 == 0 ? 12 : t.hour % 12);
                break;
            case 'M':
                out += twoDigits(t.minute);
                break;
            case 'S':
                out += twoDigits(t.second);
                break;
            case 'p':
                out += t.hour < 12 ? f.am : f.pm;
                break;
            default:
                out += '%';
        }
    }
    return out;
}

std::string datePatternOf(const DateTimeFormats& f) {
    // An empty pattern counts as unsupported too. The check expands p again, which leaves an
    // expanded pattern unchanged.
    std::string p = expandPattern(f.shortDate);
    return supportedDatePattern(p) ? p : kFallbackDate;
}

std::string timePatternOf(const DateTimeFormats& f) {
    std::string p = expandPattern(f.time);
    return supportedDatePattern(p) ? p : kFallbackTime;
}

struct Parsed {
    // -1 means the text did not give the part. Two-digit years and 12-hour hours are kept apart
    // because they need a century or am/pm before they can be used.
    int year = -1, shortYear = -1, month = -1, day = -1;
    int hour = -1, hour12 = -1, minute = -1, second = -1;
    int ampm = -1;  // 0 am, 1 pm
};

// Takes at most maxDigits digits and leaves the rest, so "20270103" splits into 2027, 01 and 03
// under "%Y%m%d". Fewer digits are accepted; with none, s and out stay untouched. The callers'
// limit of four digits rules out overflow.
bool readNumber(std::string_view& s, std::size_t maxDigits, int& out) {
    std::size_t n = 0;
    int v = 0;
    while (n < s.size() && n < maxDigits && s[n] >= '0' && s[n] <= '9') v = v * 10 + (s[n++] - '0');
    if (n == 0) return false;
    s.remove_prefix(n);
    out = v;
    return true;
}

// Matches text against the pattern; `secondsOptional` lets a time end before
// its seconds.
bool match(std::string_view text, const std::string& pattern, const DateTimeFormats& f, Parsed& p,
           bool secondsOptional) {
    std::string_view s = trimBlanks(text);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // With "%H:%M:%S", the text "14:05" runs out when ":%S" is left, which is accepted. If
        // "%p" is left as well, the walk goes on and fails there.
        if (s.empty() && secondsOptional && p.minute >= 0) {
            // Only separators and the seconds may be left.
            std::string_view rest = std::string_view(pattern).substr(i);
            bool onlySeconds = true;
            for (std::size_t k = 0; k < rest.size(); ++k) {
                if (rest[k] == '%' && k + 1 < rest.size()) {
                    if (rest[k + 1] != 'S') onlySeconds = false;
                    ++k;
                }
            }
            if (onlySeconds) return true;
        }
        char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            // A blank in the pattern stands for any run of blanks, even none, so "9:05PM" fits
            // "%I:%M %p".
            if (c == ' ') {
                s = trimBlanks(s);
                continue;
            }
            if (s.empty() || s.front() != c) return false;
            s.remove_prefix(1);
            continue;
        }
        switch (pattern[++i]) {
            case '%':
                if (s.empty() || s.front() != '%') return false;
                s.remove_prefix(1);
                break;
            // render pads a one-digit day with a blank, which has to be skipped before the number.
            case 'e':
                while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
                [[fallthrough]];
            case 'd':
                if (!readNumber(s, 2, p.day)) return false;
                break;
            case 'm':
                if (!readNumber(s, 2, p.month)) return false;
                break;
            case 'y':
                if (!readNumber(s, 2, p.shortYear)) return false;
                break;
            case 'Y':
                // The year is taken literally: "27" under %Y is the year 27, with no century
                // added.
                if (!readNumber(s, 4, p.year)) return false;
                break;
            case 'H':
                if (!readNumber(s, 2, p.hour)) return false;
                break;
            case 'I':
                if (!readNumber(s, 2, p.hour12)) return false;
                break;
            case 'M':
                if (!readNumber(s, 2, p.minute)) return false;
                break;
            case 'S':
                if (!readNumber(s, 2, p.second)) return false;
                break;
            case 'p':
                if (startsWithNoCase(s, f.am)) {
                    p.ampm = 0;
                    s.remove_prefix(f.am.size());
                } else if (startsWithNoCase(s, f.pm)) {
                    p.ampm = 1;
                    s.remove_prefix(f.pm.size());
                } else {
                    return false;
                }
                break;
            default:
                return false;
        }
    }
    // Leftover text is a mismatch: "03/01/2027" under "%m/%d/%y" reads 20 as the year and fails on
    // the remaining "27".
    return trimBlanks(s).empty();
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool supportedDatePattern(std::string_view pattern) {
    std::string p = expandPattern(pattern);
    if (p.empty()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') continue;
        if (i + 1 >= p.size() || !isConversion(p[i + 1])) return false;
        ++i;
    }
    return true;
}

DateTimeFormats userDateTimeFormats() {
    DateTimeFormats f;
    // nl_langinfo reports the locale set through setlocale; a program that has set none gets the
    // "C" locale's formats.
    const char* d = nl_langinfo(D_FMT);
    const char* t = nl_langinfo(T_FMT);
    if (d && supportedDatePattern(d)) f.shortDate = d;
    if (t && supportedDatePattern(t)) f.time = t;
    const char* am = nl_langinfo(AM_STR);
    const char* pm = nl_langinfo(PM_STR);
    // Locales without am/pm texts give empty strings; the defaults then stay, so that %p can still
    // be written and read.
    if (am && *am) f.am = am;
    if (pm && *pm) f.pm = pm;
    return f;
}

std::string formatDateText(double dayCount, const DateTimeFormats& f) {
    return render(datePatternOf(f), splitDayCount(dayCount), f);
}

std::string formatTimeText(double dayCount, const DateTimeFormats& f) {
    return render(timePatternOf(f), splitDayCount(dayCount), f);
}

std::string formatDayMonthYear(double dayCount, const DateTimeFormats& f) {
    // The separator: the plain characters after the short date's first conversion.
    const std::string p = datePatternOf(f);
    std::string sep;
    const std::size_t first = p.find('%');
    // Starts behind the two characters of the first conversion: "%d. %m. %Y" yields ". ", while
    // "%Y%m%d" yields nothing and gets the slash below.
    for (std::size_t i = first == std::string::npos ? p.size() : first + 2; i < p.size() && p[i] != '%'; ++i)
        sep += p[i];
    if (sep.empty()) sep = "/";
    std::string escaped;
    for (char c : sep) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return render("%d" + escaped + "%m" + escaped + "%Y", splitDayCount(dayCount), f);
}

std::optional<double> parseDateText(std::string_view text, const DateTimeFormats& f, int pivotYear) {
    Parsed p;
    if (!match(text, datePatternOf(f), f, p, false)) return std::nullopt;
    int year = p.year;
    if (year < 0 && p.shortYear >= 0) {
        if (pivotYear <= 0) pivotYear = splitDayCount(nowDayCount()).year;
        // The century that puts the year nearest the pivot, at most 50 years back.
        year = (pivotYear - 50) / 100 * 100 + p.shortYear;
        // For pivot 2027 the base century is 1900: 80 gives 1980 and stays, 27 gives 1927, which
        // is before 1977, and becomes 2027. The window is thus 1977 to 2076.
        if (year < pivotYear - 50) year += 100;
    }
    // Parts still at -1 fail here too. The month must be checked before daysInMonth, which uses it
    // as an array index.
    if (year < 1 || year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > daysInMonth(year, p.month))
        return std::nullopt;
    return makeDayCount(year, p.month, p.day);
}

std::optional<double> parseTimeText(std::string_view text, const DateTimeFormats& f) {
    Parsed p;
    if (!match(text, timePatternOf(f), f, p, true)) return std::nullopt;
    int hour = p.hour;
    if (p.hour12 >= 0) {
        if (p.hour12 < 1 || p.hour12 > 12) return std::nullopt;
        // The remainder turns 12 into 0 before the half day is added: 12 AM is 0, 12 PM is 12 and
        // 3 PM is 15. Without an am/pm text the hour counts as morning.
        hour = p.hour12 % 12 + (p.ampm == 1 ? 12 : 0);
    } else if (p.ampm == 1 && hour >= 0 && hour < 12) {
        // A 24-hour pattern may carry %p as well; 3 PM becomes 15, while 15 PM stays 15.
        hour += 12;
    }
    int second = p.second < 0 ? 0 : p.second;
    // Rejects a time without an hour or minute, and also 24:00 and a leap second's 60.
    if (hour < 0 || hour > 23 || p.minute < 0 || p.minute > 59 || second > 59) return std::nullopt;
    // 18:00 is 64800 seconds, which gives 0.75.
    return (hour * 3600.0 + p.minute * 60.0 + second) / 86400.0;
}

}  // namespace pgr
