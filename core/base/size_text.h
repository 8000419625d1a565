#pragma once
// The size and count texts shown throughout the program. The separators are
// passed in so that the texts never depend on the machine's installed locales.
#include <cstdint>
#include <string>

#include "core/platform/numfmt.h"

namespace pgr {

// Without mbOnly: "1 byte", "512 bytes" below 10,240 bytes; then " 9.8 KB",
// " 1.5 MB", " 2.0 GB" (one decimal, at least four characters wide, leading
// spaces kept). With mbOnly: "0 MB" for 0, MB up to 1 GiB, GB above.
std::string sizeToText(bool mbOnly, std::int64_t size, const NumberSeparators& seps);

// Decimal digits grouped by three with seps.thousands, "-" in front when negative.
std::string countToText(std::int64_t count, const NumberSeparators& seps);

}  // namespace pgr
