#pragma once
// Turning the request records into the folder work lists of one search, and
// the checks that decide whether a search may start. Every problem reaches the
// user through a Host, in the message table's words.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/options.h"
#include "core/host/host.h"
#include "core/base/request_records.h"

namespace pgr {

// The work lists of one search, rebuilt before it starts and read (never
// written) by the walkers and the threaded run while they prepare. Entries are
// folder paths ending in "/", packed from entry 0 up to the first empty one.
struct TSearchLists {
    TDirList searchDirList{};  // the ticked search folders, in grid order
    TDirList exclDirList{};    // the ticked excluded folders; all zero for a quick search
};

// Number of folders in a work list (entries before the first empty one).
inline std::size_t dirCount(const TDirList& list) {
    return entryCount(list.folders);
}

// Packs the folders whose use flag is set (up to the first empty entry) into
// out, with their "Subdir." flags. With optimize, a later folder lying below an
// earlier one searched with its subfolders is dropped (paths compared exactly).
void condenseDirList(bool optimize, const char (&folders)[kListEntries][kPathSize],
                     const std::uint8_t (&useFlags)[kListEntries],
                     const std::uint8_t (&subdirFlags)[kListEntries], TDirList& out);

// Fills lists from the record in force (quick: easy, else ext). optimize is
// the "pgr.ini" setting optimizeSearchList.
void buildSearchRequest(bool quick, const TEasyPar& easy, const TExtPar& ext, bool optimize,
                        TSearchLists& lists);

// True when a quick search may start; otherwise the problem has been shown
// through host (message 7, or 26 for a text search without a text).
bool checkEasyPar(const TEasyPar& easy, const TSearchLists& lists, AppState appState, Host& host);
// Every folder the request searches can be listed; else the error box names
// the first that cannot (message 47 and the folder) and false.
bool checkSearchFolders(const TSearchLists& lists, Host& host);

// True when an extended search may start. Otherwise every problem found
// (messages 7, 66, 67, 68, 26; each line ended by "\n") has been shown in one
// error box. textExclMasks are the options' masks excluded from text search,
// read only when appState is SearchText.
bool checkExtPar(const TExtPar& ext, const TSearchLists& lists, AppState appState,
                 const std::vector<std::string>& textExclMasks, Host& host);
// The same with the options' own list of masks excluded from text search.
bool checkExtPar(const TExtPar& ext, const TSearchLists& lists, AppState appState, const TOptionsRec& options,
                 Host& host);

// Adds a folder (a "/" is supplied at its end) to the first empty entry of a
// folder grid's list with the given flags. With every row in use (100 folders)
// it shows message 0 with 100 and returns false; a path that an entry cannot
// hold whole shows message 62 and is not added, since a cut path is another folder.
bool addGridFolder(char (&folders)[kListEntries][kPathSize], std::uint8_t (&useFlags)[kListEntries],
                   std::uint8_t (&subdirFlags)[kListEntries], std::string_view path, bool use, bool subdirs,
                   Host& host);

}  // namespace pgr
