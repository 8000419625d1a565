#pragma once
// Replacing the selected files of a duplicates list by links to the copy
// their group keeps (hard links, symbolic links or clones), so that the data
// is on disk once. The kept copy of a group is one of its files that are not
// selected (a SOURCE file first, in duplicates by set), held shared and
// checked while its group is acted on; each file to replace is held
// exclusively and checked to be the file found right before the act. Entries
// inside archives are never replaced nor linked to, and a SOURCE file of
// duplicates by set is never replaced. The window's dialog and the command
// line share it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/filelist/file_op_view.h"
#include "core/host/host.h"
#include "core/platform/link_replace.h"
#include "core/platform/numfmt.h"

namespace pgr {

class TVLM;

inline constexpr const char* kAskLinkWholeGroups =
    "Every file of a duplicate group is selected. Keep the first file of each such group and replace the "
    "others with links to it?";

struct LinkRunOptions {
    LinkKind kind = LinkKind::Hard;
    bool absolute = false;  // symbolic links hold absolute paths
    // The information box with the summary at the end of the run.
    bool showSummary = true;
    NumberSeparators separators;  // of the summary's sizes
};

// What one run did, and why the rest was not replaced.
struct LinkTally {
    std::int64_t linked = 0;
    std::int64_t freed = 0;        // bytes no longer held twice
    std::int64_t vanished = 0;     // gone before their turn
    std::int64_t changed = 0;      // no longer the file that was found
    std::int64_t keptChanged = 0;  // the group's kept copy is not the file found or is in use by another run
    std::int64_t unheld = 0;       // in use by another run, or not to be opened or locked
    std::int64_t otherFs = 0;      // a hard link or a clone across file systems
    std::int64_t linkLimit = 0;    // the kept copy has the most hard links its file system allows
    std::int64_t noClone = 0;      // its file system cannot clone
    std::int64_t differs = 0;      // the kernel found other content (clones)
    std::int64_t sameFile = 0;     // one file with the kept copy already
    std::int64_t failed = 0;
    std::int64_t sources = 0;      // SOURCE files of duplicates by set: never replaced
    std::int64_t keptSelected = 0;  // selected, but kept as the copy of a wholly selected group
    std::int64_t noKeptFile = 0;   // its group keeps only archive entries: nothing to link to
    // Entries passed over.
    std::int64_t alreadyDeleted = 0;
    std::int64_t inArchives = 0;
    std::int64_t skipped = 0;      // not a file of a duplicate group
    bool cancelled = false;
    bool wholeGroupsDeclined = false;  // the whole-group question was answered No: nothing done
    // The folders of the files whose file system cannot clone: one for each
    // such file system, said once.
    std::vector<std::string> noCloneFolders;
    std::vector<std::string> problems;  // "path: reason" of each file not replaced for a fault
};

class TLinkFiles {
  public:
    // rows: the selected rows (record indexes) in row order, taken now.
    TLinkFiles(TVLM& store, std::vector<std::int64_t> rows, Host& host, FileOpView& view);

    std::int64_t selectedCount() const { return static_cast<std::int64_t>(rows_.size()); }
    // The selected files of duplicate groups that a run may replace, and
    // their bytes (what the dialog says it frees at most).
    struct Preview {
        std::int64_t files = 0, bytes = 0, groups = 0;
    };
    Preview preview() const;

    LinkTally run(const LinkRunOptions& options);
    // From any thread: the run ends after the current file (a clone between
    // two of its ranges).
    void requestCancel() { cancel_ = true; }
    bool running() const { return running_; }
    bool linkedSomething() const { return linkedSomething_; }

  private:
    // A SOURCE file of duplicates by set (its identity beside the record says so).
    bool isSource(std::int64_t index) const;

    TVLM& store_;
    std::vector<std::int64_t> rows_;
    Host& host_;
    FileOpView& view_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    bool linkedSomething_ = false;
};

// The summary of a run in words: what was replaced and how much it freed,
// then a line for each reason that left files as they were.
std::string linkSummary(const LinkTally& t, LinkKind kind, const NumberSeparators& seps);

}  // namespace pgr
