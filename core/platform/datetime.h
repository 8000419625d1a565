#pragma once
// Local-time day counts: whole days since 30 December 1899, the fraction being
// the time of day. Every stored or compared file date uses this form. Before
// that day the whole part is negative and the fraction still counts forward
// from midnight (29 December 1899, 06:00 is -1.25), as stored values have it.
// Values are clamped to the years 1 to 9999.
#include <ctime>
#include <string>

namespace pgr {

// A file time (seconds and nanoseconds since the epoch) as a local day count.
double timeToDayCount(const timespec& t);
// The local day count's time point (to the second; fractions rounded).
timespec dayCountToTime(double dayCount);
// The day count of a local calendar date and time (no validation beyond mktime's).
double makeDayCount(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// Splits a day count into its local calendar fields.
struct LocalDateTime {
    int year, month, day, hour, minute, second;
};
LocalDateTime splitDayCount(double dayCount);
double nowDayCount();
// ISO 8601 local time, "2024-03-01T09:30:00"; empty when not a valid date.
std::string isoDateText(double dayCount);

}  // namespace pgr
