#pragma once
// The options record ("pgrOptions" in the settings store) and the list
// appearance ("ListOptions"). Both are stored whole, byte for byte, so their
// layouts are fixed and checked below. The records are packed: read their
// integer fields by value, never bind a reference or pointer to one.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgr {

static_assert(std::endian::native == std::endian::little, "stored records are little-endian");

inline constexpr int kOptListEntries = 101;    // entries of every list inside the record
inline constexpr int kExclFolderSize = 256;    // one excluded folder, NUL-terminated
inline constexpr int kTextExclMaskSize = 201;  // one text-search exclusion mask, NUL-terminated
inline constexpr int kArchiveFuncs = 3;        // 1 Search Files, 2 Duplicate Files, 3 Search Text
inline constexpr int kArchiveTypes = 8;        // 1 ZIP, 2 CAB, 3 ARJ, 4 LZH, 5 RAR, 6 TAR, 7 7Z, 8 GZIP

#pragma pack(push, 1)
struct TOptionsRec {
    std::uint8_t optSearchArchives;
    // Byte 8 x (f - 1) + (a - 1) is 1 when archives of type a are opened for
    // function f; use archiveAllowed / setArchiveAllowed.
    std::uint8_t archOpt[kArchiveFuncs * kArchiveTypes];
    std::uint8_t optShowProgress;
    std::uint8_t optExclHidden;
    std::uint8_t optExclSystem;
    std::uint8_t optIgnoreZero;
    std::uint8_t optSearchFolders;
    std::uint8_t optSysTray;
    std::uint8_t optMultiThread;
    std::uint8_t optStartNotice;
    std::uint8_t reserved1[5];  // written as 0, 1, 1, 1, 1; read by nothing
    // Grid row r lives in entry r - 1; a list ends at its first empty entry.
    char exclFolders[kOptListEntries][kExclFolderSize];
    std::uint8_t exclFlags[kOptListEntries];
    std::uint8_t exclSubdirFlags[kOptListEntries];
    char textExclFiles[kOptListEntries][kTextExclMaskSize];
    std::uint8_t optShowFoundFiles;
    // Folder-size snapshots kept per folder, 1..100; 0 (a store written
    // before the field existed) means the default.
    std::uint8_t optSnapshotsKept;
    // 1: the walks enter the Trash folders and the program's data folder too
    // (0, the default, in stores written before it existed as well).
    std::uint8_t optSearchTrash;
    // The duplicate search's fingerprints between runs: 1 turns the cache
    // off (0, a record stored before it existed too: on).
    std::uint8_t optNoHashCache;
    std::uint8_t optTrustHashCache;  // 1: "Trust the cache"
    std::int32_t hashCacheMegabytes;  // its size limit; 0: the default
    std::uint8_t reserved2[1015];
};

struct TListOptions {
    std::int32_t fontSize;    // points
    std::uint8_t fontStyle;   // bit 0 bold, bit 1 italic, bit 2 underline, bit 3 strike-out
    std::uint8_t shortSizes;  // 1 = short sizes ("100.0 KB"), 0 = exact bytes
    char fontName[201];       // NUL-terminated
    // Colours are Windows colour values (0x00BBGGRR), converted where painted.
    std::int32_t grpColor1;
    std::int32_t grpColor2;
    std::int32_t selColor;
};
#pragma pack(pop)

static_assert(sizeof(TOptionsRec) == 47421);
static_assert(offsetof(TOptionsRec, optSearchArchives) == 0);
static_assert(offsetof(TOptionsRec, archOpt) == 1);
static_assert(offsetof(TOptionsRec, optShowProgress) == 25);
static_assert(offsetof(TOptionsRec, optExclHidden) == 26);
static_assert(offsetof(TOptionsRec, optExclSystem) == 27);
static_assert(offsetof(TOptionsRec, optIgnoreZero) == 28);
static_assert(offsetof(TOptionsRec, optSearchFolders) == 29);
static_assert(offsetof(TOptionsRec, optSysTray) == 30);
static_assert(offsetof(TOptionsRec, optMultiThread) == 31);
static_assert(offsetof(TOptionsRec, optStartNotice) == 32);
static_assert(offsetof(TOptionsRec, reserved1) == 33);
static_assert(offsetof(TOptionsRec, exclFolders) == 38);
static_assert(sizeof(TOptionsRec::exclFolders) == 25856);
static_assert(offsetof(TOptionsRec, exclFlags) == 25894);
static_assert(offsetof(TOptionsRec, exclSubdirFlags) == 25995);
static_assert(offsetof(TOptionsRec, textExclFiles) == 26096);
static_assert(sizeof(TOptionsRec::textExclFiles) == 20301);
static_assert(offsetof(TOptionsRec, optShowFoundFiles) == 46397);
static_assert(offsetof(TOptionsRec, optSnapshotsKept) == 46398);
static_assert(offsetof(TOptionsRec, optSearchTrash) == 46399);
static_assert(offsetof(TOptionsRec, optNoHashCache) == 46400);
static_assert(offsetof(TOptionsRec, optTrustHashCache) == 46401);
static_assert(offsetof(TOptionsRec, hashCacheMegabytes) == 46402);
static_assert(offsetof(TOptionsRec, reserved2) == 46406);
inline constexpr std::int32_t kDefaultHashCacheMegabytes = 256;
// The size limit in bytes (the default for 0 or a negative value).
inline std::int64_t hashCacheBytes(const TOptionsRec& o) {
    return std::int64_t{o.hashCacheMegabytes > 0 ? o.hashCacheMegabytes : kDefaultHashCacheMegabytes} << 20;
}

