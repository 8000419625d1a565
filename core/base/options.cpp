/*
 * Fills, reads and corrects the options record and the list appearance, both fixed-size structs
 * that are changed in place. The lists inside the options record are packed arrays: a reader walks
 * from entry 0 and stops at the first empty text, so the setters here clear the old texts before
 * writing and leave no gaps. Each excluded folder shares its entry number with two flag arrays,
 * which have to be written together with it. Setters that take a list report through their result
 * whether it was stored whole.
 */
#include "core/base/options.h"

#include <algorithm>
#include <cstring>

#include "core/platform/text.h"

namespace pgr {

namespace {

// Pseudo and runtime file systems: walking them finds nothing a user wants,
// and /run also holds the desktop's FUSE mounts, which can block a walk.
constexpr const char* kDefaultExclFolders[] = {"/proc/", "/sys/", "/dev/", "/run/"};

constexpr const char* kDefaultTextExclFiles[] = {"*.DLL", "*.EXE", "*.OBJ", "*.SYS", "*.TMP", "*.ZIP",
                                                 "*.CAB", "*.ARJ", "*.LZH", "*.RAR", "*.TAR", "*.7Z"};

// Maps function f and archive type a, both counted from 1, to a byte of archOpt, row by row: f =
// 2, a = 3 gives 8 * 1 + 2 = 10. Out of range, index is left untouched and the result is false, so
// callers must test the result before they use index.
bool archiveCell(int f, int a, int& index) {
    if (f < 1 || f > kArchiveFuncs || a < 1 || a > kArchiveTypes) return false;
    index = kArchiveTypes * (f - 1) + (a - 1);
    return true;
}

}  // namespace

void setDefaultExclFolders(TOptionsRec& o) {
    std::memset(o.exclFolders, 0, sizeof o.exclFolders);
    std::memset(o.exclFlags, 0, sizeof o.exclFlags);
    std::memset(o.exclSubdirFlags, 0, sizeof o.exclSubdirFlags);
    int i = 0;
    for (const char* folder : kDefaultExclFolders) {
        setFixedText(o.exclFolders[i], folder);
        o.exclFlags[i] = 1;
        o.exclSubdirFlags[i] = 1;
        ++i;
    }
}

void setDefaultTextExclFiles(TOptionsRec& o) {
    std::memset(o.textExclFiles, 0, sizeof o.textExclFiles);
    int i = 0;
    for (const char* mask : kDefaultTextExclFiles) setFixedText(o.textExclFiles[i++], mask);
}

void setDefaultOptions(TOptionsRec& o) {
    // Has to come first, as it would wipe the lists filled in below. Fields not set afterwards
    // keep 0, which for hashCacheMegabytes selects the default limit and for optNoHashCache leaves
    // the cache on.
    std::memset(&o, 0, sizeof o);
    o.optSearchArchives = 1;
    std::memset(o.archOpt, 1, sizeof o.archOpt);
    o.optShowProgress = 1;
    o.optExclHidden = 0;
    o.optExclSystem = 0;
    o.optIgnoreZero = 1;
    o.optSearchFolders = 0;
    o.optSysTray = 1;
    o.optMultiThread = 1;
    o.optStartNotice = 1;
    const std::uint8_t reserved[5] = {0, 1, 1, 1, 1};
    std::memcpy(o.reserved1, reserved, sizeof reserved);
    setDefaultExclFolders(o);
    setDefaultTextExclFiles(o);
    o.optShowFoundFiles = 0;
    o.optSnapshotsKept = kDefaultSnapshotsKept;
}

int snapshotsKept(const TOptionsRec& o) {
    // A stored 0 gives 10 and a stored 250 gives 100; values from 1 to 100 pass unchanged.
    return o.optSnapshotsKept == 0 ? kDefaultSnapshotsKept : std::min<int>(o.optSnapshotsKept, 100);
}

bool archiveAllowed(const TOptionsRec& o, int f, int a) {
    int index = 0;
    return archiveCell(f, a, index) && o.archOpt[index] != 0;
}

void setArchiveAllowed(TOptionsRec& o, int f, int a, bool on) {
    int index = 0;
    if (archiveCell(f, a, index)) o.archOpt[index] = on ? 1 : 0;
}

std::vector<ExclFolder> exclFolderList(const TOptionsRec& o) {
    std::vector<ExclFolder> list;
    // A completely filled list has no empty entry to end it, so the bound stops the loop.
    for (int i = 0; i < kOptListEntries; ++i) {
        std::string_view folder = getFixedText(o.exclFolders[i]);
        if (folder.empty()) break;
        list.push_back({std::string(folder), o.exclFlags[i] != 0, o.exclSubdirFlags[i] != 0});
    }
    return list;
}

std::optional<ExclFolder> exclusionHolding(const TOptionsRec& o, const std::string& folder) {
    // The loop works on copies, so the slash added below never reaches the record.
    for (ExclFolder& x : exclFolderList(o)) {
        if (!x.excl) continue;
        if (x.folder.empty() || x.folder.back() != '/') x.folder.push_back('/');
        // The closing slash keeps the prefix test on whole folder names: "/run/" with subdir holds
        // "/run/user/" but not "/runner/".
        if (folder == x.folder || (x.subdir && folder.starts_with(x.folder))) return x;
    }
    return std::nullopt;
}

bool setExclFolderList(TOptionsRec& o, const std::vector<ExclFolder>& list) {
    std::memset(o.exclFolders, 0, sizeof o.exclFolders);
    std::memset(o.exclFlags, 0, sizeof o.exclFlags);
    std::memset(o.exclSubdirFlags, 0, sizeof o.exclSubdirFlags);
    bool whole = list.size() <= static_cast<std::size_t>(kOptListEntries);
    int i = 0;
    for (const ExclFolder& e : list) {
        if (i == kOptListEntries) break;
        // An empty entry would end the list for every reader, so it is skipped.
        if (e.folder.empty()) continue;
        // The call stands left of && so that the text is still stored after an earlier entry was
        // cut.
        whole = setFixedText(o.exclFolders[i], e.folder) && whole;
        o.exclFlags[i] = e.excl ? 1 : 0;
        o.exclSubdirFlags[i] = e.subdir ? 1 : 0;
        ++i;
    }
    return whole;
}

std::vector<std::string> textExclFileList(const TOptionsRec& o) {
    std::vector<std::string> masks;
    for (int i = 0; i < kOptListEntries; ++i) {
        std::string_view mask = getFixedText(o.textExclFiles[i]);
        if (mask.empty()) break;
        masks.emplace_back(mask);
    }
    return masks;
}

bool setTextExclFileList(TOptionsRec& o, const std::vector<std::string>& masks) {
    std::memset(o.textExclFiles, 0, sizeof o.textExclFiles);
    bool whole = masks.size() <= static_cast<std::size_t>(kOptListEntries);
    int i = 0;
    for (const std::string& m : masks) {
        if (i == kOptListEntries) break;
        // Skipped without advancing i, so later masks close up.
        if (m.empty()) continue;
        whole = setFixedText(o.textExclFiles[i], m) && whole;
        ++i;
    }
    return whole;
}

void setDefaultListOptions(TListOptions& l) {
    std::memset(&l, 0, sizeof l);
    l.fontSize = kDefaultFontSize;
    l.fontStyle = 0;
    l.shortSizes = 1;
    setFixedText(l.fontName, kDefaultFontName);
    l.grpColor1 = kDefaultGrpColor1;
    l.grpColor2 = kDefaultGrpColor2;
    l.selColor = kDefaultSelColor;
}

void correctListOptions(TListOptions& l) {
    // A name that fills the whole field has lost its terminator: a damaged
    // record, and no font has a 201-byte name.
    if (l.fontName[0] == '\0' || l.fontName[sizeof l.fontName - 1] != '\0')
        setFixedText(l.fontName, kDefaultFontName);
    // Sizes 6 to 16 stay as they are; 5 becomes 8 and 17 becomes 10.
    if (l.fontSize < 6)
        l.fontSize = 8;
    else if (l.fontSize > 16)
        l.fontSize = 10;
}

}  // namespace pgr
