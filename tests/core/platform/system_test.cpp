// Memory figures and number separators.
#include <gtest/gtest.h>

#include <clocale>

#include "core/platform/memory.h"
#include "core/platform/numfmt.h"

namespace pgr {
namespace {

// Each case hands the parser a fixed text, so the result doesn't depend on the machine. A kB value
// is multiplied by 1024, a bare number is taken as bytes, and -1 stands for a missing key, an
// unreadable number, an unknown unit or an overflow.
TEST(Memory, ParsesMemAvailable) {
    struct Case {
        const char* name;
        const char* text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"usual", "MemTotal:       16315736 kB\nMemFree:         1234 kB\nMemAvailable:   8000000 kB\n",
         8000000ll * 1024},
        {"first line", "MemAvailable: 1 kB", 1024},
        {"no unit", "MemAvailable: 4096\n", 4096},
        {"tabs and CR", "MemAvailable:\t77 kB\r\n", 77 * 1024},
        {"missing", "MemTotal: 100 kB\nMemFree: 50 kB\n", -1},
        {"no number", "MemAvailable: kB\n", -1},
        {"unknown unit", "MemAvailable: 5 parsecs\n", -1},
        {"prefix of another key", "XMemAvailable: 5 kB\n", -1},
        {"overflow", "MemAvailable: 99999999999999999999 kB\n", -1},
        {"empty", "", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(parseMemAvailable(c.text), c.expected) << c.name;
}

// Asks the running system, so only the sign can be checked.
TEST(Memory, AvailableIsPositive) {
    EXPECT_GT(availablePhysicalMemory(), 0);
}

TEST(NumberSeparators, CLocale) {
    // The tests run in the "C" locale: no grouping, a point.
    NumberSeparators s = userNumberSeparators();
    // An empty thousands text means that digits are not grouped.
    EXPECT_EQ(s.thousands, "");
    EXPECT_EQ(s.decimal, ".");
}

}  // namespace
}  // namespace pgr