static_assert(sizeof(TListOptions) == 219);
static_assert(offsetof(TListOptions, fontSize) == 0);
static_assert(offsetof(TListOptions, fontStyle) == 4);
static_assert(offsetof(TListOptions, shortSizes) == 5);
static_assert(offsetof(TListOptions, fontName) == 6);
static_assert(offsetof(TListOptions, grpColor1) == 207);
static_assert(offsetof(TListOptions, grpColor2) == 211);
static_assert(offsetof(TListOptions, selColor) == 215);

// The default group colours of duplicate lists and the default selection
// colour: a light blue (RGB AD D8 E6), readable under black text on both
// group colours.
inline constexpr std::int32_t kDefaultGrpColor1 = 0x00C0DCC0;
inline constexpr std::int32_t kDefaultGrpColor2 = 0x00F0FBFF;
inline constexpr std::int32_t kDefaultSelColor = 0x00E6D8AD;
inline constexpr std::int32_t kDefaultFontSize = 8;
inline constexpr const char* kDefaultFontName = "Arial";

// Every field at its default, both default lists included.
void setDefaultOptions(TOptionsRec& o);

inline constexpr int kDefaultSnapshotsKept = 10;
// The folder-size snapshots kept per folder, 1..100.
int snapshotsKept(const TOptionsRec& o);
// Only the excluded folders: the pseudo and runtime file systems, each with
// "Excl." and "Subdir." set; every other entry cleared.
void setDefaultExclFolders(TOptionsRec& o);
// Only the files excluded from text search: the 12 default masks.
void setDefaultTextExclFiles(TOptionsRec& o);

// Whether archives of type a (1..8) are opened for function f (1..3); false
// for any other f or a.
bool archiveAllowed(const TOptionsRec& o, int f, int a);
// Sets one cell of the archive matrix; ignored for f or a out of range.
void setArchiveAllowed(TOptionsRec& o, int f, int a, bool on);

struct ExclFolder {
    std::string folder;
    bool excl = false;
    bool subdir = false;
};
// The excluded-folder list up to its first empty entry.
std::vector<ExclFolder> exclFolderList(const TOptionsRec& o);
// The ticked exclusion that leaves folder (ending in "/") out of a walk: the
// folder itself, or one holding it with its subfolders; none when no such.
std::optional<ExclFolder> exclusionHolding(const TOptionsRec& o, const std::string& folder);
// Replaces the list: the folders are cleared, then entry i holds list[i]
// (at most 101 entries; a folder longer than 255 bytes is cut without
// splitting a UTF-8 sequence). Returns false when anything was cut or dropped.
bool setExclFolderList(TOptionsRec& o, const std::vector<ExclFolder>& list);
// The text-search exclusion masks up to the first empty entry.
std::vector<std::string> textExclFileList(const TOptionsRec& o);
// Replaces the masks (at most 101 of at most 200 bytes); false when anything was cut or dropped.
bool setTextExclFileList(TOptionsRec& o, const std::vector<std::string>& masks);

// The list appearance of a first start: 8 points, regular, short sizes,
// "Arial", the two group colours and kDefaultSelColor.
void setDefaultListOptions(TListOptions& l);
// The corrections applied whenever list options are loaded: an empty (or
// unterminated) font name becomes "Arial"; a size below 6 becomes 8 and one
// above 16 becomes 10.
void correctListOptions(TListOptions& l);

}  // namespace pgr
