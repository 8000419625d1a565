#include "core/base/hdl_file_list.h"

#include "core/base/size_text.h"

namespace pgr {

void ThdlFileList::setCounters(const TListCounters& c, const NumberSeparators& seps) {
    counters_ = c;
    lFoundFiles_ = countToText(c.foundFiles, seps);
    lTotalSize_ = sizeToText(false, c.totalSize, seps);
    // A fresh list shows its delete and selection figures as a bare "0"; once
    // something was deleted the size reads like the total size does.
    lDelFiles_ = std::to_string(c.delFiles);
    lDelSize_ = c.delSize == 0 ? std::string("0") : sizeToText(false, c.delSize, seps);
    lSelFiles_ = std::to_string(c.selFiles);
    lFoundText_ = showsFoundText() ? countToText(c.foundText, seps) : std::string();
}

}  // namespace pgr
