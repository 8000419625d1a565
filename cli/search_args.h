#pragma once
// Turning the search options of the command line into the request records,
// filled exactly as the two parameter pages fill them, so that the core
// validates and runs a command-line search like one started in the window.
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "core/host/host.h"
#include "core/base/request_records.h"

namespace pgr::cli {

// The option groups every search subcommand shares.
const OptionGroup& searchOptionGroup();  // masks, exclusions, size, date, attributes, subfolders
const OptionGroup& runOptionGroup();     // threads, data folder, archives, folders

// The criteria texts of the extended search. Each fills only its own fields
// of ext; false with error set (in the message table's words where it has
// them) for a text it cannot read.
//   size: "+100K" larger, "-1M" smaller, "=0" (or "0") equal, "10K..2M" a range;
//         units none (bytes), K, M, G (1024 each)
//   date: "+2024-03-01" after, "-2024-03-01T09:30" before, "=DAY" on that day
//         or minute, "2024-01-01..2024-02-01" a range, in local time
//   attributes: any of r, h, s, a, optionally separated by commas
bool parseSizeCriterion(std::string_view text, TExtPar& ext, std::string& error);
bool parseDateCriterion(std::string_view text, TExtPar& ext, std::string& error);
bool parseAttrCriterion(std::string_view text, TExtPar& ext, std::string& error);

// arg made absolute against cwd (ending with "/"), "." and ".." resolved by name.
std::string absoluteFolder(std::string_view arg, std::string_view cwd);

// True when any option of the extended search was given.
bool wantsExtended(const ParsedArgs& a);

// Fills the quick record (quick true) or the extended one from the parsed
// options and the folders (absolute, ending with "/"); excluded folders are
// made absolute against cwd. Problems the pages
// would show go through host; the others are set in error. false on any.
bool fillSearchRecords(const ParsedArgs& a, const std::vector<std::string>& folders, bool& quick,
                       TEasyPar& easy, TExtPar& ext, std::string_view cwd, Host& host, std::string& error);

}  // namespace pgr::cli
