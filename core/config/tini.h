#pragma once
// The binary settings store "PGR_V501.CFG": a 7,204-byte header of 200 named
// slots followed by a value area into which values are appended. A value's size
// is not recorded; the caller always reads and writes one name with one size,
// and a rewrite puts the new value where the old one was, so a value never
// grows. Every save writes the whole store to a temporary file and renames it
// over the old one, so a crash at any point leaves the old store or the new
// one, whole.
//
// Only the main thread uses the store; it has no lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/platform/file.h"

namespace pgr {

class Host;

inline constexpr int kIniSlotCount = 200;
inline constexpr std::size_t kIniNameLength = 30;
inline constexpr std::int32_t kIniHeaderSize = 7204;
inline constexpr const char* kIniFileName = "PGR_V501.CFG";

#pragma pack(push, 1)
// The header as it lies at offset 0 of the file (little-endian integers).
struct TIniHeader {
    std::uint8_t used[kIniSlotCount];                        // 0 free, 1 used; byte k-1 for slot k
    unsigned char names[kIniSlotCount][kIniNameLength + 1];  // length byte + 30 characters
    unsigned char offsets[kIniSlotCount][4];                 // signed 32-bit value offsets
    unsigned char nextFree[4];                               // signed 32-bit offset of the next new value
};
#pragma pack(pop)
static_assert(sizeof(TIniHeader) == kIniHeaderSize);
static_assert(offsetof(TIniHeader, used) == 0);
static_assert(offsetof(TIniHeader, names) == 200);
static_assert(offsetof(TIniHeader, offsets) == 6400);
static_assert(offsetof(TIniHeader, nextFree) == 7200);

class TIni {
  public:
    // Create: opens the store at `path` (the full file path). A missing or empty
    // file is created anew with its "Version" entry. A file shorter than the
    // header leaves the store closed and the file unchanged (no message). When
    // the file cannot be created, or is no regular file (never replaced), the
    // store is closed and `host` shows message 51 followed by the path. An
    // entry whose offset lies inside the header or past the end of the file
    // is unusable (it loads as missing; a save gives it a new place), and
    // message 51 is shown once for the store. Never throws for file errors;
    // see isOpen.
    TIni(const std::string& path, Host& host);
    // Destroy: writes the header back and closes the file. Never throws.
    ~TIni();
    TIni(const TIni&) = delete;
    TIni& operator=(const TIni&) = delete;

    // Whether the store is usable.
    bool isOpen() const { return open_; }
    // True when the constructor already showed message 51 for this store, so a
    // caller that reports an unusable store does not show it a second time.
    bool reportedFailure() const { return reported_; }
    const std::string& path() const { return path_; }

    // Writes `size` bytes as the value of `name` (cut to 30 characters, compared
    // exactly), making the entry when it is new; the store on disk is replaced
    // at once, so the entry survives a crash. False when the store is not open,
    // all 200 slots hold other names, the value area would pass 2 GiB, the
    // value's offset lies past the end of the file, or the write failed (the
    // file and the entries are then as they were).
    bool save(std::string_view name, const void* buffer, std::size_t size);
    // Reads `size` bytes of the value of `name` into `buffer`. False when the
    // store is not open, no slot has the name (buffer untouched) or the read
    // failed; true also when the file ends before `size` bytes, the rest of the
    // buffer then being left as it was.
    bool load(std::string_view name, void* buffer, std::size_t size);

    // Closes the file (every save has written the store whole already); the
    // store is closed afterwards. False when closing failed. Called by the
    // destructor.
    bool Destroy();

    // Number of used slots (the used slots form a run from slot 1).
    int usedSlots() const;

  private:
    bool createNew();
    // Marks entries whose offsets lie outside the file's value area; false
    // when any header offset was outside the file or inside the header.
    bool checkOffsets(std::int64_t fileSize);
    void reportFailure(Host& host);
    int findSlot(const unsigned char (&key)[kIniNameLength + 1]) const;
    // Writes the store with header h and `size` bytes at `at` to a new file
    // renamed over the old one, and goes on with the new file.
    bool rewrite(const TIniHeader& h, std::int32_t at, const void* buffer, std::size_t size);

    std::string path_;
    FileHandle file_;
    bool open_ = false;
    bool reported_ = false;
    TIniHeader header_{};
    bool unusable_[kIniSlotCount] = {};  // an entry whose offset cannot be trusted
};

}  // namespace pgr
