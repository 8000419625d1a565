#pragma once
// The parameter pages as the settings store keeps them, one copy per search
// function under the function's suffix, and the page rules that need no
// widget: the quick mask and its history, the duplicate boxes, the defaults.
//
// The page models (EasyPage, ExtPage) hold what the widgets show; the GUI
// copies its controls into them and back, so every rule lives here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/request_records.h"

namespace pgr {

class Host;
class TIni;

inline constexpr std::size_t kActivePageSize = 31;    // "searchActivePage" + suffix, NUL-terminated
inline constexpr std::size_t kDupSetParSize = 92721;  // "DupSet": the duplicates-by-set page record
inline constexpr std::size_t kCopyFilesSize = 26114;  // "copyFiles": the copy and move dialog's state
inline constexpr const char* kPageEasy = "pgEasy";
inline constexpr const char* kPageExtended = "pgExtended";

// The duplicates-by-set and copy dialog records are laid out by their owners;
// the store only moves them whole.
using TDupSetParBuffer = std::array<unsigned char, kDupSetParSize>;
using TCopyFilesBuffer = std::array<unsigned char, kCopyFilesSize>;

// "Find", "Same", "Text", "DupSet", "Disk" for appState 1..5; empty for any
// other state (no page is stored for it).
std::string_view functionSuffix(AppState state);
// "EasyPar" / "ExtPar" / "searchActivePage" + suffix; empty without a suffix.
std::string easyParEntry(AppState state);
std::string extParEntry(AppState state);
std::string activePageEntry(AppState state);

// Stores the record under its function's entry. False, after the error box
// "Error in ini.save, saveEasyPar()" (resp. "SaveExtPar()"), when the store
// refused it; false without a message for a state that has no suffix.
bool storeEasyPar(TIni& ini, AppState state, const TEasyPar& par, Host& host);
bool storeExtPar(TIni& ini, AppState state, const TExtPar& par, Host& host);
// Reads the function's record; false (record untouched) when there is none,
// and the caller then puts the defaults onto the page.
bool loadEasyPar(TIni& ini, AppState state, TEasyPar& par);
bool loadExtPar(TIni& ini, AppState state, TExtPar& par);

// Stores the name of the page shown last. Only "pgEasy" and "pgExtended" are
// stored; another name is ignored (false, no message). A failed store shows
// "Error in saveSearchActivePage".
bool saveSearchActivePage(TIni& ini, AppState state, std::string_view pageName, Host& host);
// The page to open a function's pages on: "pgExtended" when that is stored,
// else "pgEasy" (also for a missing or damaged entry).
std::string loadSearchActivePage(TIni& ini, AppState state);

// "DupSet" ("Error in ini.save, saveDupSetPar()") and "copyFiles" ("Error in
// ini.save, TfrmCopyFiles.FormClose()"). Loading: false, buffer untouched,
// when the entry is missing.
bool storeDupSetPar(TIni& ini, const TDupSetParBuffer& rec, Host& host);
bool loadDupSetPar(TIni& ini, TDupSetParBuffer& rec);
bool storeCopyFiles(TIni& ini, const TCopyFilesBuffer& rec, Host& host);
bool loadCopyFiles(TIni& ini, TCopyFilesBuffer& rec);

// "TextRegex": what the text parameters record has no room for, kept beside
// it. The record holds the pattern's first 60 bytes as its text; this entry
// says that the text is a regular expression and holds the whole pattern.
inline constexpr std::size_t kRegexPatternMax = 4096;
#pragma pack(push, 1)
struct TTextRegexPar {
    std::uint8_t isRegex;                // "Regular expression", 0 or 1
    char pattern[kRegexPatternMax + 1];  // the whole pattern, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(TTextRegexPar) == 4098);
static_assert(offsetof(TTextRegexPar, isRegex) == 0);
static_assert(offsetof(TTextRegexPar, pattern) == 1);
inline constexpr const char* kTextRegexEntry = "TextRegex";

// Stores the entry ("Error in ini.save, saveTextRegex()" when refused).
bool storeTextRegex(TIni& ini, const TTextRegexPar& rec, Host& host);
// False, record untouched, when the entry is missing.
bool loadTextRegex(TIni& ini, TTextRegexPar& rec);
// The regular expression the parameters stand for: the entry's pattern when
// its start is the record's text (the record may have been changed without
// it, by loading a parameter set), else the record's text; empty when the
// entry does not say "Regular expression" or the parameters are hex codes.
std::string regexPatternOf(const TTextPar& par, const TTextRegexPar& rec);

// One row of a folder grid.
struct FolderRow {
    std::string path;
    bool search = false;  // "Search" (or "Excl.")
    bool subdir = false;  // "Subdir."
    bool operator==(const FolderRow&) const = default;
};

// What the quick page "Search Parameters" shows.
struct EasyPage {
    std::string maskText;              // the mask box as typed
    std::vector<std::string> history;  // the mask box's items, at most 100
    std::vector<FolderRow> folders;    // grid rows 1.. (at most 100)
    bool sameContent = true, sameFilename = false, ignoreExt = false;
};

// What the extended page "Ext.Parameters" shows (the criteria live in the record).
struct ExtPage {
    std::vector<std::string> inclMasks, exclMasks;  // grid rows; blank rows are skipped when saved
    std::vector<FolderRow> searchFolders, exclFolders;
    bool attrArchive = false, attrReadOnly = false, attrHidden = false, attrSystem = false;
    bool sameContent = true, sameFilename = false, ignoreExt = false;
};

// Puts a mask into the history unless it is there (ignoring case): appended
// while fewer than 100 are held, else it replaces the item at the rotating
// index, which wraps from 100 to 0 before use and then advances.
void addMaskToHistory(std::vector<std::string>& history, std::uint16_t& rotatingIndex,
                      const std::string& mask);
// Neither "Same Content" nor "Same Filename": "Same Content" is ticked.
void ensureDuplicateMode(bool& sameContent, bool& sameFilename);

// Copies the quick page into its record: the stored mask (see quickMask), the
// history (the page's history gains the mask), the folders (row r into entry
// r - 1, at most 100), the duplicate boxes (the page's too, when neither
// was ticked). The text-search parameters are left as they are.
void saveEasyPar(EasyPage& page, TEasyPar& par);
// The page that shows a record.
EasyPage showEasyPar(const TEasyPar& par);
// Copies the extended page into its record: masks packed from entry 0 ("*"
// when no include mask is left), folders row by row, attribute and duplicate
// boxes. Size, date and text-search parameters are left as they are.
void SaveExtPar(ExtPage& page, TExtPar& par);
ExtPage showExtPar(const TExtPar& par);
// Only the search folders of a record (rows as the pages hold them).
void setEasyFolders(TEasyPar& par, const std::vector<FolderRow>& rows);
void setExtSearchFolders(TExtPar& par, const std::vector<FolderRow>& rows);

// The folder list a page starts with: the user's home folder alone, both
// boxes ticked (no row when the home folder is not known). Searching the
// whole system is a choice the user makes, never the default.
std::vector<FolderRow> homeRows();
// The quick page of a function that has no stored record: the home row,
// mask "*", "Same Content" only.
EasyPage easyDefaults();
// The extended page's defaults ("Restore default entries"): "*" as the one
// include mask (a name without a dot is a file like any other), the home
// row, no exclusions, no attribute, "Same Content" only.
ExtPage extDefaults();
// The record part of the extended defaults: size ignored with compare code 1
// ("larger than"), date ignored with every date and time set to now.
void setExtCriteriaDefaults(TExtPar& par, double now);

}  // namespace pgr
