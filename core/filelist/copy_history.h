#pragma once
// The target folders of the copy and move dialog, kept in the settings store
// under "copyFiles": the last target, up to 100 earlier ones in 101 slots,
// and the ring position that says which one a new folder replaces once the
// history is full.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pgr {

class TIni;

inline constexpr const char* kCopyFilesEntry = "copyFiles";

#pragma pack(push, 1)
struct TCopyFilesBlob {
    char lastTarget[256];
    char history[101][256];
    std::uint16_t ringPos;
};
#pragma pack(pop)
static_assert(sizeof(TCopyFilesBlob) == 26114);
static_assert(offsetof(TCopyFilesBlob, lastTarget) == 0);
static_assert(offsetof(TCopyFilesBlob, history) == 256);
static_assert(offsetof(TCopyFilesBlob, ringPos) == 26112);

class TCopyHistory {
  public:
    static constexpr std::size_t kMaxFolders = 100;

    // Reads "copyFiles"; false (and an empty history, ring position 0) when
    // the store has none.
    bool load(TIni& ini);
    // Writes the items into slots 0, 1, ... and the blob into the store.
    bool save(TIni& ini) const;

    const std::string& lastTarget() const { return lastTarget_; }
    // The drop-down's items, in slot order.
    const std::vector<std::string>& items() const { return items_; }
    std::uint16_t ringPos() const { return ringPos_; }

    // The folder becomes the last target; a folder not yet among the items
    // (compared exactly, as Linux folders are) is appended, or, with 100 items, replaces the one
    // at the ring position, which then moves on.
    void addTargetToHistory(const std::string& folder);

    TCopyFilesBlob toBlob() const;
    void fromBlob(const TCopyFilesBlob& b);

  private:
    std::string lastTarget_;
    std::vector<std::string> items_;
    std::uint16_t ringPos_ = 0;
};

}  // namespace pgr
