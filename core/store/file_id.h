#pragma once
// TFileId: which file a listed record names, as the walk saw it (device,
// inode, size, modification time). The found-file record has no room for
// these, so a result list keeps one TFileId per record in its side list
// (TVLM::enableSide), which follows the records through spill files, sorts
// and appends.
//
// Two uses: one file reached by several paths (a linked folder, a folder
// given twice or inside another, hard links) is recognised as one file; and
// before a listed file is acted on, checkFileId tells whether its path still
// leads to the very file that was found.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pgr {

class TVLM;

// Naturally aligned (no packing needed), so its fields may be used in place.
struct TFileId {
    std::uint64_t dev;
    std::uint64_t ino;
    std::int64_t size;  // bytes of the file (for an archive entry: of its archive)
    std::int64_t mtimeSec;
    std::uint32_t mtimeNsec;
    std::uint8_t known;  // 1: taken from the file; 0: nothing is known (every other field 0)
    std::uint8_t sourceSet;  // 1: a SOURCE file of duplicates by set, which is never replaced
    std::uint8_t reserved[2];
};
static_assert(sizeof(TFileId) == 40);
static_assert(alignof(TFileId) == 8);
static_assert(offsetof(TFileId, dev) == 0);
static_assert(offsetof(TFileId, ino) == 8);
static_assert(offsetof(TFileId, size) == 16);
static_assert(offsetof(TFileId, mtimeSec) == 24);
static_assert(offsetof(TFileId, mtimeNsec) == 32);
static_assert(offsetof(TFileId, known) == 36);
static_assert(offsetof(TFileId, sourceSet) == 37);

inline constexpr std::uint16_t kFileIdSize = sizeof(TFileId);

// Nothing known: all zero.
TFileId unknownFileId();
// The identity of the file st describes (stat of the file, following links
// as the walk does; for an archive entry, the stat of its archive).
TFileId fileIdOf(const struct stat& st);
// stat of path; an unknown identity when it cannot be examined.
TFileId fileIdOfPath(const std::string& path);

// True when both are known and name one file (device and inode); sizes and
// times are not compared.
bool sameFile(const TFileId& a, const TFileId& b);

enum class FileCheck {
    Same,     // path leads to the file of id, with its size and modification time
    Changed,  // the same file (device, inode), but its size or time differ
    Other,    // path leads to another file now
    Gone,     // path cannot be examined (removed, unreadable folder, ...)
    Unknown,  // id is unknown: nothing can be said
};
// Whether path still leads to the file that id was taken from, unchanged.
FileCheck checkFileId(const std::string& path, const TFileId& id);

// The identity kept beside record index of list; unknown when the list keeps
// none or the index is out of range.
TFileId fileIdAt(TVLM& list, std::int64_t index);

// Key of a set of files: device and inode.
struct FileIdHash {
    std::size_t operator()(const TFileId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.ino * 0x9E3779B97F4A7C15ull ^ id.dev);
    }
};
struct FileIdEqual {
    bool operator()(const TFileId& a, const TFileId& b) const noexcept {
        return a.dev == b.dev && a.ino == b.ino;
    }
};

}  // namespace pgr
