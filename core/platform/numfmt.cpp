#include "core/platform/numfmt.h"

#include <clocale>

namespace pgr {

NumberSeparators userNumberSeparators() {
    NumberSeparators sep;
    // localeconv's buffer belongs to the C library; copy it at once.
    if (const lconv* lc = std::localeconv()) {
        sep.thousands = lc->thousands_sep ? lc->thousands_sep : "";
        if (lc->decimal_point && *lc->decimal_point) sep.decimal = lc->decimal_point;
    }
    return sep;
}

}  // namespace pgr
