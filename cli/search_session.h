#pragma once
// Everything a search function needs from the command line, made once per
// command: "pgr.ini" and the data and temporary folders, the options (with
// the command's overrides), the host and view, the drive list, the archive
// hand-off, the work lists; and the run that drives a function to its end and
// writes its list.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/frontend.h"
#include "cli/output_format.h"
#include "core/archive/archive_source.h"
#include "core/base/options.h"
#include "core/disks/drive_list.h"
#include "core/search/func.h"

namespace pgr::cli {

// The request records of a search as the command line gives them; held on
// the heap, as they are large.
struct SearchRecords {
    std::unique_ptr<TEasyPar> easy = std::make_unique<TEasyPar>();
    std::unique_ptr<TExtPar> ext = std::make_unique<TExtPar>();
    bool quick = true;  // the quick record is the one in use
};

class SearchSession {
  public:
    SearchSession(CliContext& ctx, const ParsedArgs& args);
    // Removes what the search left in the working temporary folder.
    ~SearchSession();
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // Reads the settings and applies the run and format options; false after
    // writing why to stderr.
    bool prepare();
    // The operands as absolute folders ending with "/"; false after writing
    // message 47 with the first folder that does not exist or is no folder.
    bool checkFolders(const std::vector<std::string>& operands, std::vector<std::string>& folders);
    // The folder operands checked, the settings read and the records filled
    // from the options; false after telling why (message 7 when there are no
    // operands), and the command then ends with kExitError.
    bool readRecords(const std::vector<std::string>& operands, SearchRecords& r);
    // Builds the work lists from the records and validates them as a search
    // start would; false when the core refused the request (told through host).
    bool buildRequest(bool quick, const TEasyPar& easy, const TExtPar& ext, AppState appState);
    // The surroundings of a function made now.
    FuncEnv env();
    // Runs f to its end and writes its list; the exit status. With stream,
    // found entries are written while the search runs (for a function whose
    // list is its hits in the order found).
    int run(TFunc& f, bool stream = false);

    // Tells on stderr how many folders could not be read (with --verbose,
    // each one's path and why).
    void reportUnreadable(const TFunc& f);
    // The archive entries that could not be read, on stderr (the outcome
    // line tells them when nothing was found).
    void reportUnreadEntries(const TFunc& f);

    CliHost& host() { return host_; }
    // What ends a path in the path format: '\n', or '\0' with -0 (--null).
    char pathEnd() const { return pathEnd_; }
    // The technical settings read by prepare().
    const ProgramSettings& settings() const { return settings_; }
    // The stored options (with the command's overrides) read by prepare().
    const TOptionsRec& options() const { return options_; }
    // Writes "pelagrin-cli: text" for an error of the command line itself.
    int fail(std::string_view text);

  private:
    void writeList(TFunc& f, ListWriter& writer, bool headerWritten);
    // Warns of each folder checked so far that a stored exclusion leaves out.
    void warnExcludedFolders();

    CliContext& ctx_;
    const ParsedArgs& args_;
    PostedCalls calls_;
    CliHost host_;
    CliSearchView view_;
    ProgramSettings settings_;
    bool settingsRead_ = false;
    TOptionsRec options_{};
    TSearchLists lists_{};
    TDriveList drives_;
    std::unique_ptr<TArchiveHandoff> archives_;
    OutputFormat format_ = OutputFormat::Path;
    char pathEnd_ = '\n';
    std::vector<std::string> checked_;  // the search folders checkFolders took
};

}  // namespace pgr::cli
