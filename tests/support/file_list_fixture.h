#pragma once
// A found-files list over real files of a test's folder, and a view of a list
// operation that records what it was shown.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/filelist/file_op_view.h"
#include "core/base/found_file_rec.h"
#include "core/store/vlm.h"

namespace pgr::test {

// The record a search makes for the file at path (stat'ed now): kind 1 (5 for
// a folder), its size, time and attributes, folder and name split at the last "/".
TFoundFileRec recordOf(const std::string& path, std::int32_t group = -1);

class FileList {
public:
    // keepIds: the list keeps each file's device and inode beside its record,
    // as the search's lists do.
    explicit FileList(const std::string& tempPath, bool keepIds = false);
    TVLM& store() { return *store_; }
    std::int64_t add(const TFoundFileRec& r);  // its index
    std::int64_t addFile(const std::string& path, std::int32_t group = -1) { return add(recordOf(path, group)); }
    // The record of path, with the identity the file has now (keepIds lists).
    std::int64_t addFileWithId(const std::string& path, std::int32_t group = -1);
    TFoundFileRec at(std::int64_t i);
    std::uint8_t kindAt(std::int64_t i) { return at(i).entryKind; }

private:
    std::unique_ptr<TVLM> store_;
};

class RecordingView : public FileOpView {
public:
    void setStatus(std::string_view text) override { statuses.emplace_back(text); }
    void setPercent(int p) override { percents.push_back(p); }
    void setCounter(std::int64_t n) override { counters.push_back(n); }
    std::vector<std::string> statuses;
    std::vector<int> percents;
    std::vector<std::int64_t> counters;
};

}  // namespace pgr::test
