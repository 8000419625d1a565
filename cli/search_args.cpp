/*
 * Translates the search options of the command line into the record a search takes: the quick one
 * or the extended one. fillSearchRecords decides between them, clears both records, sets defaults
 * and then lets the size, date and attribute parsers overwrite their parts. Each parser checks its
 * whole text before it stores anything in the record, and returns false with a message in error
 * when the text is wrong. Options are handled in a fixed order and the first failure ends the
 * work, so after false the records may be partly filled and must not be used.
 */
#include "cli/search_args.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "core/host/messages.h"
#include "core/platform/datetime.h"
#include "core/search/criteria.h"
#include "core/search/request.h"

namespace pgr::cli {

const OptionGroup& searchOptionGroup() {
    static const OptionGroup g{
        "Search options",
        {
            {'m', "mask", "MASKS",
             "quick search: file-name masks separated by ; (*.jpg;*.png; a word without * or ? finds names "
             "containing it)"},
            {'i', "include", "MASK", "extended search: file-name mask to include (repeatable; default *)",
             true},
            {'x', "exclude", "MASK", "extended search: file-name mask to exclude (repeatable)", true},
            {'X', "exclude-dir", "DIR",
             "extended search: folder to leave out, with its subfolders (repeatable)", true},
            {0, "size", "RULE",
             "extended search: +100K larger, -1M smaller, =0 equal, 10K..2M range (K, M, G)"},
            {0, "date", "RULE",
             "extended search: +2024-03-01 after, -2024-03-01T09:30 before, =DAY, D1..D2 range"},
            {0, "attr", "LETTERS",
             "extended search: any of r (read-only: the owner cannot write), h (hidden: a name starting with .), "
             "s (system: not a regular file nor a folder), a (archive: a regular file)"},
            {0, "no-subdirs", "", "search only the given folders, not their subfolders"},
        }};
    return g;
}

const OptionGroup& runOptionGroup() {
    static const OptionGroup g{"Run options",
                               {
                                   {0, "folders", "", "also report folders whose names match"},
                                   {0, "single-thread", "", "walk in one thread"},
                                   {0, "data-dir", "DIR", "data folder whose stored options the search uses"},
                                   {0, "archives", "", "look inside archives"},
                                   {0, "no-archives", "", "do not look inside archives"},
                                   {0, "verbose", "", "name every folder that could not be read"},
                               }};
    return g;
}

namespace {

// Succeeds only when the whole text is one number: trailing characters, an empty text and a value
// too large for 64 bits all fail. A leading minus is accepted, a leading plus is not.
bool parseInt(std::string_view s, std::int64_t& v) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && p == s.data() + s.size();
}

// "100", "100K", "2m", "3G", "7B": value and unit.
bool parseSizeValue(std::string_view s, std::int64_t& value, std::uint8_t& unit, std::string& error) {
    // At most one unit letter is taken off the end, and without one the value counts bytes. "10KB"
    // therefore fails: the B is removed and the K that remains is no digit.
    unit = suBytes;
    if (!s.empty()) {
        switch (s.back()) {
            case 'k':
            case 'K':
                unit = suKB;
                s.remove_suffix(1);
                break;
            case 'm':
            case 'M':
                unit = suMB;
                s.remove_suffix(1);
                break;
            case 'g':
            case 'G':
                unit = suGB;
                s.remove_suffix(1);
                break;
            case 'b':
            case 'B':
                s.remove_suffix(1);
                break;
            default:
                break;
        }
    }
    if (!parseInt(s, value)) {
        error = "cannot read the size \"" + std::string(s) + "\" (a whole number with an optional K, M or G)";
        return false;
    }
    // A minus gets this far when it was not taken as a comparison sign, as in the range "-5..10"
    // or in "+-5".
    if (value < 0) {
        error = std::string(messageText(Msg::SizeBelowZero));
        return false;
    }
    return true;
}

// Checks the bounds itself, so the caller may pass a position near the end of the text. Two digits
// are required: "3-" is refused.
bool parseTwoDigits(std::string_view s, std::size_t at, int& v) {
    if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
    v = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM" (a space may stand for the T): the day
// count of midnight and the time of day as a fraction (0 when none is given).
bool parseDateValue(std::string_view s, double& day, double& time, std::string& error) {
    // The message is set in advance so that each early return below carries it; it is cleared on
    // success.
    error = "cannot read the date \"" + std::string(s) + "\" (YYYY-MM-DD or YYYY-MM-DDTHH:MM, local time)";
    // The length test comes first because the fixed positions 4, 7, 10 and 13 are read below
    // without a further check.
    if (s.size() != 10 && s.size() != 16) return false;
    std::int64_t year = 0;
    int month = 0, mday = 0, hour = 0, minute = 0;
    if (!parseInt(s.substr(0, 4), year) || s[4] != '-' || !parseTwoDigits(s, 5, month) || s[7] != '-' ||
        !parseTwoDigits(s, 8, mday))
        return false;
    if (s.size() == 16 && ((s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !parseTwoDigits(s, 11, hour) ||
                           s[13] != ':' || !parseTwoDigits(s, 14, minute)))
        return false;
    // Bounds the fields before they go into the day count. Day 31 is let through for every month
    // here; the round trip below catches 31 April.
    if (year < 1 || month < 1 || month > 12 || mday < 1 || mday > 31 || hour > 23 || minute > 59)
        return false;
    day = makeDayCount(static_cast<int>(year), month, mday);
    const LocalDateTime back = splitDayCount(day);
    if (back.year != year || back.month != month || back.day != mday)
        return false;  // 30 February and the like
    // 09:30 becomes (9 * 60 + 30) / 1440, about 0.396 of a day, so the day and the time can be
    // added and compared as one number.
    time = (hour * 60 + minute) / 1440.0;
    error.clear();
    return true;
}

// The comparison a leading "+" (more), "-" (less) or "=" asks for, taken off
// the text; equals when there is none.
std::uint8_t takeCompare(std::string_view& text, std::uint8_t more, std::uint8_t less, std::uint8_t equals) {
    // Text without a sign is left whole and means equals. Empty text also gives equals and is then
    // refused by the value parser.
    if (text.empty() || (text[0] != '+' && text[0] != '-' && text[0] != '=')) return equals;
    const char c = text[0];
    text.remove_prefix(1);
    return c == '+' ? more : c == '-' ? less : equals;
}

}  // namespace

// Looks for ".." before any sign, so a range never has a comparison: in "+1K..2K" the plus stays
// in the first value and makes it unreadable. ext is untouched unless the function returns true.
bool parseSizeCriterion(std::string_view text, TExtPar& ext, std::string& error) {
    if (auto dots = text.find(".."); dots != std::string_view::npos) {
        std::int64_t lo = 0, hi = 0;
        std::uint8_t loUnit = 0, hiUnit = 0;
        if (!parseSizeValue(text.substr(0, dots), lo, loUnit, error) ||
            !parseSizeValue(text.substr(dots + 2), hi, hiUnit, error))
            return false;
        // The ends are compared with their units applied: "900K..1M" is in order although 900 is
        // above 1. Equal ends are accepted.
        if (unitBytes(hiUnit, hi) < unitBytes(loUnit, lo)) {
            error = std::string(messageText(Msg::SizeRangeOrder));
            return false;
        }
        ext.sizeMode = cmRange;
        ext.sizeLow = lo;
        ext.sizeLowUnit = loUnit;
        ext.sizeHigh = hi;
        ext.sizeHighUnit = hiUnit;
        return true;
    }
    const std::uint8_t compare = takeCompare(text, scLarger, scSmaller, scEquals);
    std::int64_t v = 0;
    std::uint8_t unit = 0;
    if (!parseSizeValue(text, v, unit, error)) return false;
    ext.sizeMode = cmSpecific;
    ext.sizeCompare = compare;
    ext.sizeValue = v;
    ext.sizeUnit = unit;
    return true;
}

// Follows the same steps as the size rule: a range when ".." is present, otherwise an optional
// sign and one date. The hyphens inside a date do not clash with the "-" sign, as only the first
// character is looked at.
bool parseDateCriterion(std::string_view text, TExtPar& ext, std::string& error) {
    if (auto dots = text.find(".."); dots != std::string_view::npos) {
        double d1 = 0, t1 = 0, d2 = 0, t2 = 0;
        if (!parseDateValue(text.substr(0, dots), d1, t1, error) ||
            !parseDateValue(text.substr(dots + 2), d2, t2, error))
            return false;
        // Day plus time fraction, so two times on the same day are put in order too; equal moments
        // are allowed.
        if (d2 + t2 < d1 + t1) {
            error = std::string(messageText(Msg::DateRangeOrder));
            return false;
        }
        // The record compares times only when the range's start has one, so an
        // end time after a midnight start would be ignored: refuse it rather
        // than search something else than asked.
        if (t1 == 0 && t2 != 0) {
            // For example 2024-03-01..2024-03-02T12:00 is refused, while the same range starting
            // at 00:01 is accepted.
            error = "a date range with an end time needs a start time other than 00:00";
            return false;
        }
        ext.dateMode = cmRange;
        ext.rangeStartDate = d1;
        ext.rangeStartTime = t1;
        ext.rangeEndDate = d2;
        ext.rangeEndTime = t2;
        return true;
    }
    const std::uint8_t compare = takeCompare(text, dcAfter, dcBefore, dcEquals);
    double d = 0, t = 0;
    if (!parseDateValue(text, d, t, error)) return false;
    ext.dateMode = cmSpecific;
    ext.dateCompare = compare;
    ext.date = d;
    ext.time = t;
    return true;
}

// Letters may come in either case, in any order and repeated, with commas or spaces between them.
// They are collected in locals first, so an unknown letter leaves ext as it was.
bool parseAttrCriterion(std::string_view text, TExtPar& ext, std::string& error) {
    std::uint8_t r = 0, h = 0, s = 0, a = 0;
    for (char c : text) {
        switch (c) {
            case 'r':
            case 'R':
                r = 1;
                break;
            case 'h':
            case 'H':
                h = 1;
                break;
            case 's':
            case 'S':
                s = 1;
                break;
            case 'a':
            case 'A':
                a = 1;
                break;
            case ',':
            case ' ':
                break;
            default:
                error = "unknown attribute \"" + std::string(1, c) + "\" in --attr (use r, h, s, a)";
                return false;
        }
    }
    // Reached with nothing set when the text is empty or holds only commas and spaces.
    if (!(r || h || s || a)) {
        error = "--attr needs at least one of r, h, s, a";
        return false;
    }
    ext.attrReadOnly = r;
    ext.attrHidden = h;
    ext.attrSystem = s;
    ext.attrArchive = a;
    return true;
}

// Works on the text alone: the folder need not exist and symbolic links are not resolved. With cwd
// "/home/a", "../b" gives "/home/b/". The result ends in a slash, which is added only when
// missing.
std::string absoluteFolder(std::string_view arg, std::string_view cwd) {
    std::filesystem::path p{std::string(arg)};
    if (p.is_relative()) p = std::filesystem::path{std::string(cwd)} / p;
    std::string s = p.lexically_normal().string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Any one of these options makes the search an extended one. A new option that only the extended
// record can hold must be added to this list, or a quick search would silently ignore it.
bool wantsExtended(const ParsedArgs& a) {
    for (auto name : {"include", "exclude", "exclude-dir", "size", "date", "attr"})
        if (a.has(name)) return true;
    return false;
}

namespace {

bool addMasks(char (&list)[kListEntries][kMaskSize], const std::vector<std::string>& masks,
              std::string_view what, bool refuseAll, std::string& error) {
    // Counts the masks stored, not those given, so skipped blank ones leave no gap in the list.
    std::size_t n = 0;
    for (const auto& raw : masks) {
        std::string_view m = raw;
        while (!m.empty() && m.front() == ' ') m.remove_prefix(1);
        while (!m.empty() && m.back() == ' ') m.remove_suffix(1);
        if (m.empty()) continue;
        // -i and -x take one mask each: the search splits a mask at ";", so a
        // ";" given here is kept as "?", which matches it (and any other character).
        std::string one(m);
        // "a;b" is stored as "a?b" and stays a single mask. m is then pointed at the changed copy,
        // which lives until the end of this round.
        std::replace(one.begin(), one.end(), ';', '?');
        m = one;
        // The exclusions grid refuses masks that would exclude every name.
        if (refuseAll && m.find('*') != std::string_view::npos &&
            (matchMask(m, "*") || matchMask(m, "*.*"))) {
            // The test asks whether the mask matches the texts "*" and "*.*" themselves, which
            // also catches forms such as "**". A mask without a star is not tested.
            error = "the exclude mask \"" + std::string(m) + "\" would exclude every file";
            return false;
        }
        if (n >= kMaxGridFolders) {
            error = "at most 100 " + std::string(what) + " masks";
            return false;
        }
        if (m.size() >= kMaskSize || !setEntryText(list, n, m)) {
            error = "the mask \"" + std::string(m) + "\" is longer than 200 bytes";
            return false;
        }
        ++n;
    }
    return true;
}

}  // namespace

// Fills easy or ext and says through quick which of them holds the search. The folders are stored
// as the caller passes them, while exclude folders are made absolute here against cwd. When
// addGridFolder refuses a folder, the result is false but no text is put in error, so a caller
// cannot count on a message there.
bool fillSearchRecords(const ParsedArgs& a, const std::vector<std::string>& folders, bool& quick,
                       TEasyPar& easy, TExtPar& ext, std::string_view cwd, Host& host, std::string& error) {
    const bool extended = wantsExtended(a);
    if (extended && a.has("mask")) {
        error = "-m/--mask is the quick search; give its masks with -i/--include in an extended search";
        return false;
    }
    quick = !extended;
    const bool subdirs = !a.has("no-subdirs");
    // Both records are cleared whichever is used, so fields not set below are zero, and the text
    // and folder lists start out empty.
    std::memset(&easy, 0, sizeof easy);
    std::memset(&ext, 0, sizeof ext);
    if (quick) {
        // value_or covers a run without --mask, which is still a quick search.
        if (!setFixedText(easy.mask, quickMask(a.value("mask").value_or("")))) {
            error = "the mask is longer than 200 bytes";
            return false;
        }
        easy.sameContent = 1;
        for (const auto& f : folders)
            if (!addGridFolder(easy.folders, easy.searchFlags, easy.subdirFlags, f, true, subdirs, host))
                return false;
        return true;
    }
    if (!addMasks(ext.inclMasks, a.values("include"), "include", false, error)) return false;
    // Asks the list rather than the options: an include that held only spaces was skipped and also
    // ends up with "*".
    if (entryCount(ext.inclMasks) == 0) setEntryText(ext.inclMasks, 0, "*");
    if (!addMasks(ext.exclMasks, a.values("exclude"), "exclude", true, error)) return false;
    ext.sameContent = 1;
    ext.sizeCompare = scLarger;
    const double now = nowDayCount();
    // Defaults for the date fields, set before the criteria are parsed; in the other order they
    // would overwrite the dates the user gave.
    ext.date = ext.rangeStartDate = ext.rangeEndDate = now;
    ext.time = ext.rangeStartTime = ext.rangeEndTime = now;
    // An option that was not given is skipped and its mode stays zero from the clearing above.
    if (auto s = a.value("size"); s && !parseSizeCriterion(*s, ext, error)) return false;
    if (auto d = a.value("date"); d && !parseDateCriterion(*d, ext, error)) return false;
    if (auto at = a.value("attr"); at && !parseAttrCriterion(*at, ext, error)) return false;
    for (const auto& f : folders)
        if (!addGridFolder(ext.searchFolders, ext.searchFlags, ext.searchSubdirFlags, f, true, subdirs, host))
            return false;
    // Left-out folders take their subfolders with them even under --no-subdirs, which applies to
    // the searched folders only.
    for (const auto& x : a.values("exclude-dir"))
        if (!addGridFolder(ext.exclFolders, ext.exclFlags, ext.exclSubdirFlags, absoluteFolder(x, cwd), true,
                           true, host))
            return false;
    return true;
}

}  // namespace pgr::cli
