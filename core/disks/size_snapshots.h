#pragma once
// Snapshots of folder sizes, kept to tell what grew since an earlier look:
// each holds the folders of one walk of a root with their totals (no file
// names), compressed with gzip, in the data folder's "FolderSizes/" as
// "<root>_<UTC time>.pgrsizes.gz" (the root's "/" and "%" written as %2F and
// %25). Each is written to a temporary file and renamed into place, so a
// crash leaves the old set whole; the newest N of each root are kept.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/disks/folder_sizes.h"

namespace pgr {

// One stored snapshot: its file and when it was taken (seconds since 1970).
struct SnapshotFile {
    std::string path;
    std::int64_t takenAt = 0;
};

struct SizeSnapshot {
    std::string root;  // with a final "/"
    std::int64_t takenAt = 0;
    // By folder path, with a final "/".
    std::unordered_map<std::string, FolderTotals> folders;
};

// The snapshot folder inside the data folder (dataPath ends with "/").
std::string snapshotFolder(const std::string& dataPath);

// Writes the tree below root as a snapshot taken at takenAt into folder
// (made when missing), then removes all but the newest `keep` of the root.
// false with error set when it could not be written (nothing is removed then).
bool saveSnapshot(const FolderNode& root, const std::string& folder, std::int64_t takenAt, int keep,
                  std::string& error);

// The snapshots of root (a path with a final "/") in folder, newest first.
std::vector<SnapshotFile> listSnapshots(const std::string& folder, const std::string& root);

// The newest of the list taken at or before `at` (seconds); any when at < 0.
std::optional<SnapshotFile> snapshotAtOrBefore(const std::vector<SnapshotFile>& list, std::int64_t at);

// Reads a snapshot; false with error set when it cannot be read or is damaged.
bool loadSnapshot(const std::string& path, SizeSnapshot& out, std::string& error);

// The change of one folder against a snapshot.
struct FolderChange {
    enum class Kind { Same, Grew, Shrank, New, Gone } kind = Kind::Same;
    std::int64_t allocated = 0;  // now minus then (then: 0 for a new folder)
    std::int64_t apparent = 0;
};
FolderChange changeOf(const std::optional<FolderTotals>& now, const std::optional<FolderTotals>& then);

}  // namespace pgr
