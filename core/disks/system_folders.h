#pragma once
// Emptying the user's cache folder and the temporary folder of the start
// view's "System Information": the rules of each, and the run that counts.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/empty_folder.h"

namespace pgr {

// What the program's working folders are called, so emptying leaves a
// running copy's folders alone.
struct WorkingFolderNames {
    std::string lockFileName;  // the lock every running copy holds shared
    std::string slotPrefix;    // folders of the copies' lock slots
    std::string tempPath;      // this copy's working temporary folder (ends in "/")
};

// Emptying the temporary folder: only the user's own files, none changed in
// the 24 hours before `now`, none held open by a process, no running copy's
// working folder, nothing system services keep there.
EmptyFolderRules tempFolderRules(std::time_t now, const WorkingFolderNames& names);
// Emptying the cache folder: every file of the user's, no running copy's
// working folder.
EmptyFolderRules cacheFolderRules(const WorkingFolderNames& names);

struct NumberSeparators;

// The question asked before a folder is emptied (lines separated by "\r").
std::string emptyFolderQuestion(const std::string& folder);
// What emptying did, a line each: "Deleted files: N, size: S", then what
// stayed although the rules allowed its deletion and the folders that could
// not be read, when there were any.
std::vector<std::string> emptyFolderSummary(const EmptyFolderOutcome& o, const NumberSeparators& seps);

// Empties one folder by its rules and counts what went.
class TmyDelDirectory {
  public:
    TmyDelDirectory(std::string rootFolder, EmptyFolderRules rules)
        : rootFolder_(std::move(rootFolder)), rules_(std::move(rules)) {}
    // Any thread; stop (may be null) ends the walk early.
    void run(const std::atomic<bool>* stop = nullptr) { outcome_ = emptyFolderTree(rootFolder_, rules_, stop); }
    std::int64_t deletedFiles() const { return outcome_.deletedFiles; }
    std::int64_t deletedBytes() const { return outcome_.deletedBytes; }
    const EmptyFolderOutcome& outcome() const { return outcome_; }

  private:
    std::string rootFolder_;
    EmptyFolderRules rules_;
    EmptyFolderOutcome outcome_;
};

}  // namespace pgr
