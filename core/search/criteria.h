#pragma once
// Matching rules of a search request: masks against names, folders against
// folders, sizes, dates and attributes, and the criteria texts used by the
// parameter pages, the criteria dialogs and the named parameter sets.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/host.h"
#include "core/base/request_records.h"

namespace pgr {

// Whole-name wildcard match: "*" matches any run of characters (also none),
// "?" exactly one character (a whole UTF-8 sequence), anything else itself,
// ignoring case (ASCII directly, other characters by the user's locale). A name
// ending in "." is matched as if the mask ended in "." when the mask has none.
// Allocates nothing; safe to call from any thread.
bool matchMask(std::string_view mask, std::string_view name);

// True when child lies strictly below parent. Paths are compared exactly, as
// the file system compares them; a missing trailing "/" is supplied on both.
bool isSubDir(std::string_view parent, std::string_view child);

// value x 1024^unit, saturated at the 64-bit limits. An invalid unit shows
// "Invalid value in getBytes!" and gives the value unchanged.
std::int64_t getBytes(int unit, std::int64_t value, Host& host);
// The same multiplication as the walk uses it: an invalid unit gives 0.
std::int64_t unitBytes(int unit, std::int64_t value);

// Criteria texts. Writers of an unknown code and readers of an unknown text
// never end the program: the readers (and getMeasureText) show their error text
// through host and fall back to code 0 (for getCriterionType: ignore). Reading
// ignores case.
std::string_view getMeasureText(int code, Host& host);
int getMeasureType(std::string_view text, Host& host);
std::string_view getCompareText(int code);
int getCompareType(std::string_view text, Host& host);
std::string_view getCompareText2(int code);
int getCompareType2(std::string_view text, Host& host);
std::string_view getCriterionText(int code);
int getCriterionType(std::string_view text);

// The criteria dialogs list the compare codes as "larger"/"after" (item 0),
// "equal"/"equals" (item 1), "smaller"/"before" (item 2): codes 0 and 1 swap
// places. Values outside 0..2 are passed through unchanged.
constexpr int compareCodeToItem(int code) {
    return code == 0 ? 1 : code == 1 ? 0 : code;
}
constexpr int itemToCompareCode(int item) {
    return compareCodeToItem(item);
}

// The masks of one typed mask text: the pieces between ";", each trimmed of
// blanks, empty pieces left out ("*.jpg; *.png" is two masks). A name that
// holds ";" is matched with "?" in its place.
std::vector<std::string> maskPieces(std::string_view text);

// Every mask of a stored mask list, each entry split into its ";" pieces.
std::vector<std::string> listMaskPieces(const char (&list)[kListEntries][kMaskSize]);

// Several masks; a name passes when any of them matches it.
class MaskList {
  public:
    MaskList() = default;
    explicit MaskList(std::vector<std::string> masks) : masks_(std::move(masks)) {}
    bool matchesAny(std::string_view name) const {
        for (const auto& m : masks_)
            if (matchMask(m, name)) return true;
        return false;
    }
    const std::vector<std::string>& masks() const { return masks_; }

  private:
    std::vector<std::string> masks_;
};

// The quick page's mask as it is stored: each of its ";" pieces trimmed (see
// maskPieces), a piece without "*" or "?" becoming "*" + piece + "*" so that
// a word finds every name containing it, joined again with ";"; no piece at
// all gives "*".
std::string quickMask(std::string_view typed);

// The first mask of text (its ";" pieces) that names a folder path (holds
// "/"): masks match names, never paths. Empty when there is none.
std::string maskWithPath(std::string_view text);

// The single criteria of the extended request, for one value each.
bool sizePasses(const TExtPar& par, std::int64_t size);
// date is the entry's last-write time as a local day count; an invalid date
// (in the request or the entry) fails.
bool datePasses(const TExtPar& par, double date);
bool attributesPass(const TExtPar& par, std::uint32_t attributes);

// What the walker knows of one entry. size, date and attributes need only be
// filled when the test's statNeeds() asks for them.
struct EntryFacts {
    std::string_view name;
    std::int64_t size = 0;
    double date = 0;
    std::uint32_t attributes = 0;
};

// Values of an entry that only a stat gives (the hidden attribute comes from
// the name and needs none).
enum StatNeed : unsigned { needNone = 0, needSize = 1, needDate = 2, needAttributes = 4 };

// The quick request's entry test: the name against the one mask; no other
// criterion applies. Copies what it needs, so the record may change afterwards.
class TQuickEntryTest {
  public:
    explicit TQuickEntryTest(const TEasyPar& par);
    bool passes(std::string_view name) const { return masks_.matchesAny(name); }
    unsigned statNeeds() const { return needNone; }

  private:
    MaskList masks_;
};

// The extended request's entry test: include masks, exclude masks (each
// entry of either list may hold several, see maskPieces),
// attributes, date, size, in that order. Test the name first (passesName); stat
// only when statNeeds() is not needNone and the name passed, then passesRest.
// Copies what it needs, so the record may change afterwards.
class TExtEntryTest {
  public:
    explicit TExtEntryTest(const TExtPar& par);
    // Include and exclude masks; an empty include list rejects every name.
    bool passesName(std::string_view name) const;
    // Attributes, date and size of an entry whose name passed.
    bool passesRest(const EntryFacts& e) const;
    bool passes(const EntryFacts& e) const { return passesName(e.name) && passesRest(e); }
    unsigned statNeeds() const { return needs_; }

  private:
    struct Criteria {
        bool readOnly, system, hidden, archive;
        std::uint8_t sizeMode, sizeCompare;
        std::int64_t sizeLimit, sizeLow, sizeHigh;
        std::uint8_t dateMode, dateCompare;
        double date, time, rangeStartDate, rangeEndDate, rangeStartTime, rangeEndTime;
    };
    static Criteria criteriaOf(const TExtPar& par);
    static bool sizeOk(const Criteria& c, std::int64_t size);
    static bool dateOk(const Criteria& c, double date);
    static bool attributesOk(const Criteria& c, std::uint32_t attributes);
    friend bool sizePasses(const TExtPar& par, std::int64_t size);
    friend bool datePasses(const TExtPar& par, double date);
    friend bool attributesPass(const TExtPar& par, std::uint32_t attributes);

    MaskList include_, exclude_;
    Criteria c_;
    unsigned needs_ = needNone;
};

}  // namespace pgr
