#pragma once
// Copying or moving the selected entries of a found-files list into one target
// folder, flat or keeping each file's folders below the target. Entries inside
// archives are extracted and copied (also when moving). An existing target is
// replaced only after the overwrite question, and only by a whole copy.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/config/date_text.h"
#include "core/filelist/copy_history.h"
#include "core/filelist/file_op_view.h"
#include "core/host/host.h"
#include "core/platform/numfmt.h"
#include "core/base/found_file_rec.h"

namespace pgr {

class TVLM;

// "<size> - <dd/mm/yyyy> <time>" of a file (the date's separator and the time
// as the formats have them), or the internal-error text when it cannot be
// looked at.
std::string MyGetFileInfoStr(const std::string& path, const NumberSeparators& seps, const DateTimeFormats& f);
inline constexpr const char* kFileInfoError = "* internal Error in MyGetFileInfoStr.... *";

// Texts of the dialog by mode.
struct CopyModeTexts {
    const char* caption;
    const char* text;
    const char* doneCaption;
    const char* notDoneCaption;
    const char* button;
};
CopyModeTexts copyModeTexts(bool copyMode);

// Extracts one archive entry into destFolder (a folder of this run's own);
// true with the extracted file's path.
using ExtractEntryFn =
    std::function<bool(const TFoundFileRec& rec, const std::string& destFolder, std::string& extractedPath)>;

struct CopyRunOptions {
    std::string targetText;  // as typed
    bool keepFolders = true;
    NumberSeparators seps;
    DateTimeFormats dateFormats;
};

struct CopyTally {
    std::int64_t done = 0;
    std::int64_t skipped = 0;  // same file, other kinds, No answers
    std::int64_t changed = 0;  // moving: no longer the file that was found
    std::int64_t failed = 0;
    std::int64_t notAllKept = 0;  // moved, but not with owner, group, times or attributes all kept
    bool started = false;      // the checks of the target passed and the loop ran
    bool cancelled = false;
    bool diskFull = false;
};

class TCopyFiles {
  public:
    // rows: the selected rows (record indexes) in row order; tempPath: the
    // working temporary folder, where archive entries are extracted.
    TCopyFiles(bool copyMode, TVLM& store, std::vector<std::int64_t> rows, Host& host, FileOpView& view,
               TCopyHistory& history, ExtractEntryFn extract, std::string tempPath);

    bool copyMode() const { return copyMode_; }
    std::int64_t selectedCount() const { return static_cast<std::int64_t>(rows_.size()); }
    // One press of Copy / Move.
    CopyTally run(const CopyRunOptions& options);
    void requestCancel() { cancel_ = true; }
    bool running() const { return running_; }
    std::int64_t doneCount() const { return done_; }
    std::int64_t notDoneCount() const { return notDone_; }
    // The last run did every selected entry (the dialog then closes).
    bool allDone() const { return allDone_; }

  private:
    enum class Decision { Go, Skip, Cancel };
    Decision askExisting(const std::string& source, const std::string& dest, const CopyRunOptions& o);

    bool copyMode_;
    TVLM& store_;
    std::vector<std::int64_t> rows_;
    Host& host_;
    FileOpView& view_;
    TCopyHistory& history_;
    ExtractEntryFn extract_;
    std::string tempPath_;
    std::atomic<bool> cancel_{false}, running_{false};
    bool allDone_ = false;
    bool overwriteDecided_ = false, yesToAll_ = false, noToAll_ = false;
    std::int64_t done_ = 0, notDone_ = 0;
};

}  // namespace pgr
