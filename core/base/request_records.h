#pragma once
// The search request records as the parameter pages fill them and the settings
// store keeps them. Their byte layout is fixed (packed, little-endian): stored
// blobs written by one version must be read by every other, so each field's
// offset is checked below. Text fields are NUL-terminated 8-bit arrays holding
// the file system's bytes; read and write them through the accessors.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/platform/text.h"

namespace pgr {

static_assert(std::endian::native == std::endian::little, "records are stored little-endian");

// The main window's current function.
enum class AppState : int {
    None = -1,
    SearchFiles = 1,
    FindDuplicates = 2,
    SearchText = 3,
    DupSet = 4,
    DisksOverview = 5,
    LargestFiles = 6,
};

// The kind a search function carries (the same numbers as the AppState it serves).
enum class FuncKind : int {
    Find = 1,
    Same = 2,
    Text = 3,
    DupSet = 4,
    FindLarge = 6,
};

inline constexpr std::size_t kListEntries = 101;     // entries of every list inside a record
inline constexpr std::size_t kMaxGridFolders = 100;  // rows of a folder grid; entry 100 stays empty
inline constexpr std::size_t kMaskSize = 201;        // mask texts: up to 200 bytes and the NUL
inline constexpr std::size_t kPathSize = 256;        // folder paths: up to 255 bytes and the NUL
inline constexpr std::size_t kMaskHistory = 100;     // texts kept in the quick mask history

// Criteria codes as stored in TExtPar.
enum CriterionMode : std::uint8_t { cmIgnore = 0, cmSpecific = 1, cmRange = 2 };
enum SizeCompare : std::uint8_t { scEquals = 0, scLarger = 1, scSmaller = 2 };
enum DateCompare : std::uint8_t { dcEquals = 0, dcAfter = 1, dcBefore = 2 };
enum SizeUnit : std::uint8_t { suBytes = 0, suKB = 1, suMB = 2, suGB = 3 };

#pragma pack(push, 1)

// Text-search parameters. A record that was never set is all zero.
struct TTextPar {
    char searchText[61];  // the text, or in hex mode the decoded bytes (searchLen counts, not the NUL)
    char hexDigits[61];   // hex mode: the digits as entered, upper case, trimmed; otherwise zero
    std::uint8_t searchLen;
    std::uint8_t isHex;
    std::uint8_t wholeWords;
    std::uint8_t useLinesBefore;
    std::uint8_t useLinesAfter;
    std::uint8_t linesBefore;  // 0..9
    std::uint8_t linesAfter;   // 0..9
    std::uint8_t firstOnly;
    std::uint8_t showLine;
    std::uint8_t showLineNr;
    std::uint8_t matchCase;
    std::uint8_t fastSearch;
};

// The quick request of the page "Search Parameters".
struct TEasyPar {
    char mask[kMaskSize];
    char maskHistory[kListEntries][kMaskSize];  // combo-box items, at most 100 used
    std::uint16_t historyNext;                  // next entry to overwrite once 100 exist (wraps 100 -> 0)
    char folders[kListEntries][kPathSize];      // grid row r (1..100) is entry r-1; entry 100 empty
    std::uint8_t searchFlags[kListEntries];     // "Search": the folder takes part
    std::uint8_t subdirFlags[kListEntries];     // "Subdir.": searched with all its subfolders
    std::uint8_t sameContent;
    std::uint8_t sameFilename;
    std::uint8_t ignoreExt;
    TTextPar textPar;
};

// The extended request of the page "Ext.Parameters".
struct TExtPar {
    char inclMasks[kListEntries][kMaskSize];  // packed from entry 0, ends at the first empty one
    char exclMasks[kListEntries][kMaskSize];
    char searchFolders[kListEntries][kPathSize];
    std::uint8_t searchFlags[kListEntries];
    std::uint8_t searchSubdirFlags[kListEntries];
    char exclFolders[kListEntries][kPathSize];
    std::uint8_t exclFlags[kListEntries];        // "Excl.": the exclusion is in force
    std::uint8_t exclSubdirFlags[kListEntries];  // "Subdir.": all subfolders are excluded too
    std::uint8_t attrReadOnly;
    std::uint8_t attrSystem;
    std::uint8_t attrHidden;
    std::uint8_t attrArchive;
    std::uint8_t sameContent;
    std::uint8_t sameFilename;
    std::uint8_t ignoreExt;
    std::uint8_t sizeMode;     // CriterionMode
    std::int64_t sizeValue;    // mode 1, in sizeUnit
    std::uint8_t sizeCompare;  // SizeCompare
    std::uint8_t sizeUnit;     // SizeUnit
    std::int64_t sizeLow;
    std::int64_t sizeHigh;
    std::uint8_t sizeLowUnit;
    std::uint8_t sizeHighUnit;
    std::uint8_t dateMode;     // CriterionMode
    std::uint8_t dateCompare;  // DateCompare
    double date;               // mode 1: a day count
    double time;               // mode 1: only its time of day counts
    double rangeStartDate;
    double rangeEndDate;
    double rangeStartTime;
    double rangeEndTime;
    TTextPar textPar;
};

// A condensed folder work list: the folders of one search (or its exclusions),
// packed from entry 0 and ended by the first empty entry, with their "Subdir." flags.
struct TDirList {
    char folders[kListEntries][kPathSize];
    std::uint8_t subdirFlags[kListEntries];
};

#pragma pack(pop)

static_assert(sizeof(TTextPar) == 134);
static_assert(offsetof(TTextPar, searchText) == 0);
static_assert(offsetof(TTextPar, hexDigits) == 61);
static_assert(offsetof(TTextPar, searchLen) == 122);
static_assert(offsetof(TTextPar, isHex) == 123);
static_assert(offsetof(TTextPar, wholeWords) == 124);
static_assert(offsetof(TTextPar, useLinesBefore) == 125);
static_assert(offsetof(TTextPar, useLinesAfter) == 126);
static_assert(offsetof(TTextPar, linesBefore) == 127);
static_assert(offsetof(TTextPar, linesAfter) == 128);
static_assert(offsetof(TTextPar, firstOnly) == 129);
static_assert(offsetof(TTextPar, showLine) == 130);
static_assert(offsetof(TTextPar, showLineNr) == 131);
static_assert(offsetof(TTextPar, matchCase) == 132);
static_assert(offsetof(TTextPar, fastSearch) == 133);

static_assert(sizeof(TEasyPar) == 46699);
static_assert(offsetof(TEasyPar, mask) == 0);
static_assert(offsetof(TEasyPar, maskHistory) == 201);
static_assert(offsetof(TEasyPar, historyNext) == 20502);
static_assert(offsetof(TEasyPar, folders) == 20504);
static_assert(offsetof(TEasyPar, searchFlags) == 46360);
static_assert(offsetof(TEasyPar, subdirFlags) == 46461);
static_assert(offsetof(TEasyPar, sameContent) == 46562);
static_assert(offsetof(TEasyPar, sameFilename) == 46563);
static_assert(offsetof(TEasyPar, ignoreExt) == 46564);
static_assert(offsetof(TEasyPar, textPar) == 46565);

static_assert(sizeof(TExtPar) == 92938);
static_assert(offsetof(TExtPar, inclMasks) == 0);
static_assert(offsetof(TExtPar, exclMasks) == 20301);
static_assert(offsetof(TExtPar, searchFolders) == 40602);
static_assert(offsetof(TExtPar, searchFlags) == 66458);
static_assert(offsetof(TExtPar, searchSubdirFlags) == 66559);
static_assert(offsetof(TExtPar, exclFolders) == 66660);
static_assert(offsetof(TExtPar, exclFlags) == 92516);
static_assert(offsetof(TExtPar, exclSubdirFlags) == 92617);
static_assert(offsetof(TExtPar, attrReadOnly) == 92718);
static_assert(offsetof(TExtPar, attrSystem) == 92719);
static_assert(offsetof(TExtPar, attrHidden) == 92720);
static_assert(offsetof(TExtPar, attrArchive) == 92721);
static_assert(offsetof(TExtPar, sameContent) == 92722);
static_assert(offsetof(TExtPar, sameFilename) == 92723);
static_assert(offsetof(TExtPar, ignoreExt) == 92724);
static_assert(offsetof(TExtPar, sizeMode) == 92725);
static_assert(offsetof(TExtPar, sizeValue) == 92726);
static_assert(offsetof(TExtPar, sizeCompare) == 92734);
static_assert(offsetof(TExtPar, sizeUnit) == 92735);
static_assert(offsetof(TExtPar, sizeLow) == 92736);
static_assert(offsetof(TExtPar, sizeHigh) == 92744);
static_assert(offsetof(TExtPar, sizeLowUnit) == 92752);
static_assert(offsetof(TExtPar, sizeHighUnit) == 92753);
static_assert(offsetof(TExtPar, dateMode) == 92754);
static_assert(offsetof(TExtPar, dateCompare) == 92755);
static_assert(offsetof(TExtPar, date) == 92756);
static_assert(offsetof(TExtPar, time) == 92764);
static_assert(offsetof(TExtPar, rangeStartDate) == 92772);
static_assert(offsetof(TExtPar, rangeEndDate) == 92780);
static_assert(offsetof(TExtPar, rangeStartTime) == 92788);
static_assert(offsetof(TExtPar, rangeEndTime) == 92796);
static_assert(offsetof(TExtPar, textPar) == 92804);

static_assert(sizeof(TDirList) == 25957);
static_assert(offsetof(TDirList, folders) == 0);
static_assert(offsetof(TDirList, subdirFlags) == 25856);

// Entry i of a list of fixed texts (a mask or folder list); empty past the end.
template <std::size_t N>
std::string_view entryText(const char (&list)[kListEntries][N], std::size_t i) {
    return i < kListEntries ? getFixedText(list[i]) : std::string_view{};
}
// Sets entry i (cut without splitting a UTF-8 sequence); false when i is out
// of range or the text did not fit.
template <std::size_t N>
bool setEntryText(char (&list)[kListEntries][N], std::size_t i, std::string_view s) {
    return i < kListEntries && setFixedText(list[i], s);
}
// Number of entries before the first empty one.
template <std::size_t N>
std::size_t entryCount(const char (&list)[kListEntries][N]) {
    std::size_t n = 0;
    while (n < kListEntries && list[n][0] != '\0') ++n;
    return n;
}

// The text the text search looks for: the hex digits in hex mode, else the text.
inline std::string_view textToSearch(const TTextPar& t) {
    return t.isHex ? getFixedText(t.hexDigits) : getFixedText(t.searchText);
}

}  // namespace pgr
