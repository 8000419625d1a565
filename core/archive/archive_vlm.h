#pragma once
// The in-memory group comparison's containers: TVLMOpt holds the whole
// contents of a run of equal-sized files (the first items in memory, the rest
// in a spill file), loaded from the candidate records, archive entries
// included; TArchiveVLM collects the entries of one archive so that the
// archive is unpacked once for the whole run.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/platform/file.h"
#include "core/base/found_file_rec.h"
#include "core/store/vlm.h"

namespace pgr {

// The entries of one archive met in a run, in the order they were met.
class TArchiveVLM {
  public:
    // Throws SysError when the entry list gets no spill file.
    TArchiveVLM(std::string archiveName, const std::string& tempPath);

    // The archive's file name (no folder).
    std::string archiveName;
    // 0 for the first archive of its name in a run, 1, 2, ... for later
    // archives of the same name (ignoring case) in other folders.
    std::int32_t number = 0;
    // 256-byte records: an entry path as in the archive entry block.
    TVLM entryList;
};
inline constexpr std::int64_t archiveEntriesInMem = 2000;
inline constexpr std::uint16_t archiveEntryPathRecSize = 256;

class TArchiveEntryStore;

// folder + archive name + number + "/", e.g. .../DATA.ZIP1/, where folder
// is the extraction folder of one TVLMOpt (a folder of its own below
// tempPath, so runs sharing a temporary folder never meet).
std::string archiveExtractFolder(const std::string& folder, const TArchiveVLM& archive);

class TVLMOpt {
  public:
    // Create: a spill file in tempPath ("PGR*.tmp"), two item buffers and a
    // block for itemsInMem items of itemSize bytes. isReady() is false when
    // any of them could not be had (or either count is not positive).
    // useArchiveOpt: archive entries of a run are extracted per archive in
    // one pass (loadGroup) instead of one by one.
    TVLMOpt(std::int64_t itemSize, std::int64_t itemsInMem, std::string tempPath, bool useArchiveOpt);
    // Frees everything; the spill file and any extracted files still left
    // are deleted.
    ~TVLMOpt();
    TVLMOpt(const TVLMOpt&) = delete;
    TVLMOpt& operator=(const TVLMOpt&) = delete;

    bool isReady() const { return ready_; }
    // Archive entries the store holds are loaded from there instead of
    // being extracted (the store must outlive the loading).
    void setEntryStore(const TArchiveEntryStore* store) { entries_ = store; }
    // The folder of this list's own that extractions go to ("" until one was needed).
    const std::string& extractFolder() const { return extractFolder_; }
    std::int64_t getCount() const { return count_; }
    std::int64_t itemSize() const { return itemSize_; }
    std::int64_t memCapacity() const { return memCapacity_; }
    const std::string& spillName() const { return spillName_; }

    // Copies item i into buffer (itemSize bytes) and returns it; null when
    // i is out of range or the spill file cannot be read.
    unsigned char* getItem(std::int64_t i, unsigned char* buffer);
    // True when items a and b are byte-equal; false also when either cannot be read.
    bool compareItems(std::int64_t a, std::int64_t b);

    // Loads the contents of the candidate records first..last, in order, as
    // items 0.. . With useArchiveOpt it first groups the archive entries by
    // archive, writes archiveIndex and entryIndex into their records in the
    // list, numbers archives of the same name and extracts each archive once.
    // False at the first record that cannot be loaded (the caller then
    // compares the run pairwise); extracted files are deleted either way.
    bool loadGroup(TVLM& candidates, std::int64_t first, std::int64_t last);
    // Reads one record's file (or archive entry) whole and appends it as the
    // next item. False when it cannot be opened or read, or its size is no
    // longer the item size (the file changed since the walk).
    bool addItem(const TFoundFileRec& rec);

    int archiveCount() const { return static_cast<int>(archives_.size()); }
    const TArchiveVLM& archiveAt(int index) const { return *archives_.at(static_cast<std::size_t>(index)); }

  private:
    bool readWhole(const std::string& path, unsigned char* buffer);
    bool store(const unsigned char* item);
    bool groupArchives(TVLM& candidates, std::int64_t first, std::int64_t last);
    void removeExtracted();
    const std::string& ownFolder();

    std::int64_t itemSize_;
    std::string tempPath_;
    bool useArchiveOpt_;
    std::vector<unsigned char> block_;
    std::int64_t memCapacity_ = 0;
    std::int64_t count_ = 0;
    bool ready_ = false;
    std::string spillName_;
    FileHandle spill_;
    std::vector<unsigned char> buffer1_, buffer2_;
    // Keyed by the archive's full path, compared exactly: these are paths of
    // a case-sensitive file system.
    std::vector<std::unique_ptr<TArchiveVLM>> archives_;
    std::vector<std::string> archivePaths_;
    std::unordered_map<std::string, int> archiveIndex_;
    const TArchiveEntryStore* entries_ = nullptr;
    std::string extractFolder_;
};

}  // namespace pgr
