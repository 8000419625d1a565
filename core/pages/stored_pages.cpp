/*
 * Converts between the parameter pages and the fixed-size records kept in the ini store, and
 * stores and loads those records. On the way out a save function fills a record from its page and
 * a store function writes the record's bytes; on the way in a load function is followed by a show
 * function. Records are stored as raw memory, so a change to their layout changes the meaning of
 * data already stored. Saving can also change the page itself, for instance its duplicate options.
 */
#include "core/pages/stored_pages.h"

#include <algorithm>
#include <cstring>

#include "core/config/tini.h"
#include "core/host/host.h"
#include "core/platform/paths.h"
#include "core/platform/text.h"
#include "core/search/criteria.h"

namespace pgr {

namespace {

// Joins prefix and suffix, so "EasyPar" for SearchFiles gives "EasyParFind". An empty result marks
// a function without an entry, which storeEntry and loadEntry answer with false.
std::string entryName(std::string_view prefix, AppState state) {
    std::string_view suffix = functionSuffix(state);
    if (suffix.empty()) return {};
    return std::string(prefix) + std::string(suffix);
}

bool storeEntry(TIni& ini, const std::string& name, const void* rec, std::size_t size, Host& host,
                std::string_view errorText) {
    // No error box here: a missing name means there is nothing to store, while a failed save is
    // shown to the user.
    if (name.empty()) return false;
    if (ini.save(name, rec, size)) return true;
    host.errorBox(errorText);
    return false;
}

// Reads a whole record through a copy, so that a value cut short by a damaged
// file never leaves the caller's record half old, half new.
template <class Rec>
bool loadEntry(TIni& ini, const std::string& name, Rec& rec) {
    if (name.empty()) return false;
    // The load writes raw bytes over the copy, so Rec has to be a plain type without pointers or
    // owned memory.
    Rec copy = rec;
    if (!ini.load(name, &copy, sizeof copy)) return false;
    rec = copy;
    return true;
}

// Row r goes to slot r of all three arrays, which keeps a path and its two flags together. Rows
// from kMaxGridFolders on are dropped without a message.
template <std::size_t N>
void copyFolderRows(const std::vector<FolderRow>& rows, char (&folders)[kListEntries][N],
                    std::uint8_t (&search)[kListEntries], std::uint8_t (&subdir)[kListEntries]) {
    // Cleared first, because a list shorter than the previous one would otherwise leave old
    // folders behind its last row.
    std::memset(folders, 0, sizeof folders);
    std::memset(search, 0, sizeof search);
    std::memset(subdir, 0, sizeof subdir);
    for (std::size_t r = 0; r < rows.size() && r < kMaxGridFolders; ++r) {
        setFixedText(folders[r], rows[r].path);
        search[r] = rows[r].search ? 1 : 0;
        subdir[r] = rows[r].subdir ? 1 : 0;
    }
}

// Empty slots are skipped and the rows close up. The flags are read by slot and not by row: with
// slots 0 and 2 filled, the second row takes its flags from slot 2.
template <std::size_t N>
std::vector<FolderRow> folderRowsOf(const char (&folders)[kListEntries][N],
                                    const std::uint8_t (&search)[kListEntries],
                                    const std::uint8_t (&subdir)[kListEntries]) {
    std::vector<FolderRow> rows;
    for (std::size_t i = 0; i < kMaxGridFolders; ++i) {
        std::string_view p = entryText(folders, i);
        if (p.empty()) continue;
        rows.push_back({std::string(p), search[i] != 0, subdir[i] != 0});
    }
    return rows;
}

// Blank rows take no slot, so "*.txt", " ", "*.doc" fill slots 0 and 1.
template <std::size_t N>
void copyMasks(const std::vector<std::string>& rows, char (&list)[kListEntries][N]) {
    std::memset(list, 0, sizeof list);
    std::size_t n = 0;
    for (const std::string& row : rows) {
        std::string_view m = trimBlanks(row);
        if (m.empty()) continue;
        // Tested after the blank check, so only real masks count towards the limit; those beyond
        // it are dropped.
        if (n >= kListEntries) break;
        setFixedText(list[n++], m);
    }
}

template <std::size_t N>
std::vector<std::string> masksOf(const char (&list)[kListEntries][N]) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < entryCount(list); ++i) out.emplace_back(entryText(list, i));
    return out;
}

}  // namespace

