// Masks of a "*" and a fixed extension are matched by comparing the name's
// last bytes; these cases hold that short cut to the general rule.
#include <gtest/gtest.h>

#include "core/search/criteria.h"

namespace pgr {
namespace {

TEST(MaskSuffix, MatchesAsTheGeneralRule) {
    struct Case {
        const char* mask;
        const char* name;
        bool expected;
    } cases[] = {
        {"*.h", "a.h", true},
        {"*.h", "A.H", true},
        {"*.h", ".h", true},
        {"*.h", "h", false},
        {"*.h", "", false},
        {"*.h", "a.hh", false},
        {"*.h", "a.h.", false},  // the mask has a dot, so no extra one is assumed
        {"*.h", "a_h", false},
        {"*.tar.gz", "x.TAR.gz", true},
        {"*.tar.gz", "x.tgz", false},
        {"*.h", "\xc3\xa4.h", true},    // a non-ASCII stem is taken by the "*"
        {"*.h", "a.h\xc3\xa4", false},  // a non-ASCII tail goes the general way
        {"*.h", "\xff\xfe.h", true},    // invalid bytes in the stem too
        {"*h", "ah", true},             // no dot in the mask: the general rule
        {"*h", "ah.", true},            // ... with its extra "."
        {"*.?", "a.c", true},
        {"*.*", "a", false},
        {"*.[ch]", "a.[CH]", true},  // brackets are plain characters
    };
    for (const auto& c : cases) EXPECT_EQ(matchMask(c.mask, c.name), c.expected) << c.mask << " / " << c.name;
}

}  // namespace
}  // namespace pgr
