#include "core/search/criteria.h"

#include <array>
#include <cmath>
#include <limits>

#include "core/platform/attributes.h"
#include "core/platform/text.h"

namespace pgr {
namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kOneMs = 1.0 / kMsPerDay;
// Day counts of 1 January 0001 and of the last millisecond of 31 December 9999:
// outside them a value is not a date.
constexpr double kMinDayCount = -693593.0;
constexpr double kMaxDayCount = 2958466.0;

constexpr unsigned char asciiUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// Bytes of the character at s[i]: a whole valid UTF-8 sequence, else one byte,
// so invalid bytes still count as characters of their own.
std::size_t charLen(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    std::size_t n = 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    else
        return 1;
    if (i + n > s.size()) return 1;
    // Overlong forms, surrogates and values past U+10FFFF are bytes of their own.
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 > 0x8F))
        return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// The mask as matched: the real mask, optionally followed by one extra ".".
struct MaskView {
    std::string_view text;
    bool extraDot;
    std::size_t size() const { return text.size() + (extraDot ? 1 : 0); }
    char at(std::size_t i) const { return i < text.size() ? text[i] : '.'; }
    std::size_t len(std::size_t i) const { return i < text.size() ? charLen(text, i) : 1; }
    std::string_view chr(std::size_t i) const {
        return i < text.size() ? text.substr(i, charLen(text, i)) : std::string_view(".");
    }
};

bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool sameChar(std::string_view a, std::string_view b) {
    const auto ca = static_cast<unsigned char>(a[0]);
    const auto cb = static_cast<unsigned char>(b[0]);
    if (a.size() == 1 && b.size() == 1) {
        if (ca < 0x80 && cb < 0x80) return asciiUpper(ca) == asciiUpper(cb);
        if (ca == cb) return true;
    }
    // Some letters fold to ASCII letters (dotless i to I), but nothing folds to
    // an ASCII digit or punctuation mark.
    if ((ca < 0x80 && !isAsciiLetter(ca)) || (cb < 0x80 && !isAsciiLetter(cb))) return false;
    return compareNoCase(a, b) == 0;
}

// A day count split the way the calendar reads it: whole days, and the time
// of day in milliseconds (for negative counts the fraction is the time too).
struct DayTime {
    double day;
    long long ms;
};

bool validDay(double v) {
    return std::isfinite(v) && v >= kMinDayCount && v < kMaxDayCount;
}

DayTime splitDay(double v) {
    const double day = std::trunc(v);
    return {day, std::llround(std::fabs(v - day) * kMsPerDay)};
}

double joinDay(double day, long long ms) {
    const double f = static_cast<double>(ms) / kMsPerDay;
    return day < 0 ? day - f : day + f;
}

long long minutesOfDay(double v) {
    return splitDay(v).ms / 60000;
}

// The date at the hours and minutes of the time (seconds dropped).
double atTimeOf(double date, double time) {
    return joinDay(splitDay(date).day, minutesOfDay(time) * 60000);
}

double cutToMinutes(double v) {
    const DayTime d = splitDay(v);
    return joinDay(d.day, (d.ms / 60000) * 60000);
}

// -1, 0, 1; values within one millisecond are equal.
int compareDates(double a, double b) {
    if (std::fabs(a - b) < kOneMs) return 0;
    return a < b ? -1 : 1;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

bool isAscii(std::string_view s) {
    unsigned char any = 0;
    for (const char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// The same match for ASCII texts, where a character is a byte and folding is
// a table lookup: the path nearly every name of a walk takes. The fixed text
// before the first "*" and after the last one is compared first, so masks such
// as "*.h" reject most names after a byte or two.
bool matchAscii(std::string_view mask, bool extraDot, std::string_view name) {
    static constexpr auto upper = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = asciiUpper(static_cast<unsigned char>(i));
        return t;
    }();
    const std::size_t ms = mask.size() + (extraDot ? 1 : 0);
    const auto at = [&](std::size_t i) {
        return i < mask.size() ? static_cast<unsigned char>(mask[i]) : '.';
    };
    const auto same = [&](unsigned char c, char nc) {
        return c == '?' || upper[c] == upper[static_cast<unsigned char>(nc)];
    };
    constexpr std::size_t none = std::string_view::npos;
    std::size_t firstStar = none, lastStar = none;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i] == '*') {
            if (firstStar == none) firstStar = i;
            lastStar = i;
        }
    if (firstStar == none) {
        if (name.size() != ms) return false;
        for (std::size_t i = 0; i < ms; ++i)
            if (!same(at(i), name[i])) return false;
        return true;
    }
    const std::size_t suffix = ms - lastStar - 1;
    if (name.size() < firstStar + suffix) return false;
    for (std::size_t i = 0; i < firstStar; ++i)
        if (!same(at(i), name[i])) return false;
    const std::size_t tail = name.size() - suffix;
    for (std::size_t i = 0; i < suffix; ++i)
        if (!same(at(lastStar + 1 + i), name[tail + i])) return false;
    // The middle, mask [firstStar, lastStar], starts and ends with "*": each
    // run of fixed characters between two stars is taken at its leftmost
    // place, which is never worse than a later one.
    std::size_t p = firstStar, n = firstStar;
    while (p < lastStar) {
        if (mask[p] == '*') {
            ++p;
            continue;
        }
        std::size_t q = p;
        while (mask[q] != '*') ++q;
        const std::size_t len = q - p;
        const auto first = static_cast<unsigned char>(mask[p]);
        bool found = false;
        for (; n + len <= tail; ++n) {
            if (first != '?' && upper[first] != upper[static_cast<unsigned char>(name[n])]) continue;
            std::size_t k = 1;
            while (k < len && same(static_cast<unsigned char>(mask[p + k]), name[n + k])) ++k;
            if (k == len) {
                found = true;
                break;
            }
        }
        if (!found) return false;
        n += len;
        p = q;
    }
    return true;
}

