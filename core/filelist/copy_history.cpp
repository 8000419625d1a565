/*
 * Keeps recent copy targets in a vector and converts them to and from the fixed-size record that
 * load and save exchange with the settings store. New folders are appended up to kMaxFolders;
 * after that ringPos_ picks the item to overwrite.
 */
#include "core/filelist/copy_history.h"

#include <cstring>

#include "core/config/tini.h"
#include "core/platform/text.h"

namespace pgr {

namespace {
bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t') return false;
    return true;
}
}  // namespace

TCopyFilesBlob TCopyHistory::toBlob() const {
    TCopyFilesBlob b;
    // Unused slots are stored as well, so they must hold zeros and not stray stack bytes.
    std::memset(&b, 0, sizeof b);
    setFixedText(b.lastTarget, lastTarget_);
    for (std::size_t i = 0; i < items_.size() && i < 101; ++i) setFixedText(b.history[i], items_[i]);
    b.ringPos = ringPos_;
    return b;
}

void TCopyHistory::fromBlob(const TCopyFilesBlob& b) {
    lastTarget_ = std::string(getFixedText(b.lastTarget));
    items_.clear();
    for (const auto& slot : b.history) {
        std::string_view s = getFixedText(slot);
        if (!blank(s)) items_.emplace_back(s);
    }
    ringPos_ = b.ringPos;
}

bool TCopyHistory::load(TIni& ini) {
    TCopyFilesBlob b;
    std::memset(&b, 0, sizeof b);
    if (!ini.load(kCopyFilesEntry, &b, sizeof b)) {
        lastTarget_.clear();
        items_.clear();
        ringPos_ = 0;
        return false;
    }
    fromBlob(b);
    return true;
}

bool TCopyHistory::save(TIni& ini) const {
    const TCopyFilesBlob b = toBlob();
    return ini.save(kCopyFilesEntry, &b, sizeof b);
}

void TCopyHistory::addTargetToHistory(const std::string& folder) {
    lastTarget_ = folder;
    for (const auto& item : items_)
        if (item == folder) return;  // Linux folders differ by letter case
    if (items_.size() < kMaxFolders) {
        items_.push_back(folder);
        return;
    }
    // The position comes from the store unchecked, and replacing item 99 leaves it at 100. Both
    // are brought back to 0 here, before it is used as an index.
    if (ringPos_ >= kMaxFolders) ringPos_ = 0;
    items_[ringPos_] = folder;
    ++ringPos_;
}

}  // namespace pgr
