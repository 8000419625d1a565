#include "core/platform/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace pgr {
namespace {

// Sets TZ for one test and puts the old value back afterwards.
class FixedZone {
  public:
    explicit FixedZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~FixedZone() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string old_;
    bool hadOld_ = false;
};

struct DateCase {
    const char* name;
    int y, mo, d, h, mi, s;
    double expected;
};

TEST(DayCount, CalendarValues) {
    const DateCase cases[] = {
        {"day zero", 1899, 12, 30, 0, 0, 0, 0.0},
        {"1 January 1900", 1900, 1, 1, 0, 0, 0, 2.0},
        {"noon", 1899, 12, 30, 12, 0, 0, 0.5},
        {"six in the morning", 1900, 1, 1, 6, 0, 0, 2.25},
        {"leap day 2000", 2000, 2, 29, 0, 0, 0, 36585.0},
        {"1 March 2000", 2000, 3, 1, 0, 0, 0, 36586.0},
        {"unix epoch", 1970, 1, 1, 0, 0, 0, 25569.0},
        {"month 13 carries", 2023, 13, 1, 0, 0, 0, 45292.0},  // = 1 January 2024
        {"day before zero", 1899, 12, 29, 6, 0, 0, -1.25},
        {"31 December 9999", 9999, 12, 31, 0, 0, 0, 2958465.0},
    };
    for (const auto& c : cases) {
        double v = makeDayCount(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_NEAR(v, c.expected, 1e-9) << c.name;
        if (c.mo <= 12) {
            LocalDateTime f = splitDayCount(v);
            EXPECT_EQ(f.year, c.y) << c.name;
            EXPECT_EQ(f.month, c.mo) << c.name;
            EXPECT_EQ(f.day, c.d) << c.name;
            EXPECT_EQ(f.hour, c.h) << c.name;
            EXPECT_EQ(f.minute, c.mi) << c.name;
            EXPECT_EQ(f.second, c.s) << c.name;
        }
    }
}

TEST(DayCount, SplitRoundsToTheNearestSecond) {
    // A third of a day is not exact in binary; it must still read 08:00:00.
    LocalDateTime f = splitDayCount(45000.0 + 1.0 / 3.0);
    EXPECT_EQ(f.hour, 8);
    EXPECT_EQ(f.minute, 0);
    EXPECT_EQ(f.second, 0);
    // Just before midnight rounds into the next day.
    f = splitDayCount(45000.0 + 86399.7 / 86400.0);
    EXPECT_EQ(f.hour, 0);
    EXPECT_EQ(splitDayCount(45001.0).day, f.day);
}

TEST(DayCount, DamagedValuesAreClamped) {
    for (double v : {std::nan(""), 1e300, -1e300, HUGE_VAL}) {
        LocalDateTime f = splitDayCount(v);
        EXPECT_GE(f.year, 1);
        EXPECT_LE(f.year, 9999);
    }
}

TEST(DayCount, FileTimesInAFixedZone) {
    FixedZone zone("UTC0");
    timespec t{0, 0};
    EXPECT_DOUBLE_EQ(timeToDayCount(t), 25569.0);
    t = {86400 / 2, 0};
    EXPECT_DOUBLE_EQ(timeToDayCount(t), 25569.5);
    t = {1, 500000000};  // nanoseconds count towards the fraction
    EXPECT_NEAR(timeToDayCount(t), 25569.0 + 1.5 / 86400, 1e-10);
    EXPECT_EQ(dayCountToTime(25569.5).tv_sec, 43200);
}

TEST(DayCount, LocalTimeWithSummerTime) {
    FixedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2024-07-01 12:00 local is 10:00 UTC (summer time, +2).
    timespec summer{1719828000, 0};
    EXPECT_NEAR(timeToDayCount(summer), makeDayCount(2024, 7, 1, 12, 0, 0), 1e-9);
    // 2024-01-15 12:00 local is 11:00 UTC (+1).
    timespec winter{1705316400, 0};
    EXPECT_NEAR(timeToDayCount(winter), makeDayCount(2024, 1, 15, 12, 0, 0), 1e-9);
    EXPECT_EQ(dayCountToTime(makeDayCount(2024, 7, 1, 12, 0, 0)).tv_sec, 1719828000);

    // 2024-10-27 02:30 local happens twice (00:30 and 01:30 UTC): both moments
    // read as the same local day count, and going back gives one of the two.
    timespec first{1729989000, 0}, second{1729992600, 0};
    double v = makeDayCount(2024, 10, 27, 2, 30, 0);
    EXPECT_NEAR(timeToDayCount(first), v, 1e-9);
    EXPECT_NEAR(timeToDayCount(second), v, 1e-9);
    time_t back = dayCountToTime(v).tv_sec;
    EXPECT_TRUE(back == first.tv_sec || back == second.tv_sec) << back;
    EXPECT_NEAR(timeToDayCount(dayCountToTime(v)), v, 1e-9);

    // Whole seconds round-trip over a year, every 7 hours 13 minutes.
    for (time_t s = 1704067200; s < 1735689600; s += 7 * 3600 + 13 * 60) {
        timespec ts{s, 0};
        double d = timeToDayCount(ts);
        timespec r = dayCountToTime(d);
        // Only the repeated hour may come back as its other moment.
        if (r.tv_sec != s) {
            EXPECT_EQ(std::labs(static_cast<long>(r.tv_sec - s)), 3600) << s;
        }
        EXPECT_NEAR(timeToDayCount(r), d, 1e-9) << s;
    }
}

// The day count as localtime_r gives it, field by field.
double referenceDayCount(time_t secs) {
    struct tm lt {};
    localtime_r(&secs, &lt);
    return makeDayCount(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
}

TEST(DayCount, EveryMomentAroundZoneChangesAsTheZoneTablesSay) {
    // Times in 15-minute spans are served from a cache: the moments around
    // each change of offset, in zones that change at odd times, and a change
    // of TZ between calls must all read as localtime_r reads them.
    struct Zone {
        const char* tz;
        std::vector<time_t> changes;  // moments of a change of offset (universal time)
    };
    const std::vector<Zone> zones = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", {1711846800, 1729990800}},        // 2024-03-31 01:00Z, 2024-10-27 01:00Z
        {"NST3:30NDT,M3.2.0/0:01,M11.1.0/0:01", {1710041460, 1730601060}},  // a zone 3:30 behind, changing at 0:01
        {"UTC0", {}},
    };
    for (int pass = 0; pass < 2; ++pass)  // the second pass finds the cache filled by the other zones
        for (const Zone& z : zones) {
            SCOPED_TRACE(z.tz);
            FixedZone zone(z.tz);
            std::vector<time_t> moments = {0, 86399, 1700000000, 1700000899, 1700000900};
            for (time_t c : z.changes)
                for (time_t d : {-3600, -901, -900, -899, -61, -1, 0, 1, 59, 60, 899, 900, 3599, 3600})
                    moments.push_back(c + d);
            for (time_t m : moments) {
                timespec t{m, 0};
                EXPECT_NEAR(timeToDayCount(t), referenceDayCount(m), 1e-9) << m;
            }
        }
}

TEST(DayCount, NowIsToday) {
    double now = nowDayCount();
    EXPECT_GT(now, makeDayCount(2020, 1, 1));
    EXPECT_LT(now, makeDayCount(2200, 1, 1));
}

}  // namespace
}  // namespace pgr