// The most common mask by far is "*" and a fixed extension ("*.h", "*.txt"):
// the name matches when its last bytes are that text. Decided on the mask
// alone; the name's tail must be ASCII, where a byte is a character of its
// own and folding is exact, else the general match decides.
bool isStarSuffix(std::string_view mask) {
    if (mask.size() < 2 || mask[0] != '*') return false;
    bool dot = false;
    for (std::size_t i = 1; i < mask.size(); ++i) {
        const auto c = static_cast<unsigned char>(mask[i]);
        if (c == '*' || c == '?' || c >= 0x80) return false;
        dot = dot || c == '.';
    }
    // A mask with a dot never gets the extra "." of a name ending in one.
    return dot;
}

}  // namespace

bool matchMask(std::string_view mask, std::string_view name) {
    if (isStarSuffix(mask)) {
        const std::size_t k = mask.size() - 1;
        if (name.size() < k) return false;  // fewer bytes is fewer characters
        const std::size_t tail = name.size() - k;
        bool ascii = true;
        for (std::size_t i = 0; i < k; ++i) {
            const auto c = static_cast<unsigned char>(name[tail + i]);
            if (c >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            for (std::size_t i = 0; i < k; ++i)
                if (asciiUpper(static_cast<unsigned char>(mask[1 + i])) !=
                    asciiUpper(static_cast<unsigned char>(name[tail + i])))
                    return false;
            return true;
        }
    }
    const bool extraDot = !name.empty() && name.back() == '.' && mask.find('.') == std::string_view::npos;
    if (isAscii(name) && isAscii(mask)) return matchAscii(mask, extraDot, name);
    const MaskView m{mask, extraDot};
    // Most masks end in a fixed ASCII character ("*.h"), and most names end in
    // an ASCII byte, which is always a character of its own: compare those first.
    if (m.size() > 0 && !name.empty()) {
        const auto last = static_cast<unsigned char>(m.at(m.size() - 1));
        const auto end = static_cast<unsigned char>(name.back());
        if (last < 0x80 && last != '*' && last != '?') {
            if (end < 0x80 && asciiUpper(last) != asciiUpper(end)) return false;
            if (end >= 0x80 && !isAsciiLetter(last)) return false;
        }
    }
    constexpr std::size_t none = std::string_view::npos;
    // Only the last "*" needs remembering: moving an earlier one can never
    // succeed where letting the last one consume more fails.
    std::size_t p = 0, n = 0, starP = none, starN = 0;
    const std::size_t ms = m.size();
    while (n < name.size()) {
        if (p < ms) {
            const char c = m.at(p);
            if (c == '*') {
                starP = ++p;
                starN = n;
                continue;
            }
            const std::size_t nl = charLen(name, n);
            if (c == '?') {
                ++p;
                n += nl;
                continue;
            }
            if (sameChar(m.chr(p), name.substr(n, nl))) {
                p += m.len(p);
                n += nl;
                continue;
            }
        }
        if (starP == none) return false;
        starN += charLen(name, starN);
        n = starN;
        p = starP;
    }
    while (p < ms && m.at(p) == '*') ++p;
    return p == ms;
}

bool isSubDir(std::string_view parent, std::string_view child) {
    if (parent.size() >= child.size()) return false;
    const bool pSlash = !parent.empty() && parent.back() == '/';
    const bool cSlash = child.back() == '/';
    const std::size_t pLen = parent.size() + (pSlash ? 0 : 1);
    const std::size_t cLen = child.size() + (cSlash ? 0 : 1);
    if (pLen >= cLen) return false;  // equal once both end in "/", or child not longer
    if (child.substr(0, parent.size()) != parent) return false;
    return pSlash || child[parent.size()] == '/';
}

std::int64_t unitBytes(int unit, std::int64_t value) {
    if (unit < 0 || unit > 3) return 0;
    const int shift = 10 * unit;
    constexpr auto maxV = std::numeric_limits<std::int64_t>::max();
    constexpr auto minV = std::numeric_limits<std::int64_t>::min();
    if (value > (maxV >> shift)) return maxV;
    if (value < (minV >> shift)) return minV;
    return value * (std::int64_t{1} << shift);
}

std::int64_t getBytes(int unit, std::int64_t value, Host& host) {
    if (unit < 0 || unit > 3) {
        host.errorBox("Invalid value in getBytes!");
        return value;
    }
    return unitBytes(unit, value);
}

std::string_view getMeasureText(int code, Host& host) {
    static constexpr std::string_view texts[] = {"byte(s)", "KB", "MB", "GB"};
    if (code >= 0 && code <= 3) return texts[code];
    host.errorBox("Invalid value in getMeasureText!");
    return texts[0];
}

int getMeasureType(std::string_view text, Host& host) {
    if (equalNoCase(text, "bytes") || equalNoCase(text, "byte(s)")) return 0;
    if (equalNoCase(text, "KB")) return 1;
    if (equalNoCase(text, "MB")) return 2;
    if (equalNoCase(text, "GB")) return 3;
    host.errorBox("Invalid value in getMeasureType!");
    return 0;
}

std::string_view getCompareText(int code) {
    switch (code) {
        case 0:
            return "equals";
        case 1:
            return "larger than";
        case 2:
            return "smaller than";
        default:
            return "*** unknown ***";
    }
}

int getCompareType(std::string_view text, Host& host) {
    if (equalNoCase(text, "equals") || equalNoCase(text, "equal")) return 0;
    if (equalNoCase(text, "larger") || equalNoCase(text, "larger than")) return 1;
    if (equalNoCase(text, "smaller") || equalNoCase(text, "smaller than")) return 2;
    host.errorBox("Invalid value in getCompareType!");
    return 0;
}

std::string_view getCompareText2(int code) {
    switch (code) {
        case 0:
            return "equals";
        case 1:
            return "after";
        case 2:
            return "before";
        default:
            return "*** unknown ***";
    }
}

int getCompareType2(std::string_view text, Host& host) {
    if (equalNoCase(text, "equals")) return 0;
    if (equalNoCase(text, "after")) return 1;
    if (equalNoCase(text, "before")) return 2;
    host.errorBox("Invalid value in getCompareType2!");
    return 0;
}

std::string_view getCriterionText(int code) {
    switch (code) {
        case 1:
            return "specific";
        case 2:
            return "range";
        default:
            return "ignore";
    }
}

int getCriterionType(std::string_view text) {
    if (equalNoCase(text, "specific")) return 1;
    if (equalNoCase(text, "range")) return 2;
    return 0;
}

std::vector<std::string> maskPieces(std::string_view text) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t end = text.find(';');
        const std::string_view piece = trimmed(text.substr(0, end));
        if (!piece.empty()) out.emplace_back(piece);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::string quickMask(std::string_view typed) {
    std::string out;
    for (const auto& piece : maskPieces(typed)) {
        if (!out.empty()) out.push_back(';');
        if (piece.find_first_of("*?") == std::string::npos)
            out += "*" + piece + "*";
        else
            out += piece;
    }
    return out.empty() ? std::string("*") : out;
}

std::string maskWithPath(std::string_view text) {
    for (auto& piece : maskPieces(text))
        if (piece.find('/') != std::string::npos) return piece;
    return {};
}

// ---- entry tests ----

TQuickEntryTest::TQuickEntryTest(const TEasyPar& par) : masks_(maskPieces(getFixedText(par.mask))) {}

TExtEntryTest::Criteria TExtEntryTest::criteriaOf(const TExtPar& par) {
    Criteria c{};
    c.readOnly = par.attrReadOnly != 0;
    c.system = par.attrSystem != 0;
    c.hidden = par.attrHidden != 0;
    c.archive = par.attrArchive != 0;
    c.sizeMode = par.sizeMode;
    c.sizeCompare = par.sizeCompare;
    c.sizeLimit = unitBytes(par.sizeUnit, par.sizeValue);
    c.sizeLow = unitBytes(par.sizeLowUnit, par.sizeLow);
    c.sizeHigh = unitBytes(par.sizeHighUnit, par.sizeHigh);
    c.dateMode = par.dateMode;
    c.dateCompare = par.dateCompare;
    c.date = par.date;
    c.time = par.time;
    c.rangeStartDate = par.rangeStartDate;
    c.rangeEndDate = par.rangeEndDate;
    c.rangeStartTime = par.rangeStartTime;
    c.rangeEndTime = par.rangeEndTime;
    return c;
}

bool TExtEntryTest::sizeOk(const Criteria& c, std::int64_t size) {
    if (c.sizeMode == cmSpecific) {
        switch (c.sizeCompare) {
            case scEquals:
                return size == c.sizeLimit;
            case scLarger:
                return size > c.sizeLimit;
            case scSmaller:
                return size < c.sizeLimit;
            default:
                return false;
        }
    }
    if (c.sizeMode == cmRange) return c.sizeLow <= size && size <= c.sizeHigh;
    return true;  // ignore, and modes this version does not know
}

bool TExtEntryTest::dateOk(const Criteria& c, double date) {
    if (c.dateMode != cmSpecific && c.dateMode != cmRange) return true;
    if (!validDay(date)) return false;
    if (c.dateMode == cmSpecific) {
        if (!validDay(c.date) || !validDay(c.time)) return false;
        int cmp;
        if (minutesOfDay(c.time) == 0) {
            const double a = std::trunc(date), b = std::trunc(c.date);
            cmp = a == b ? 0 : (a < b ? -1 : 1);
        } else {
            cmp = compareDates(cutToMinutes(date), atTimeOf(c.date, c.time));
        }
        switch (c.dateCompare) {
            case dcEquals:
                return cmp == 0;
            case dcAfter:
                return cmp > 0;
            case dcBefore:
                return cmp < 0;
            default:
                return false;
        }
    }
    if (!validDay(c.rangeStartDate) || !validDay(c.rangeEndDate) || !validDay(c.rangeStartTime) ||
        !validDay(c.rangeEndTime))
        return false;
    if (minutesOfDay(c.rangeStartTime) == 0) {
        const double e = std::trunc(date);
        return std::trunc(c.rangeStartDate) <= e && e <= std::trunc(c.rangeEndDate);
    }
    const double e = cutToMinutes(date);
    return compareDates(atTimeOf(c.rangeStartDate, c.rangeStartTime), e) <= 0 &&
           compareDates(e, atTimeOf(c.rangeEndDate, c.rangeEndTime)) <= 0;
}

bool TExtEntryTest::attributesOk(const Criteria& c, std::uint32_t a) {
    if (!c.readOnly && !c.system && !c.hidden && !c.archive) return true;
    return (c.archive && (a & faArchive)) || (c.readOnly && (a & faReadOnly)) ||
           (c.hidden && (a & faHidden)) || (c.system && (a & faSystem));
}

std::vector<std::string> listMaskPieces(const char (&list)[kListEntries][kMaskSize]) {
    std::vector<std::string> masks;
    for (std::size_t i = 0, n = entryCount(list); i < n; ++i)
        for (auto& piece : maskPieces(entryText(list, i))) masks.push_back(std::move(piece));
    return masks;
}

TExtEntryTest::TExtEntryTest(const TExtPar& par)
    : include_(listMaskPieces(par.inclMasks)), exclude_(listMaskPieces(par.exclMasks)), c_(criteriaOf(par)) {
    if (c_.sizeMode == cmSpecific || c_.sizeMode == cmRange) needs_ |= needSize;
    if (c_.dateMode == cmSpecific || c_.dateMode == cmRange) needs_ |= needDate;
    if (c_.readOnly || c_.system || c_.archive) needs_ |= needAttributes;
}

bool TExtEntryTest::passesName(std::string_view name) const {
    return include_.matchesAny(name) && !exclude_.matchesAny(name);
}

bool TExtEntryTest::passesRest(const EntryFacts& e) const {
    // The hidden bit is the name's, so it holds even when no stat was made.
    const std::uint32_t attrs = e.attributes | (isHiddenName(e.name) ? faHidden : 0u);
    return attributesOk(c_, attrs) && dateOk(c_, e.date) && sizeOk(c_, e.size);
}

bool sizePasses(const TExtPar& par, std::int64_t size) {
    return TExtEntryTest::sizeOk(TExtEntryTest::criteriaOf(par), size);
}

bool datePasses(const TExtPar& par, double date) {
    return TExtEntryTest::dateOk(TExtEntryTest::criteriaOf(par), date);
}

bool attributesPass(const TExtPar& par, std::uint32_t attributes) {
    return TExtEntryTest::attributesOk(TExtEntryTest::criteriaOf(par), attributes);
}

}  // namespace pgr
