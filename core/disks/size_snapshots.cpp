/*
 * Turns a folder tree into a packed stream of binary records and back again. Saving walks the
 * nodes depth first, appends a record and a name for each folder, compresses the whole in memory,
 * writes it, and then prunes with the same listing that callers use. Loading checks each length
 * against the bytes left and rebuilds a path from the parent's path, which is why parents have to
 * come first. Root and time are in the file name, so listing opens no snapshot, and its
 * newest-first order is what pruning and the search by time rely on.
 */
#include "core/disks/size_snapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "core/platform/dir_reader.h"
#include "core/platform/file.h"

namespace pgr {

namespace {

// The structs below are copied to and from the file byte for byte, so a big-endian build would
// read and write every number reversed.
static_assert(std::endian::native == std::endian::little, "snapshots are written little-endian as they are");

#pragma pack(push, 1)
struct SnapshotHeader {
    char magic[8];  // "PGRSIZES"
    std::uint32_t version;
    std::int64_t takenAt;
    std::uint64_t folders;
    std::uint16_t rootLen;  // the root's path follows
};
// One folder; its name follows. Folders come parents first.
struct SnapshotFolderRec {
    std::int64_t apparent;
    std::int64_t allocated;
    std::int64_t files;
    std::int64_t folders;
    std::int64_t newestNs;
    std::uint32_t parent;  // index of its parent's record; kNoParent for the root
    std::uint16_t nameLen;
};
#pragma pack(pop)
// These sizes and offsets are the file format: 8+4+8+8+2 = 30 and 5*8+4+2 = 46, without padding. A
// changed field makes older files unreadable, so it needs a new kVersion as well.
static_assert(sizeof(SnapshotHeader) == 30);
static_assert(offsetof(SnapshotHeader, version) == 8);
static_assert(offsetof(SnapshotHeader, takenAt) == 12);
static_assert(offsetof(SnapshotHeader, folders) == 20);
static_assert(offsetof(SnapshotHeader, rootLen) == 28);
static_assert(sizeof(SnapshotFolderRec) == 46);
static_assert(offsetof(SnapshotFolderRec, allocated) == 8);
static_assert(offsetof(SnapshotFolderRec, newestNs) == 32);
static_assert(offsetof(SnapshotFolderRec, parent) == 40);
static_assert(offsetof(SnapshotFolderRec, nameLen) == 44);

constexpr char kMagic[8] = {'P', 'G', 'R', 'S', 'I', 'Z', 'E', 'S'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
constexpr const char* kSuffix = ".pgrsizes.gz";
// Longer escaped roots are cut and told apart by a hash of the whole.
constexpr std::size_t kMaxRootInName = 160;

// "%" is escaped along with "/", so different roots cannot give the same escaped text: "/a/"
// becomes "%2Fa%2F", while a folder really named "%2F" becomes "%252F".
std::string escapeRoot(const std::string& root) {
    std::string out;
    for (char c : root) {
        if (c == '%')
            out += "%25";
        else if (c == '/')
            out += "%2F";
        else
            out.push_back(c);
    }
    if (out.size() <= kMaxRootInName) return out;
    // The hash runs over the unescaped root, so two long roots with the same first 160 escaped
    // characters still get different names, barring a collision.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : root) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    // Never cut inside a %xx.
    std::size_t cut = kMaxRootInName;
    while (cut > 0 && (out[cut - 1] == '%' || (cut > 1 && out[cut - 2] == '%'))) --cut;
    // At most 160 + 1 + 16 = 177 characters. If the cut would fall after the "2" of "%2F", the
    // loop steps back twice and drops the whole escape.
    return out.substr(0, cut) + "~" + hex;
}

std::string timeName(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    ::gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// The exact inverse of timeName: 16 characters in UTC, so 0 is "19700101T000000Z". Digits are
// checked but not ranges; timegm carries an excess over, so February 31, 2024 reads as March 2.
std::optional<std::int64_t> parseTimeName(std::string_view s) {
    // "YYYYMMDDTHHMMSSZ"
    if (s.size() != 16 || s[8] != 'T' || s[15] != 'Z') return std::nullopt;
    std::tm tm{};
    auto num = [&](std::size_t at, std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, se;
    if (!num(0, 4, y) || !num(4, 2, mo) || !num(6, 2, d) || !num(9, 2, h) || !num(11, 2, mi) || !num(13, 2, se))
        return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    return static_cast<std::int64_t>(::timegm(&tm));
}

void append(std::string& out, const void* p, std::size_t n) {
    out.append(static_cast<const char*>(p), n);
}

bool gzipInto(const std::string& in, std::string& out) {
    z_stream z{};
    // 15 is the largest window (32 KiB) and the added 16 asks for a gzip header and trailer
    // instead of zlib's.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound makes room for the worst case, so a single deflate call with Z_FINISH can reach
    // the end; any result but Z_STREAM_END counts as failure.
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool gunzipInto(const std::string& in, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    out.clear();
    char buf[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // Input that ends too early lands here: with nothing left to read, inflate reports
        // Z_BUF_ERROR instead of looping forever, and the function returns false.
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

}  // namespace

std::string snapshotFolder(const std::string& dataPath) {
    return dataPath + "FolderSizes/";
}

bool saveSnapshot(const FolderNode& root, const std::string& folder, std::int64_t takenAt, int keep,
                  std::string& error) {
    const std::string rootPath = root.path();
    std::string raw;
    SnapshotHeader h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kVersion;
    h.takenAt = takenAt;
    // The length is capped at what 16 bits hold, and the append below uses the capped value, so
    // the first record starts where a reader expects it.
    h.rootLen = static_cast<std::uint16_t>(std::min<std::size_t>(rootPath.size(), 0xFFFF));
    append(raw, &h, sizeof h);
    append(raw, rootPath.data(), h.rootLen);
    // Parents first: a stack of (node, index of its record).
    std::uint64_t count = 0;
    std::vector<std::pair<const FolderNode*, std::uint32_t>> stack{{&root, kNoParent}};
    while (!stack.empty()) {
        auto [n, parent] = stack.back();
        stack.pop_back();
        const FolderTotals t = n->totals();
        const std::string& name = n->name();
        // Skipping a folder skips everything below it too, since its children are never pushed; no
        // record can then name a parent that was not written.
        if (name.size() > 0xFFFF) continue;  // no file system has such names
        const SnapshotFolderRec r{t.apparent, t.allocated, t.files, t.folders, t.newestNs, parent,
                                  static_cast<std::uint16_t>(name.size())};
        append(raw, &r, sizeof r);
        append(raw, name.data(), name.size());
        const auto self = static_cast<std::uint32_t>(count++);
        // The children may be read only once listed() is true. A folder the walk has not finished
        // is stored with the totals it has so far and nothing below it. Pushing in reverse makes
        // the first child come off the stack first.
        if (n->listed())
            for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) stack.emplace_back(it->get(), self);
    }
    // The count is known only after the walk, so it is patched over the zero written at offset 20.
    std::memcpy(raw.data() + offsetof(SnapshotHeader, folders), &count, sizeof count);
    std::string packed;
    if (!gzipInto(raw, packed)) {
        error = "cannot compress the snapshot";
        return false;
    }
    // Makes one level only, so the data folder must exist already; a snapshot folder that is
    // already there is no error.
    if (sys::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + folder + ": " + strerrorText(errno);
        return false;
    }
    const std::string file = folder + escapeRoot(rootPath) + "_" + timeName(takenAt) + kSuffix;
    if (!writeFileAtomic(file, packed.data(), packed.size())) {
        error = "cannot write " + file + ": " + strerrorText(errno);
        return false;
    }
    // The new file is in this list too. With keep 3 and five snapshots, indexes 3 and 4 are
    // removed; a keep of 0 or less still leaves the newest. Age is the time in the name, not the
    // order of writing, and a failed removal does not fail the save.
    const auto all = listSnapshots(folder, rootPath);
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 1)); i < all.size(); ++i)
        (void)sys::unlink(all[i].path.c_str());
    return true;
}

std::vector<SnapshotFile> listSnapshots(const std::string& folder, const std::string& root) {
    std::vector<SnapshotFile> out;
    // The root must be spelled as FolderNode::path() gives it, final "/" included, or the prefix
    // will not match.
    const std::string prefix = escapeRoot(root) + "_";
    DirReader r;
    if (!r.open(folder)) return out;
    DirEntry e;
    while (r.next(e)) {
        const std::string_view name = e.name;
        if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) continue;
        // The prefix ends in "_", which the suffix does not contain, so the two cannot overlap and
        // the length cannot wrap below zero. The strict stamp check also keeps roots apart: a file
        // of "/a/_x/" starts with the prefix of "/a/", but leaves "x%2F_" before its time and is
        // refused.
        const std::string_view stamp = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(kSuffix));
        if (auto t = parseTimeName(stamp)) out.push_back(SnapshotFile{folder + std::string(name), *t});
    }
    std::sort(out.begin(), out.end(), [](const SnapshotFile& a, const SnapshotFile& b) { return a.takenAt > b.takenAt; });
    return out;
}

// The first match is the answer only because the list is sorted: with times 300, 200, 100, an `at`
// of 250 gives 200 and 50 gives none.
std::optional<SnapshotFile> snapshotAtOrBefore(const std::vector<SnapshotFile>& list, std::int64_t at) {
    for (const SnapshotFile& f : list)  // newest first
        if (at < 0 || f.takenAt <= at) return f;
    return std::nullopt;
}

// `out` is filled along the way, so after a false result it may hold part of the snapshot and must
// not be used.
bool loadSnapshot(const std::string& path, SizeSnapshot& out, std::string& error) {
    std::string packed, raw;
    if (!readWholeFile(path, packed)) {
        error = "cannot read " + path + ": " + strerrorText(errno);
        return false;
    }
    const auto damaged = [&] {
        error = "the snapshot " + path + " is damaged";
        return false;
    };
    if (!gunzipInto(packed, raw) || raw.size() < sizeof(SnapshotHeader)) return damaged();
    SnapshotHeader h;
    std::memcpy(&h, raw.data(), sizeof h);
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion) return damaged();
    std::size_t pos = sizeof h;
    if (raw.size() - pos < h.rootLen) return damaged();
    out.root.assign(raw, pos, h.rootLen);
    pos += h.rootLen;
    out.takenAt = h.takenAt;
    out.folders.clear();
    // Each record's path, by index, to build the paths below it.
    std::vector<std::string> paths;
    // A record takes at least 46 bytes, so 460 bytes left allow 10 folders at most. Checking this
    // first keeps a damaged count from reserving a huge amount of memory.
    const std::uint64_t most = (raw.size() - pos) / sizeof(SnapshotFolderRec);
    if (h.folders > most) return damaged();
    paths.reserve(static_cast<std::size_t>(h.folders));
    for (std::uint64_t i = 0; i < h.folders; ++i) {
        if (raw.size() - pos < sizeof(SnapshotFolderRec)) return damaged();
        SnapshotFolderRec r;
        std::memcpy(&r, raw.data() + pos, sizeof r);
        pos += sizeof r;
        if (raw.size() - pos < r.nameLen) return damaged();
        std::string name(raw, pos, r.nameLen);
        pos += r.nameLen;
        std::string p;
        if (r.parent == kNoParent) {
            // Only the first record may be the root, and it has to be: at index 0 any other parent
            // fails the check below. The root's path comes from the header, not from the record's
            // name.
            if (i != 0) return damaged();
            p = out.root;
        } else {
            // A parent must have a smaller index, so paths[r.parent] exists already and no cycle
            // can arise.
            if (r.parent >= i) return damaged();
            p = paths[r.parent] + name + "/";
        }
        out.folders[p] = FolderTotals{r.apparent, r.allocated, r.files, r.folders, r.newestNs};
        paths.push_back(std::move(p));
    }
    if (pos != raw.size()) return damaged();
    return true;
}

// A missing side counts as zero, so a new folder shows its full size and a gone one its full size
// negated. Grew and Shrank follow the allocated bytes alone: a folder whose apparent size rose by
// 100 within the same blocks is Same.
FolderChange changeOf(const std::optional<FolderTotals>& now, const std::optional<FolderTotals>& then) {
    FolderChange c;
    if (!now && !then) return c;
    const FolderTotals a = now.value_or(FolderTotals{}), b = then.value_or(FolderTotals{});
    c.allocated = a.allocated - b.allocated;
    c.apparent = a.apparent - b.apparent;
    if (!then)
        c.kind = FolderChange::Kind::New;
    else if (!now)
        c.kind = FolderChange::Kind::Gone;
    else
        c.kind = c.allocated > 0 ? FolderChange::Kind::Grew
                                 : c.allocated < 0 ? FolderChange::Kind::Shrank : FolderChange::Kind::Same;
    return c;
}

}  // namespace pgr
