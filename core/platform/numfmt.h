#pragma once
// The user's number and date conventions. Formatters take these as parameters
// so that tests never depend on the machine's installed locales.
#include <string>

namespace pgr {

struct NumberSeparators {
    std::string thousands = ",";  // may be empty (no grouping)
    std::string decimal = ".";
};

// Separators of the user's LC_NUMERIC locale (after initUserLocale).
NumberSeparators userNumberSeparators();

}  // namespace pgr
