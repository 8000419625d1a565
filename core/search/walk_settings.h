#pragma once
// Turns the options record and the search request into the settings a walker
// reads, once per search.
#include "core/base/options.h"
#include "core/base/request_records.h"
#include "core/search/walker.h"

namespace pgr {

// The request's excluded folders (exclDirList) come first, then the options'
// excluded folders whose "Excl." box is ticked, each with its "Subdir." box.
// Hidden and system files are skipped when the option says so, unless an
// extended request ticks the matching attribute box; zero-length files are
// skipped when the option says so, unless an extended request asks for empty
// files by its size criterion. filterNeedsStat is left on: the caller clears
// it when its entry test reads names only.
WalkSettings makeWalkSettings(FuncKind funcKind, const TOptionsRec& options, const TExtPar& ext,
                              const TEasyPar& easy, bool quick, const TDirList& exclDirList);

// The folders of a work list (searchDirList), up to its first empty entry,
// as the walker takes them.
std::vector<TDirlistEntry> dirListEntries(const TDirList& list);

// The folders no walk enters by default (the user's Trash folders, the
// program's own data folder), each as an excluded folder with its
// subfolders, except one that holds a search root: a search inside a Trash
// folder searches it.
std::vector<ExcludedFolder> protectedExclusions(const std::vector<std::string>& protectedFolders,
                                                const std::vector<TDirlistEntry>& roots);

// An extended request that asks for empty files (size equals 0, smaller than
// 1, or a range from 0), compared on the raw values without their units.
bool asksForEmptyFiles(const TExtPar& ext);

}  // namespace pgr
