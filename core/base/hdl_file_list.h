#pragma once
// The core half of the found-files list handler: which function's list it is,
// the finished result list (never owned), and the counters the found-files
// page shows. The GUI's grid builds on it.
#include <cstdint>
#include <string>

#include "core/platform/numfmt.h"
#include "core/base/request_records.h"

namespace pgr {

class TVLM;

// The figures behind the counter labels of the found-files page.
struct TListCounters {
    std::int64_t foundFiles = 0;
    std::int64_t totalSize = 0;
    std::int64_t delFiles = 0;
    std::int64_t delSize = 0;
    std::int64_t selFiles = 0;
    std::int64_t foundText = 0;  // found text lines; shown for a text search only
    // Archive entries the run could not read, list or compare: not in the
    // list, so the page says how many there were.
    std::int64_t unreadEntries = 0;
    // Files a text search could not search to their end (match limit).
    std::int64_t notSearched = 0;
    // Documents a text search searched as raw bytes (their filter failed).
    std::int64_t rawDocuments = 0;
    // A duplicate list whose groups rest on trusted cached fingerprints: the
    // bytes of its files are compared before any of them is deleted.
    bool trustedGroups = false;
};

class ThdlFileList {
  public:
    explicit ThdlFileList(FuncKind funcKind) : funcKind_(funcKind) {}
    ThdlFileList(const ThdlFileList&) = delete;
    ThdlFileList& operator=(const ThdlFileList&) = delete;

    FuncKind funcKind() const { return funcKind_; }
    // The list shown, or null before a search has finished. The search
    // function owns it and frees it together with this handler.
    TVLM* list() const { return list_; }
    void setList(TVLM* list) { list_ = list; }
    // A duplicate list whose groups share only a name (their content was not
    // compared): deleting all but one of a group may delete other content.
    bool groupsByNameOnly() const { return groupsByNameOnly_; }
    void setGroupsByNameOnly(bool on) { groupsByNameOnly_ = on; }

    const TListCounters& counters() const { return counters_; }
    // Sets the figures and the label texts made from them: lFoundFiles and
    // lFoundText as counts, lTotalSize and lDelSize as sizes, lDelFiles and
    // lSelFiles in plain decimal.
    void setCounters(const TListCounters& c, const NumberSeparators& seps);
    bool showsFoundText() const { return funcKind_ == FuncKind::Text; }

    const std::string& lFoundFiles() const { return lFoundFiles_; }
    const std::string& lTotalSize() const { return lTotalSize_; }
    const std::string& lDelFiles() const { return lDelFiles_; }
    const std::string& lDelSize() const { return lDelSize_; }
    const std::string& lSelFiles() const { return lSelFiles_; }
    const std::string& lFoundText() const { return lFoundText_; }

  private:
    FuncKind funcKind_;
    TVLM* list_ = nullptr;
    bool groupsByNameOnly_ = false;
    TListCounters counters_;
    std::string lFoundFiles_, lTotalSize_, lDelFiles_, lDelSize_, lSelFiles_, lFoundText_;
};

}  // namespace pgr