// The suffixes are part of the stored entry names. Changing one would leave the records already
// stored under the old name unfound.
std::string_view functionSuffix(AppState state) {
    switch (state) {
        case AppState::SearchFiles:
            return "Find";
        case AppState::FindDuplicates:
            return "Same";
        case AppState::SearchText:
            return "Text";
        case AppState::DupSet:
            return "DupSet";
        case AppState::DisksOverview:
            return "Disk";
        default:
            return {};
    }
}

std::string easyParEntry(AppState state) {
    return entryName("EasyPar", state);
}
std::string extParEntry(AppState state) {
    return entryName("ExtPar", state);
}
std::string activePageEntry(AppState state) {
    return entryName("searchActivePage", state);
}

bool storeEasyPar(TIni& ini, AppState state, const TEasyPar& par, Host& host) {
    return storeEntry(ini, easyParEntry(state), &par, sizeof par, host, "Error in ini.save, saveEasyPar()");
}

bool storeExtPar(TIni& ini, AppState state, const TExtPar& par, Host& host) {
    return storeEntry(ini, extParEntry(state), &par, sizeof par, host, "Error in ini.save, SaveExtPar()");
}

bool loadEasyPar(TIni& ini, AppState state, TEasyPar& par) {
    return loadEntry(ini, easyParEntry(state), par);
}

bool loadExtPar(TIni& ini, AppState state, TExtPar& par) {
    return loadEntry(ini, extParEntry(state), par);
}

bool saveSearchActivePage(TIni& ini, AppState state, std::string_view pageName, Host& host) {
    // Refuses an unknown name before anything is written, and without an error box.
    if (pageName != kPageEasy && pageName != kPageExtended) return false;
    // Zero-filled because the whole array is stored, not just the name.
    char rec[kActivePageSize]{};
    setFixedText(rec, pageName);
    return storeEntry(ini, activePageEntry(state), rec, sizeof rec, host, "Error in saveSearchActivePage");
}

// Falls back to the quick page for a function without an entry, a failed load or an unknown name,
// so the result is one of the two page names in every case.
std::string loadSearchActivePage(TIni& ini, AppState state) {
    std::string name = activePageEntry(state);
    char rec[kActivePageSize]{};
    if (name.empty() || !ini.load(name, rec, sizeof rec)) return kPageEasy;
    return getFixedText(rec) == kPageExtended ? kPageExtended : kPageEasy;
}

// The entry name is fixed and not built from a function, so there is one such record per store.
bool storeDupSetPar(TIni& ini, const TDupSetParBuffer& rec, Host& host) {
    return storeEntry(ini, "DupSet", rec.data(), rec.size(), host, "Error in ini.save, saveDupSetPar()");
}

bool loadDupSetPar(TIni& ini, TDupSetParBuffer& rec) {
    return loadEntry(ini, "DupSet", rec);
}

bool storeCopyFiles(TIni& ini, const TCopyFilesBuffer& rec, Host& host) {
    return storeEntry(ini, "copyFiles", rec.data(), rec.size(), host,
                      "Error in ini.save, TfrmCopyFiles.FormClose()");
}

bool loadCopyFiles(TIni& ini, TCopyFilesBuffer& rec) {
    return loadEntry(ini, "copyFiles", rec);
}

bool storeTextRegex(TIni& ini, const TTextRegexPar& rec, Host& host) {
    return storeEntry(ini, kTextRegexEntry, &rec, sizeof rec, host, "Error in ini.save, saveTextRegex()");
}

bool loadTextRegex(TIni& ini, TTextRegexPar& rec) {
    if (!loadEntry(ini, kTextRegexEntry, rec)) return false;
    // The bytes come from a file and may lack an ending zero, so one is forced into the last
    // place.
    rec.pattern[kRegexPatternMax] = '\0';
    return true;
}

