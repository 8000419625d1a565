#pragma once
// The record every search stores for a found entry, and the longer form the
// text search stores so that each found line can carry its text. Both are
// written to spill files and sorted by byte offsets, so the layout is fixed.
// A name, folder or archive entry path longer than its field keeps its first
// bytes there and its whole text in the store of core/base/whole_names.h,
// under the number in `wholeNames`.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pgr {

static_assert(std::endian::native == std::endian::little, "records are stored little-endian");

// Values of TFoundFileRec::entryKind.
inline constexpr std::uint8_t kEntryFile = 1;
inline constexpr std::uint8_t kEntryTextLine = 3;
inline constexpr std::uint8_t kEntryDeleted = 4;
inline constexpr std::uint8_t kEntryFolder = 5;
inline constexpr std::uint8_t kEntryArchive = 6;

inline constexpr std::size_t kNameCapacity = 200;    // characters of `name`
inline constexpr std::size_t kFolderCapacity = 255;  // characters of `folder`
inline constexpr std::size_t kLineTextCapacity = 150;

#pragma pack(push, 1)
struct TFoundFileRec {
    double modified;    // last-write time, local day count
    std::int64_t size;  // bytes
    std::uint32_t attributes;
    unsigned char name[201];    // length byte + up to 200 bytes; empty for a folder entry
    unsigned char folder[256];  // length byte + up to 255 bytes, ends with "/"
    std::int32_t wholeNames;    // number of the entry's whole texts; -1: every field holds its text whole
    std::int32_t lineColor;     // colour of a text line (kind 3), else 0
    std::uint8_t entryKind;     // kEntry*
    std::uint8_t reserved486;   // 1 when made
    std::int32_t groupNo;       // duplicate group from 1, -1 none
    std::uint8_t inArchive;
    unsigned char archiveEntry[272];  // archive entry block of the walker's entry record
    std::uint16_t archiveEntryAttr;
    std::uint8_t hasFingerprint;
    std::uint8_t reserved767;
    unsigned char fingerprint[20];
    std::int64_t archiveIndex;
    std::int64_t entryIndex;  // -1 when made
};

// A text search stores this form for every record: the file's own record has
// an empty lineText, each found line a record of kind 3 with its text.
struct TFoundTextRec {
    TFoundFileRec rec;
    unsigned char lineText[151];  // length byte + up to 150 characters
};
#pragma pack(pop)

static_assert(sizeof(TFoundFileRec) == 804);
static_assert(offsetof(TFoundFileRec, modified) == 0);
static_assert(offsetof(TFoundFileRec, size) == 8);
static_assert(offsetof(TFoundFileRec, attributes) == 16);
static_assert(offsetof(TFoundFileRec, name) == 20);
static_assert(offsetof(TFoundFileRec, folder) == 221);
static_assert(offsetof(TFoundFileRec, wholeNames) == 477);
static_assert(offsetof(TFoundFileRec, lineColor) == 481);
static_assert(offsetof(TFoundFileRec, entryKind) == 485);
static_assert(offsetof(TFoundFileRec, reserved486) == 486);
static_assert(offsetof(TFoundFileRec, groupNo) == 487);
static_assert(offsetof(TFoundFileRec, inArchive) == 491);
static_assert(offsetof(TFoundFileRec, archiveEntry) == 492);
static_assert(offsetof(TFoundFileRec, archiveEntryAttr) == 764);
static_assert(offsetof(TFoundFileRec, hasFingerprint) == 766);
static_assert(offsetof(TFoundFileRec, reserved767) == 767);
static_assert(offsetof(TFoundFileRec, fingerprint) == 768);
static_assert(offsetof(TFoundFileRec, archiveIndex) == 788);
static_assert(offsetof(TFoundFileRec, entryIndex) == 796);
static_assert(sizeof(TFoundTextRec) == 955);
static_assert(offsetof(TFoundTextRec, lineText) == 804);

inline constexpr std::uint16_t kFoundRecSize = sizeof(TFoundFileRec);
inline constexpr std::uint16_t kFoundTextRecSize = sizeof(TFoundTextRec);

// A record as it is when made, before its entry's values are filled in:
// everything 0 except the fields whose starting value is not.
inline TFoundFileRec blankFoundRec() {
    TFoundFileRec r;
    std::memset(&r, 0, sizeof r);
    r.wholeNames = -1;
    r.reserved486 = 1;
    r.groupNo = -1;
    r.entryIndex = -1;
    return r;
}

inline TFoundTextRec blankFoundTextRec() {
    TFoundTextRec r;
    std::memset(&r, 0, sizeof r);
    r.rec = blankFoundRec();
    return r;
}

}  // namespace pgr
