/*
 * Sizes and counts are checked as exact text, so padding, plural forms and separators are part of
 * the contract. Each table row gives a number, the separators to use and the string expected, and
 * a failing row prints its number. The separators are passed in by the test, so no result here
 * rests on the locale of the process.
 */
#include "core/base/size_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace pgr {
namespace {

// The first string groups thousands and the second marks the decimals, so 1234567 with the German
// pair gives 1.234.567.
const NumberSeparators kEnglish{",", "."};
const NumberSeparators kGerman{".", ","};

TEST(SizeToText, Table) {
    // The KB form starts at 10240 and the MB form at 1024000, which is 1000 * 1024. One byte less
    // is 999.999 KB and rounds up to 1000.0 KB. With mbOnly set, exactly 1073741824 still reads
    // 1024.0 MB, and one byte more moves to GB.
    struct Case {
        bool mbOnly;
        std::int64_t size;
        const NumberSeparators* seps;
        const char* expected;
    } cases[] = {
        {false, 0, &kEnglish, "0 bytes"},
        {false, 1, &kEnglish, "1 byte"},
        {false, 512, &kEnglish, "512 bytes"},
        {false, 10239, &kEnglish, "10239 bytes"},  // no grouping in the byte form
        {false, -5, &kEnglish, "-5 bytes"},
        {false, 10240, &kEnglish, "10.0 KB"},
        {false, 15872, &kEnglish, "15.5 KB"},
        {false, 1023999, &kEnglish, "1000.0 KB"},
        {false, 1024000, &kEnglish, " 1.0 MB"},  // leading spaces are kept
        {false, 1572864, &kGerman, " 1,5 MB"},
        {false, 1073741823, &kEnglish, "1024.0 MB"},
        {false, 1073741824, &kEnglish, " 1.0 GB"},
        {false, 5LL * 1073741824 + 536870912, &kGerman, " 5,5 GB"},
        {false, 2000LL * 1073741824, &kEnglish, "2000.0 GB"},
        {true, 0, &kEnglish, "0 MB"},
        {true, 1, &kEnglish, " 0.0 MB"},
        {true, 10485760, &kEnglish, "10.0 MB"},
        {true, 1073741824, &kEnglish, "1024.0 MB"},
        {true, 1073741825, &kEnglish, " 1.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(sizeToText(c.mbOnly, c.size, *c.seps), c.expected) << c.size;
}

TEST(SizeToText, DecimalSeparatorOfSeveralBytes) {
    // U+066B ARABIC DECIMAL SEPARATOR; the width still counts it as one character.
    const NumberSeparators arabic{"", "\xd9\xab"};
    EXPECT_EQ(sizeToText(false, 1572864, arabic),
              " 1\xd9\xab"
              "5 MB");
}

TEST(CountToText, Table) {
    const NumberSeparators none{"", "."};
    const NumberSeparators nbsp{"\xc2\xa0", ","};
    // The minus sign must not count as a digit, or -999 would gain a separator. The smallest
    // 64-bit value has no positive counterpart, so its row breaks if the number is simply negated.
    struct Case {
        std::int64_t n;
        const NumberSeparators* seps;
        const char* expected;
    } cases[] = {
        {0, &kEnglish, "0"},
        {999, &kEnglish, "999"},
        {1000, &kEnglish, "1,000"},
        {-1000, &kEnglish, "-1,000"},
        {-999, &kEnglish, "-999"},
        {1234567, &kGerman, "1.234.567"},
        {1234567, &none, "1234567"},
        {123456, &nbsp,
         "123\xc2\xa0"
         "456"},
        {std::numeric_limits<std::int64_t>::max(), &kEnglish, "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), &kEnglish, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) EXPECT_EQ(countToText(c.n, *c.seps), c.expected) << c.n;
}

}  // namespace
}  // namespace pgr
