#pragma once
// Deleting the selected entries of a found-files list: to the trash, by
// overwriting them first, or plainly; folders that became empty may go too.
// Deleted entries stay in the list marked deleted (kind 4). Files with the
// system, read-only or hidden attribute are confirmed through the host, one
// question per attribute in that order, each with Yes / Yes to All / No /
// No to All / Cancel. The delete dialog and the command line share it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/filelist/file_op_view.h"
#include "core/host/host.h"
#include "core/platform/file_hold.h"
#include "core/platform/trash.h"

namespace pgr {

class TVLM;

enum class DeleteMode { Trash, Secure, Plain };

inline constexpr const char* kAskSystem = "This file has the system attribute set, do you want to delete it?";
inline constexpr const char* kAskReadOnly = "This file has the read-only attribute set, do you want to delete it?";
inline constexpr const char* kAskHidden = "This file has the hidden attribute set, do you want to delete it?";
inline constexpr const char* kAskLastCopies =
    "All files of a duplicate group are selected. Delete every copy?";

struct DeleteRunOptions {
    DeleteMode mode = DeleteMode::Trash;
    bool removeEmptyFolders = false;
    // A duplicates list: a run that would delete every remaining member of a
    // group asks once first (kAskLastCopies); No deletes nothing.
    bool duplicateList = false;
    // Answers every attribute question in advance (YesToAll or NoToAll), as
    // the command line does; unset: the host is asked.
    std::optional<YesNoAll> attributeAnswer;
    // The information box with message 61 at the end of the run.
    bool showSummary = true;
};

// What one run did, and why the rest was not deleted.
struct DeleteTally {
    std::int64_t deleted = 0;  // the run count: files (and found folders) deleted
    std::int64_t size = 0;
    std::int64_t vanished = 0;   // gone before their turn: marked deleted, not counted
    std::int64_t changed = 0;    // no longer the file that was found: skipped
    std::int64_t declined = 0;   // attribute questions answered No (or No to All)
    std::int64_t noTrash = 0;    // could not go to a trash: kept
    std::int64_t refused = 0;    // secure delete refused a link, a hard-linked or special file
    std::int64_t failed = 0;     // the deletion failed
    std::int64_t interrupted = 0;  // Cancel stopped its overwriting: kept, partly overwritten
    std::int64_t unheld = 0;     // could not be held: in use by another run, or not to be opened or locked
    std::int64_t keptChanged = 0;  // its group's kept copy is not the file found (or not to be held): kept
    // Entries a delete passes over, each reason apart.
    std::int64_t alreadyDeleted = 0;  // deleted before (an earlier press of Delete)
    std::int64_t inArchives = 0;      // entries inside archives: never deleted
    std::int64_t foldersOff = 0;      // found folders without "Remove empty folders"
    std::int64_t foldersKept = 0;     // found folders not empty, or their removal failed
    std::int64_t skipped = 0;         // entries of other kinds (text lines)
    bool cancelled = false;      // Cancel (button or answer)
    bool lastCopiesDeclined = false;  // the whole-group question was answered No
    std::vector<std::string> problems;  // "path: reason" of each file kept by a failure
};

// What the selected entries are to a run, counted before it: what it tries
// to delete, and what it passes over by reason.
struct DeletePreCount {
    std::int64_t selected = 0;
    std::int64_t files = 0;    // files a run tries to delete
    std::int64_t folders = 0;  // found folders: removed (when empty) only with "Remove empty folders"
    std::int64_t inArchives = 0, alreadyDeleted = 0, other = 0;
    // What a run tries to delete, with or without "Remove empty folders".
    std::int64_t willDelete(bool removeFolders) const { return files + (removeFolders ? folders : 0); }
};

// The dialog's sentence over the selection: "All selected files will be
// deleted." when every entry is a file a run tries; else the count, what is
// passed over and why, and what is left: "11 selected, 6 inside archives: 5
// will be deleted."
std::string deletePreCountText(const DeletePreCount& c, bool removeFolders);

class TDeleteFiles {
  public:
    // Moves one path to a trash; false (errorText set) leaves it where it is.
    using TrashFn = std::function<bool(const TrashItem& item, std::string& errorText)>;

    // rows: the selected rows (record indexes) in row order, taken now.
    TDeleteFiles(TVLM& store, std::vector<std::int64_t> rows, Host& host, FileOpView& view, TrashFn trash);

    std::int64_t selectedCount() const { return static_cast<std::int64_t>(rows_.size()); }
    // The selected entries as a run would take them now (entries deleted by
    // an earlier run count as deleted already). Reads the list.
    DeletePreCount preCount() const;
    // One press of Delete.
    DeleteTally run(const DeleteRunOptions& options);
    // Cancel during a run (from any thread): the run ends after the current
    // file, or within it when that file is being overwritten.
    void requestCancel() { cancel_ = true; }
    bool running() const { return running_; }

    // Over the dialog's life.
    std::int64_t dialogCount() const { return dialogCount_; }
    std::int64_t dialogSize() const { return dialogSize_; }
    bool deletedSomething() const { return deletedSomething_; }
    // The last run deleted every selected entry (the dialog then closes).
    bool allDone() const { return allDone_; }

  private:
    struct Answers {
        bool yesAll = false, noAll = false;
    };
    enum class Asked { Go, Skip, Cancel };
    Asked ask(const char* question, const std::string& path, Answers& a);
    bool confirmWholeGroups();
    void markDeleted(std::int64_t index, std::vector<unsigned char>& rec);
    bool removeFolder(const std::string& folder, DeleteMode mode);

    TVLM& store_;
    std::vector<std::int64_t> rows_;
    Host& host_;
    FileOpView& view_;
    TrashFn trash_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    std::int64_t dialogCount_ = 0, dialogSize_ = 0;
    bool deletedSomething_ = false;
    bool allDone_ = false;
};

// The information box at the end of a run: message 61 and the count, then a
// line for each reason that kept entries and occurred in the run (not moved
// to a trash, changed since the search, refused by overwriting, failed,
// stopped while overwritten, and each kind of entry passed over).
std::string deleteSummary(const DeleteTally& t);

// Removes an empty folder (to the trash when trash is given); false when it
// is not empty or could not be removed.
bool removeEmptyFolder(const std::string& folder, const TDeleteFiles::TrashFn* trash);

}  // namespace pgr
