#include "core/platform/datetime.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace pgr {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Day numbers (days since 30 December 1899) of 1 January 0001 and 31 December 9999.
constexpr std::int64_t kMinDay = -693593;
constexpr std::int64_t kMaxDay = 2958465;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1 January 1970 of a proleptic Gregorian date; month and day may be
// out of range and are carried into the year and month (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Carry the month first so that month 13 is January of the next year.
    std::int64_t carry = floorDiv(m - 1, 12);
    y += carry;
    m -= carry * 12;
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (d - 1);
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Days from 1 January 1970 to 30 December 1899.
const std::int64_t kEpochShift = daysFromCivil(1899, 12, 30);

// A day number and the seconds into that day as the stored double.
double toDayCount(std::int64_t day, double secondsOfDay) {
    if (day < kMinDay) return static_cast<double>(kMinDay);
    if (day > kMaxDay) return static_cast<double>(kMaxDay) + (kSecondsPerDay - 1) / double(kSecondsPerDay);
    double frac = secondsOfDay / kSecondsPerDay;
    return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

// The stored double as a day number and whole seconds into that day (rounded).
void fromDayCount(double v, std::int64_t& day, std::int64_t& seconds) {
    if (!std::isfinite(v)) v = 0;
    if (v < static_cast<double>(kMinDay)) v = static_cast<double>(kMinDay);
    if (v > static_cast<double>(kMaxDay + 1)) v = static_cast<double>(kMaxDay + 1);
    double whole = std::trunc(v);
    double frac = std::fabs(v - whole);
    day = static_cast<std::int64_t>(whole);
    seconds = std::llround(frac * kSecondsPerDay);
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day;
    }
    if (day > kMaxDay) {
        day = kMaxDay;
        seconds = kSecondsPerDay - 1;
    }
}

}  // namespace

namespace {

// The offset of local time from universal time at secs. localtime_r takes
// the time zone's lock on every call, for which many walking threads would
// queue, so offsets are kept per thread for 15-minute spans whose two ends
// have the same offset (a zone changes its offset months apart, never twice
// in a span); a span with a change in it is asked about the moment itself.
// A change of TZ empties the cache. false when the zone tables do not
// cover the time.
bool localOffset(time_t secs, std::int64_t& offset) {
    constexpr std::int64_t kSpan = 900;
    struct Slot {
        std::int64_t span = INT64_MIN;
        std::int64_t offset = 0;
    };
    thread_local Slot slots[64];
    thread_local std::string zone;
    thread_local bool zoneSet = false, used = false;
    const char* tz = std::getenv("TZ");
    if (!used || zoneSet != (tz != nullptr) || (tz && zone != tz)) {
        for (Slot& s : slots) s = Slot{};
        zoneSet = tz != nullptr;
        zone = tz ? tz : "";
        used = true;
    }
    const std::int64_t span = floorDiv(static_cast<std::int64_t>(secs), kSpan);
    Slot& slot = slots[static_cast<std::uint64_t>(span) % 64];
    if (slot.span == span) {
        offset = slot.offset;
        return true;
    }
    struct tm first {}, last {};
    const time_t t0 = static_cast<time_t>(span * kSpan), t1 = t0 + (kSpan - 1);
    if (!localtime_r(&t0, &first) || !localtime_r(&t1, &last)) {
        struct tm lt {};
        if (!localtime_r(&secs, &lt)) return false;
        offset = lt.tm_gmtoff;
        return true;
    }
    if (first.tm_gmtoff != last.tm_gmtoff) {
        struct tm lt {};
        if (!localtime_r(&secs, &lt)) return false;
        offset = lt.tm_gmtoff;
        return true;
    }
    slot.span = span;
    slot.offset = first.tm_gmtoff;
    offset = slot.offset;
    return true;
}

}  // namespace

double timeToDayCount(const timespec& t) {
    std::int64_t offset = 0;
    // Beyond what the zone tables cover: counted as universal time.
    if (!localOffset(t.tv_sec, offset)) offset = 0;
    const std::int64_t local = static_cast<std::int64_t>(t.tv_sec) + offset;
    const std::int64_t day = floorDiv(local, kSecondsPerDay);
    return toDayCount(day - kEpochShift, static_cast<double>(local - day * kSecondsPerDay) + t.tv_nsec / 1e9);
}

timespec dayCountToTime(double dayCount) {
    LocalDateTime f = splitDayCount(dayCount);
    struct tm lt {};
    lt.tm_year = f.year - 1900;
    lt.tm_mon = f.month - 1;
    lt.tm_mday = f.day;
    lt.tm_hour = f.hour;
    lt.tm_min = f.minute;
    lt.tm_sec = f.second;
    lt.tm_isdst = -1;  // let the zone rules decide; a repeated hour takes one of its two moments
    time_t t = mktime(&lt);
    timespec out{};
    if (t == static_cast<time_t>(-1)) {
        // mktime's failure value is also a real second; fall back to universal time.
        std::int64_t day, secs;
        fromDayCount(dayCount, day, secs);
        out.tv_sec = static_cast<time_t>((day + kEpochShift) * kSecondsPerDay + secs);
        return out;
    }
    out.tv_sec = t;
    return out;
}

double makeDayCount(int year, int month, int day, int hour, int minute, int second) {
    std::int64_t secs = hour * 3600ll + minute * 60ll + second;
    std::int64_t carry = floorDiv(secs, kSecondsPerDay);
    secs -= carry * kSecondsPerDay;
    std::int64_t d = daysFromCivil(year, month, day) - kEpochShift + carry;
    return toDayCount(d, static_cast<double>(secs));
}

LocalDateTime splitDayCount(double dayCount) {
    std::int64_t day, secs;
    fromDayCount(dayCount, day, secs);
    LocalDateTime f{};
    civilFromDays(day + kEpochShift, f.year, f.month, f.day);
    f.hour = static_cast<int>(secs / 3600);
    f.minute = static_cast<int>(secs / 60 % 60);
    f.second = static_cast<int>(secs % 60);
    return f;
}

double nowDayCount() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return timeToDayCount(ts);
}

std::string isoDateText(double dayCount) {
    // Day counts outside the years 1 to 9999 are no dates a file can carry.
    if (!std::isfinite(dayCount) || dayCount < -693593.0 || dayCount > 2958466.0) return {};
    const LocalDateTime t = splitDayCount(dayCount);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

}  // namespace pgr
