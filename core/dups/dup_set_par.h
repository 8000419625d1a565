#pragma once
// TDupSetPar: the stored record of the "Dup.Files by Set" page (settings
// entry "DupSet"), and the checks made before duplicates by set may start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/request_records.h"

namespace pgr {

class Host;
class TIni;

#pragma pack(push, 1)
struct TDupSetPar {
    char sourceFilters[kListEntries][kMaskSize];  // packed from entry 0; "*" when the grid holds none
    char exclFiles[kListEntries][kMaskSize];      // packed; apply to both sets
    char sourceFolders[kListEntries][kPathSize];  // grid row r is entry r - 1
    char searchFolders[kListEntries][kPathSize];
    std::uint8_t sourceSearchFlags[kListEntries];
    std::uint8_t sourceSubdirFlags[kListEntries];
    std::uint8_t searchSearchFlags[kListEntries];
    std::uint8_t searchSubdirFlags[kListEntries];
    std::uint8_t sameContent;
    std::uint8_t sameFilename;
    std::uint8_t ignoreExt;
};
#pragma pack(pop)

static_assert(sizeof(TDupSetPar) == 92721);
static_assert(offsetof(TDupSetPar, sourceFilters) == 0);
static_assert(offsetof(TDupSetPar, exclFiles) == 20301);
static_assert(offsetof(TDupSetPar, sourceFolders) == 40602);
static_assert(offsetof(TDupSetPar, searchFolders) == 66458);
static_assert(offsetof(TDupSetPar, sourceSearchFlags) == 92314);
static_assert(offsetof(TDupSetPar, sourceSubdirFlags) == 92415);
static_assert(offsetof(TDupSetPar, searchSearchFlags) == 92516);
static_assert(offsetof(TDupSetPar, searchSubdirFlags) == 92617);
static_assert(offsetof(TDupSetPar, sameContent) == 92718);
static_assert(offsetof(TDupSetPar, sameFilename) == 92719);
static_assert(offsetof(TDupSetPar, ignoreExt) == 92720);

inline constexpr const char* kDupSetEntry = "DupSet";

// The record a page without a stored record shows: "Same Content" ticked,
// no folders, the source filter "*".
TDupSetPar defaultDupSetPar();

// What a page (or the command line) puts into the record.
struct DupSetPage {
    struct Row {
        std::string folder;
        bool search = true;
        bool subdirs = true;
    };
    std::vector<Row> sourceRows, searchRows;
    std::vector<std::string> sourceFilters, exclFiles;  // blank rows are left out
    bool sameContent = true, sameFilename = false, ignoreExt = false;
};

// saveDupSetPar's record side: clears the folder entries, writes each row
// (folders get a "/" at their end), packs the non-blank masks ("*" when no
// source filter), and ticks "Same Content" when both options are clear (the
// page is told through sameContent). False when a text does not fit its
// entry whole (nothing is cut: a cut folder is another folder).
bool fillDupSetPar(DupSetPage& page, TDupSetPar& par);

// saveDupSetPar: fills the record from the page and stores it as "DupSet";
// a failed store shows "Error in ini.save, saveDupSetPar()" and returns false.
bool saveDupSetPar(DupSetPage& page, TDupSetPar& par, TIni& ini, Host& host);
// The stored record, or the defaults (defaultDupSetPar) when there is none.
TDupSetPar loadDupSetPar(TIni& ini);
// What a page shows of a record: the folder rows and flags, the masks up to
// the first blank entry (no filter row for a lone "*"), the three options.
DupSetPage dupSetPageOf(const TDupSetPar& par);

// True when duplicates by set may start; otherwise every problem (messages
// 64, 65 and 69, each line ended by "\n") has been shown in one error box.
bool checkDupSetPar(const TDupSetPar& par, Host& host);
// The problems alone, in the order they are shown.
std::string dupSetParProblems(const TDupSetPar& par);

}  // namespace pgr
