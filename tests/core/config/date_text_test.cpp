/*
 * Day counts are turned into date and time text under strftime-style formats and parsed back, and
 * both directions are pinned here. The whole part of a day count is the date and the fraction is
 * the time of day, so each half can be checked by itself. Parsing gives an optional that is empty
 * for refused text. The last test takes its formats from the process locale, while the others
 * build them by hand.
 */
#include "core/config/date_text.h"

#include <gtest/gtest.h>

#include "core/platform/datetime.h"

namespace pgr {
namespace {

DateTimeFormats formats(const char* date, const char* time) {
    DateTimeFormats f;
    f.shortDate = date;
    f.time = time;
    return f;
}

TEST(DateText, datesAndTimesAreWrittenInTheGivenFormats) {
    const double when = makeDayCount(2024, 3, 9, 7, 5, 4);
    struct Case {
        const char *date, *time, *dateText, *timeText;
    };
    // Day and month differ and are below ten, so swapped fields or lost zeros show up. The
    // fallback is year-month-day for dates and the 24-hour clock for times.
    const Case cases[] = {
        {"%d/%m/%Y", "%H:%M:%S", "09/03/2024", "07:05:04"},
        {"%m/%d/%y", "%I:%M:%S %p", "03/09/24", "07:05:04 AM"},
        {"%d.%m.%Y", "%T", "09.03.2024", "07:05:04"},
        {"%D", "%r", "03/09/24", "07:05:04 AM"},
        {"%F", "%R", "2024-03-09", "07:05"},
        {"%A %d %B", "%c", "2024-03-09", "07:05:04"},  // unsupported: the fallback
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        DateTimeFormats f = formats(c.date, c.time);
        EXPECT_EQ(formatDateText(when, f), c.dateText);
        EXPECT_EQ(formatTimeText(when, f), c.timeText);
    }
    // A 12-hour clock has no hour 0: 00:30 is written as 12:30 AM and 13:00 as 01:00 PM.
    EXPECT_EQ(formatTimeText(makeDayCount(2024, 3, 9, 0, 30), formats("%F", "%I:%M %p")), "12:30 AM");
    EXPECT_EQ(formatTimeText(makeDayCount(2024, 3, 9, 13, 0), formats("%F", "%I:%M %p")), "01:00 PM");
}

TEST(DateText, whatIsWrittenReadsBack) {
    for (const char* df : {"%d/%m/%Y", "%m/%d/%y", "%Y-%m-%d", "%e.%m.%Y"}) {
        for (const char* tf : {"%H:%M:%S", "%I:%M:%S %p"}) {
            SCOPED_TRACE(std::string(df) + " " + tf);
            DateTimeFormats f = formats(df, tf);
            // Noon and the first second of a day are the hours where a 12-hour text depends on AM
            // and PM being read correctly.
            for (double d : {makeDayCount(1999, 12, 31, 23, 59, 58), makeDayCount(2024, 2, 29, 12, 0, 0),
                             makeDayCount(2031, 1, 1, 0, 0, 1)}) {
                // The pivot 2026 matters for %y: 1999 is written as 99 and must come back as 1999,
                // not 2099.
                auto date = parseDateText(formatDateText(d, f), f, 2026);
                ASSERT_TRUE(date.has_value());
                // The cast to an integer drops the time of day, leaving midnight of the same date.
                EXPECT_EQ(*date, static_cast<double>(static_cast<long long>(d)));
                auto time = parseTimeText(formatTimeText(d, f), f);
                ASSERT_TRUE(time.has_value());
                // One second is about 1.2e-5 of a day, so this tolerance absorbs rounding but
                // still tells neighbouring seconds apart.
                EXPECT_NEAR(*time, d - static_cast<double>(static_cast<long long>(d)), 1e-6);
            }
        }
    }
}

TEST(DateText, textsThatAreNoDateOrTimeAreRefused) {
    DateTimeFormats f = formats("%d/%m/%Y", "%H:%M:%S");
    // Matching the pattern is not enough: 29/02/2023 has the right shape but is no day of the
    // calendar. Trailing text and a different separator are refused as well.
    for (const char* bad :
         {"", "yesterday", "32/01/2020", "29/02/2023", "01/13/2020", "01-02-2020", "01/02/2020x"})
        EXPECT_FALSE(parseDateText(bad, f).has_value()) << bad;
    for (const char* bad : {"", "24:00:00", "12:60", "12", "ab:cd", "12:00:61"})
        EXPECT_FALSE(parseTimeText(bad, f).has_value()) << bad;
    EXPECT_TRUE(parseDateText(" 01/02/2020 ", f).has_value());
}

TEST(DateText, twoDigitYearsLieWithinFiftyYearsOfThePivot) {
    DateTimeFormats f = formats("%d/%m/%y", "%H:%M");
    // The window runs from 1976 to 2075: 76 lies 50 years back and is taken, while 75 becomes the
    // year 49 ahead.
    EXPECT_EQ(*parseDateText("01/01/24", f, 2026), makeDayCount(2024, 1, 1));
    EXPECT_EQ(*parseDateText("01/01/76", f, 2026), makeDayCount(1976, 1, 1));
    EXPECT_EQ(*parseDateText("01/01/75", f, 2026), makeDayCount(2075, 1, 1));
}

}  // namespace
}  // namespace pgr

namespace pgr {
namespace {

// The tests run in the "C" locale (no front end has taken the user's), whose
// formats are supported as they are.
TEST(DateText, theCLocaleFormatsAreTakenAsTheyAre) {
    DateTimeFormats f = userDateTimeFormats();
    EXPECT_EQ(f.shortDate, "%m/%d/%y");
    EXPECT_EQ(f.time, "%H:%M:%S");
    EXPECT_EQ(formatDateText(makeDayCount(2024, 3, 9), f), "03/09/24");
}

}  // namespace
}  // namespace pgr