// Gives an empty text when the search is no regex or is a hex search. Otherwise searchText
// decides, and the longer rec.pattern is used only if it begins with that text: "ab+" with the
// pattern "ab+c" gives "ab+c", while "xy" with the same pattern gives "xy".
std::string regexPatternOf(const TTextPar& par, const TTextRegexPar& rec) {
    if (rec.isRegex == 0 || par.isHex != 0) return {};
    // The length is capped so that a wrong searchLen cannot carry the view past the array.
    const std::string_view text(par.searchText, std::min<std::size_t>(par.searchLen, sizeof par.searchText - 1));
    const std::string_view whole = getFixedText(rec.pattern);
    return std::string(!text.empty() && whole.substr(0, text.size()) == text ? whole : text);
}

// A mask already present, ignoring case, changes nothing, not even its place. New masks are
// appended until the list is full; from then on each replaces the entry at rotatingIndex, which
// moves on by one. The index does not move while the list still grows.
void addMaskToHistory(std::vector<std::string>& history, std::uint16_t& rotatingIndex,
                      const std::string& mask) {
    for (const std::string& h : history)
        if (equalNoCase(h, mask)) return;
    if (history.size() < kMaskHistory) {
        history.push_back(mask);
        return;
    }
    // Wraps after the last slot and also catches an out-of-range index read from a stored record.
    if (rotatingIndex >= kMaskHistory) rotatingIndex = 0;
    history[rotatingIndex] = mask;
    ++rotatingIndex;
}

// Keeps at least one of the two criteria set. When both are off, content is chosen.
void ensureDuplicateMode(bool& sameContent, bool& sameFilename) {
    if (!sameContent && !sameFilename) sameContent = true;
}

namespace {

// Both pages and both records hold the duplicate options under the same names.
template <class Page, class Par>
void saveDuplicateMode(Page& page, Par& par) {
    // Corrects the page as well as the record, so the two agree after saving.
    ensureDuplicateMode(page.sameContent, page.sameFilename);
    par.sameContent = page.sameContent ? 1 : 0;
    par.sameFilename = page.sameFilename ? 1 : 0;
    par.ignoreExt = page.ignoreExt ? 1 : 0;
}

// Shows the flags as stored, without ensureDuplicateMode: a record with both criteria off shows
// both off until the page is next saved.
template <class Par, class Page>
void showDuplicateMode(const Par& par, Page& page) {
    page.sameContent = par.sameContent != 0;
    page.sameFilename = par.sameFilename != 0;
    page.ignoreExt = par.ignoreExt != 0;
}

}  // namespace

// par should already hold the function's loaded record, since the history's rotating index is
// taken from there and not from the page. The mask from quickMask goes into both the record and
// the history, while page.maskText stays as typed.
void saveEasyPar(EasyPage& page, TEasyPar& par) {
    const std::string mask = quickMask(page.maskText);
    setFixedText(par.mask, mask);
    // A history longer than the record holds (a hand-filled page) keeps its first 100.
    if (page.history.size() > kMaskHistory) page.history.resize(kMaskHistory);
    std::uint16_t next = par.historyNext;  // packed: never bind a reference to the field
    addMaskToHistory(page.history, next, mask);
    par.historyNext = next;
    // Slots past the end of the history must be empty, as showEasyPar skips those when it rebuilds
    // the list.
    std::memset(par.maskHistory, 0, sizeof par.maskHistory);
    for (std::size_t i = 0; i < page.history.size(); ++i) setFixedText(par.maskHistory[i], page.history[i]);
    copyFolderRows(page.folders, par.folders, par.searchFlags, par.subdirFlags);
    saveDuplicateMode(page, par);
}

EasyPage showEasyPar(const TEasyPar& par) {
    EasyPage page;
    page.maskText = std::string(getFixedText(par.mask));
    for (std::size_t i = 0; i < kMaskHistory; ++i) {
        std::string_view h = entryText(par.maskHistory, i);
        // Trimming serves only the test; the entry itself keeps its blanks.
        if (!trimBlanks(h).empty()) page.history.emplace_back(h);
    }
    page.folders = folderRowsOf(par.folders, par.searchFlags, par.subdirFlags);
    showDuplicateMode(par, page);
    return page;
}

// Writes only what the page holds. Other fields of par, such as the size and date criteria, keep
// their values, so par has to be filled beforehand.
void SaveExtPar(ExtPage& page, TExtPar& par) {
    copyMasks(page.inclMasks, par.inclMasks);
    // copyMasks packs from slot 0, so an empty first slot means no mask at all. The record then
    // gets "*", while the page's own list stays empty.
    if (par.inclMasks[0][0] == '\0') setFixedText(par.inclMasks[0], "*");
    copyFolderRows(page.searchFolders, par.searchFolders, par.searchFlags, par.searchSubdirFlags);
    copyMasks(page.exclMasks, par.exclMasks);
    copyFolderRows(page.exclFolders, par.exclFolders, par.exclFlags, par.exclSubdirFlags);
    par.attrArchive = page.attrArchive ? 1 : 0;
    par.attrReadOnly = page.attrReadOnly ? 1 : 0;
    par.attrHidden = page.attrHidden ? 1 : 0;
    par.attrSystem = page.attrSystem ? 1 : 0;
    saveDuplicateMode(page, par);
}

ExtPage showExtPar(const TExtPar& par) {
    ExtPage page;
    page.inclMasks = masksOf(par.inclMasks);
    page.exclMasks = masksOf(par.exclMasks);
    page.searchFolders = folderRowsOf(par.searchFolders, par.searchFlags, par.searchSubdirFlags);
    page.exclFolders = folderRowsOf(par.exclFolders, par.exclFlags, par.exclSubdirFlags);
    page.attrArchive = par.attrArchive != 0;
    page.attrReadOnly = par.attrReadOnly != 0;
    page.attrHidden = par.attrHidden != 0;
    page.attrSystem = par.attrSystem != 0;
    showDuplicateMode(par, page);
    return page;
}

// Touches nothing but the folder fields, which lets TParamPages update a stored record without its
// page.
void setEasyFolders(TEasyPar& par, const std::vector<FolderRow>& rows) {
    copyFolderRows(rows, par.folders, par.searchFlags, par.subdirFlags);
}

void setExtSearchFolders(TExtPar& par, const std::vector<FolderRow>& rows) {
    copyFolderRows(rows, par.searchFolders, par.searchFlags, par.searchSubdirFlags);
}

std::vector<FolderRow> homeRows() {
    std::vector<FolderRow> rows;
    const std::string home = userHomeFolder();
    // A home path that does not fit with its ending zero is left out, because a shortened one
    // would name another folder. The list is then empty.
    if (!home.empty() && home.size() < kPathSize) rows.push_back({home, true, true});
    return rows;
}

EasyPage easyDefaults() {
    EasyPage page;
    page.maskText = "*";
    page.folders = homeRows();
    return page;
}

ExtPage extDefaults() {
    ExtPage page;
    page.inclMasks = {"*"};
    page.searchFolders = homeRows();
    return page;
}

// Both modes are set to cmIgnore; the other fields just get a defined start. The same value of now
// goes unsplit into the date and the time fields, so each range starts and ends at the same
// moment.
void setExtCriteriaDefaults(TExtPar& par, double now) {
    par.sizeMode = cmIgnore;
    par.sizeCompare = scLarger;
    par.sizeValue = 0;
    par.sizeUnit = suBytes;
    par.sizeLow = par.sizeHigh = 0;
    par.sizeLowUnit = par.sizeHighUnit = suBytes;
    par.dateMode = cmIgnore;
    par.dateCompare = dcEquals;
    par.date = par.rangeStartDate = par.rangeEndDate = now;
    par.time = par.rangeStartTime = par.rangeEndTime = now;
}

}  // namespace pgr
