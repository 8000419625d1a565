#include "core/search/walker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/platform/attributes.h"
#include "core/platform/datetime.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "core/search/criteria.h"

namespace pgr {

namespace {

std::int64_t coarseNowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Attributes known without a stat: the type from the folder listing and the
// hidden bit from the name. Read-only needs the mode, so it is left clear.
std::uint32_t attributesWithoutStat(DirEntryType type, bool isDir, std::string_view name) {
    std::uint32_t a = 0;
    if (isDir)
        a |= faDirectory;
    else if (type == DirEntryType::Regular)
        a |= faArchive;
    else
        a |= faSystem;
    if (isHiddenName(name)) a |= faHidden;
    return a;
}

// The extension with its dot, upper-cased into buf; empty when the name has
// none or it is no short ASCII one, as no archive extension is. Allocates
// nothing, as it runs for every file of the walk.
struct ExtBuffer {
    char text[16];
};
std::string_view upperExtension(std::string_view name, ExtBuffer& buf) {
    const std::string_view ext = archiveExtension(name);
    if (ext.empty() || ext.size() > sizeof buf.text) return {};
    std::size_t n = 0;
    for (char ch : ext) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return {};
        buf.text[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    }
    return {buf.text, n};
}

}  // namespace

bool openListedChild(DirReader& reader, int parentFd, const char* name, bool listedAsFolder) {
    // A folder listed as a real folder is opened only as one: should a link
    // have taken its place since, it is refused, so the walk never follows a
    // link it did not list. "name/" opens the folder a listed link leads
    // to, as the trailing slash asks.
    if (listedAsFolder) return reader.open(parentFd, name, true);
    std::string withSlash(name);
    withSlash.push_back('/');
    return reader.open(parentFd, withSlash.c_str());
}

namespace {

bool isBelow(std::string_view parent, std::string_view child) {
    return child.size() > parent.size() && child.compare(0, parent.size(), parent) == 0;
}

}  // namespace

std::string_view TDirEntryRec::getName() const {
    return getShortString(name, sizeof name - 1);
}

bool TDirEntryRec::setName(std::string_view n) {
    return setShortString(name, sizeof name - 1, n);
}

// One folder on the current path: its descriptor (kept while its subfolders
// are walked), its identity for the loop test and its subfolders, each as the
// 8-byte inode of the folder listing followed by the name and a NUL. The
// identity is read (fstat) only when a loop test needs it: a folder reached
// without a link and without crossing a mount point cannot lead back up.
struct TmySearch::Frame {
    FileHandle dir;
    bool known = false;  // dev and ino are the fstat of dir
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t listedIno = 0;  // the inode its parent's listing gave
    std::string subdirs;
};

// The entry being examined; `st` is valid once `statted` is set.
struct TmySearch::Entry {
    std::string_view name;
    std::uint64_t ino = 0;  // as the folder listing gives it
    bool listedAsFile = false;  // the listing gave a regular file (no link)
    DirEntryType type = DirEntryType::Unknown;  // after following a link
    bool isDir = false;
    bool statted = false;
    bool gone = false;  // its metadata could not be read
    struct stat st;     // filled by the stat; never read before
};

namespace {
// The sink of a walker given none: everything passes, nothing is reported.
WalkSink& noSink() {
    static WalkSink sink;
    return sink;
}
}  // namespace

TmySearch::TmySearch(WalkSettings settings, bool foreground, ArchiveHandoff* archives)
    : settings_(std::move(settings)),
      foreground_(foreground),
      archives_(archives),
      sink_(&noSink()),
      clock_(&coarseNowNs) {
    std::memset(&rec_, 0, sizeof rec_);
    for (auto& x : settings_.excludedFolders)
        if (x.path.empty() || x.path.back() != '/') x.path.push_back('/');
}

TmySearch::~TmySearch() = default;

void TmySearch::setSink(WalkSink* sink) {
    sink_ = sink ? sink : &noSink();
    nameTest_ = sink_->testsNames();
    filter_ = sink_->testsEntries();
}

void TmySearch::resetCounters() {
    for (auto* c : {&found_, &totalSize_, &examined_, &folders_, &fifth_})
        c->store(0, std::memory_order_relaxed);
}

WalkCounters TmySearch::counters() const {
    WalkCounters c;
    c.found = found_.load(std::memory_order_relaxed);
    c.totalSize = totalSize_.load(std::memory_order_relaxed);
    c.examined = examined_.load(std::memory_order_relaxed);
    c.folders = folders_.load(std::memory_order_relaxed);
    c.fifth = fifth_.load(std::memory_order_relaxed);
    return c;
}

TmySearch::Exclusion TmySearch::exclusionOf(std::string_view p) const {
    Exclusion r = Exclusion::None;
    for (const auto& x : settings_.excludedFolders) {
        if (x.path == p) {
            if (x.subfolders) return Exclusion::Subtree;
            r = Exclusion::OwnEntries;
        } else if (x.subfolders && isBelow(x.path, p)) {
            return Exclusion::Subtree;
        }
    }
    return r;
}

bool TmySearch::isExcludedDir(std::string_view folder) const {
    if (!folder.empty() && folder.back() == '/') return exclusionOf(folder) != Exclusion::None;
    std::string p(folder);
    p.push_back('/');
    return exclusionOf(p) != Exclusion::None;
}

bool TmySearch::isZeroExcluded(const TDirEntryRec& entry) const {
    return settings_.ignoreZero && !entry.isFolder() && entry.size == 0;
}

bool TmySearch::textExcludedName(std::string_view name, bool preCheck) const {
    bool archiveTried = false, isArchive = false;
    for (const auto& mask : settings_.textExclMasks) {
        if (mask.empty()) break;
        if (!matchMask(mask, name)) continue;
        if (preCheck && settings_.searchArchives && archives_) {
            if (!archiveTried) {
                ExtBuffer buf;
                isArchive = archiveExtension(upperExtension(name, buf));
                archiveTried = true;
            }
            if (isArchive) continue;
        }
        return true;
    }
    return false;
}

bool TmySearch::archiveExtension(std::string_view upperExt) const {
    for (const std::string& d : settings_.documentExts)
        if (d == upperExt) return false;
    return archives_->isArchiveExt(settings_.funcKind, upperExt);
}

bool TmySearch::isTextExcluded(const TDirEntryRec& entry, bool preCheck) const {
    return settings_.textExclusions && textExcludedName(entry.getName(), preCheck);
}

void TmySearch::maybeProgress() {
    if (!foreground_) return;
    const std::int64_t now = clock_();
    if (now < nextProgressNs_) return;
    nextProgressNs_ = now + kProgressIntervalNs;
    if (!sink_->progress(*this)) stop();
}

std::uint64_t TmySearch::folderDevice(int dirFd) {
    if (!folderDevKnown_) {
        struct stat st {};
        // A device no file is on when it cannot be read: nothing is kept or found.
        folderDev_ = sys::fstat(dirFd, &st) == 0 ? static_cast<std::uint64_t>(st.st_dev) : ~std::uint64_t{0};
        folderDevKnown_ = true;
    }
    return folderDev_;
}

bool TmySearch::statEntry(int dirFd, Entry& e) {
    if (e.statted) return true;
    if (e.gone) return false;
    const bool linkable = e.listedAsFile && e.ino != 0;
    if (linkable && !linked_.empty()) {
        if (linked_.find(folderDevice(dirFd), e.ino, e.st)) {
            e.statted = true;
            return true;
        }
    }
    // A name cannot hold "/" and the kernel gives it NUL-terminated in the
    // reader's buffer, so it can be passed as it is.
    if (statAt(dirFd, e.name.data(), e.st, true) || statAt(dirFd, e.name.data(), e.st, false)) {
        e.statted = true;
        if (linkable && e.st.st_nlink > 1) linked_.keep(folderDevice(dirFd), e.ino, e.st);
        return true;
    }
    e.gone = true;
    int err = errno;
    std::string p = path_;
    p.append(e.name);
    report(sink_->failed(p, "stat", err));
    return false;
}

bool TmySearch::walk(const std::string& folder, bool recurse) {
    if (stopped()) return false;
    path_ = folder;
    if (path_.empty() || path_.back() != '/') path_.push_back('/');
    if (frames_.empty()) frames_.emplace_back();
    add(folders_, 1);
    if (!report(sink_->folderEntered(path_))) return false;
    if (!reader_.open(AT_FDCWD, path_.c_str())) {
        report(sink_->failed(path_, "open", reader_.error()));
        return !stopped();
    }
    struct stat st {};
    if (sys::fstat(reader_.fd(), &st) != 0) {
        report(sink_->failed(path_, "stat", errno));
        reader_.close();
        return !stopped();
    }
    frames_[0].known = true;
    frames_[0].dev = st.st_dev;
    frames_[0].ino = st.st_ino;
    frames_[0].listedIno = st.st_ino;
    bool ok = walkFolder(0, recurse);
    reader_.close();
    for (auto& f : frames_) f.dir = FileHandle();
    return ok;
}

bool TmySearch::scanFolder(FileHandle& dir, std::string_view folder, std::string* subdirs) {
    path_.assign(folder);
    reader_.adopt(std::move(dir));
    const bool ok = readEntries(subdirs);
    dir = reader_.releaseHandle();
    return ok;
}

bool TmySearch::readEntries(std::string* subdirs) {
    const int dirFd = reader_.fd();
    const Exclusion excl = exclusionOf(path_);
    folderDevKnown_ = false;
    DirEntry de;
    while (reader_.next(de)) {
        if (stopped()) return false;
        Entry e;
        e.name = de.name;
        e.ino = de.inode;
        e.type = de.type;
        e.listedAsFile = de.type == DirEntryType::Regular;
        if (e.type == DirEntryType::Unknown || e.type == DirEntryType::Symlink) {
            // A link is judged by what it leads to (a link to a folder is a
            // folder); a dangling link stays a link, which counts as a system file.
            if (statEntry(dirFd, e)) e.type = entryTypeOf(e.st.st_mode);
        }
        e.isDir = e.type == DirEntryType::Directory;
        if (e.isDir && subdirs) {
            subdirs->append(reinterpret_cast<const char*>(&de.inode), sizeof de.inode);
            subdirs->push_back(static_cast<char>(de.type == DirEntryType::Directory ? kListedFolder : kListedLink));
            subdirs->append(e.name);
            subdirs->push_back('\0');
        }
        if (excl != Exclusion::None) continue;
        if (!examineEntry(e)) return false;
        if (foreground_) maybeProgress();
    }
    if (reader_.error() != 0) report(sink_->failed(path_, "read", reader_.error()));
    return !stopped();
}

bool TmySearch::walkFolder(std::size_t depth, bool recurse) {
    frames_[depth].subdirs.clear();
    if (!readEntries(recurse ? &frames_[depth].subdirs : nullptr)) return false;
    if (!recurse) return !stopped();

    frames_[depth].dir = reader_.releaseHandle();
    if (frames_.size() <= depth + 1) frames_.resize(depth + 2);
    const std::size_t pathLen = path_.size();
    for (std::size_t off = 0; off < frames_[depth].subdirs.size();) {
        if (stopped()) return false;
        if (foreground_) maybeProgress();
        // Taken anew each time: the deeper walk may move the frames.
        const std::string& names = frames_[depth].subdirs;
        std::uint64_t listedIno;
        std::memcpy(&listedIno, names.data() + off, sizeof listedIno);
        const bool listedAsFolder = names[off + sizeof listedIno] == kListedFolder;
        const char* name = names.c_str() + off + sizeof listedIno + 1;
        const std::size_t len = std::strlen(name);
        path_.resize(pathLen);
        path_.append(name, len);
        path_.push_back('/');
        off += sizeof listedIno + 1 + len + 1;
        if (exclusionOf(path_) == Exclusion::Subtree) continue;

        const int parentFd = frames_[depth].dir.get();
        const bool plain = reader_.openPlainChild(parentFd, name);
        if (!plain && !openListedChild(reader_, parentFd, name, listedAsFolder)) {
            add(folders_, 1);
            if (!report(sink_->folderEntered(path_)) || !report(sink_->failed(path_, "open", reader_.error())))
                return false;
            continue;
        }
        Frame& child = frames_[depth + 1];
        child.known = false;
        child.listedIno = listedIno;
        // A plain child is still tested when its listed inode is one on the
        // path: after a link to a folder above the path, a plain step can lead
        // back to a folder being walked.
        if (!plain || listedOnPath(depth, listedIno)) {
            struct stat st {};
            if (sys::fstat(reader_.fd(), &st) != 0) {
                int err = errno;
                reader_.close();
                add(folders_, 1);
                if (!report(sink_->folderEntered(path_)) || !report(sink_->failed(path_, "stat", err))) return false;
                continue;
            }
            if (onPath(depth, st.st_dev, st.st_ino)) {
                // A link (or a bind mount) back to a folder being walked:
                // entering it would never end.
                reader_.close();
                if (!report(sink_->failed(path_, "loop", ELOOP))) return false;
                continue;
            }
            child.known = true;
            child.dev = st.st_dev;
            child.ino = st.st_ino;
        }
        add(folders_, 1);
        bool ok = report(sink_->folderEntered(path_)) && walkFolder(depth + 1, recurse);
        reader_.close();
        frames_[depth + 1].dir = FileHandle();
        if (!ok) return false;
    }
    path_.resize(pathLen);
    frames_[depth].dir = FileHandle();
    return !stopped();
}

bool TmySearch::listedOnPath(std::size_t depth, std::uint64_t listedIno) const {
    for (std::size_t i = 0; i <= depth; ++i) {
        const Frame& f = frames_[i];
        if (f.listedIno == listedIno || (f.known && static_cast<std::uint64_t>(f.ino) == listedIno))
            return true;
    }
    return false;
}

bool TmySearch::onPath(std::size_t depth, dev_t dev, ino_t ino) {
    for (std::size_t i = 0; i <= depth; ++i) {
        Frame& f = frames_[i];
        if (!f.known) {
            // Every folder on the path is still open, so its identity can be
            // read now, once, when a loop test first needs it.
            struct stat st {};
            if (sys::fstat(f.dir.get(), &st) != 0) continue;
            f.known = true;
            f.dev = st.st_dev;
            f.ino = st.st_ino;
        }
        if (f.dev == dev && f.ino == ino) return true;
    }
    return false;
}

bool TmySearch::examineEntry(Entry& e) {
    const int dirFd = reader_.fd();
    const WalkSettings& s = settings_;
    if (e.isDir && !s.searchFolders) return true;
    if (s.exclHidden && isHiddenName(e.name)) return true;
    if (s.exclSystem && !e.isDir && e.type != DirEntryType::Regular) return true;
    // The zero-length rule needs the size. When every entry is stat'ed anyway
    // it skips the entry here, before it counts as examined; when the name is
    // tested first it is applied once the size is read, so only the entries
    // whose name passes cost a stat.
    const bool statAll = s.filterNeedsStat && !nameTest_;
    bool zeroPending = false;
    if (s.ignoreZero && !e.isDir) {
        if (statAll || e.statted) {
            if (!statEntry(dirFd, e)) return true;
            if (e.st.st_size == 0) return true;
        } else {
            zeroPending = true;
        }
    }
    if (s.textExclusions && textExcludedName(e.name, true)) return true;

    add(examined_, 1);
    sink_->entryExamined(path_, e.name);

    if (statAll && !statEntry(dirFd, e)) return true;
    // One record serves every entry: the walker sets the name, size, date and
    // attributes each time, and nothing else in it is ever written.
    TDirEntryRec& rec = rec_;
    bool nameCut = false;
    if (e.name.size() < sizeof rec.name) {
        // A name that fits is copied as it is; only the bytes the previous
        // name left beyond it are cleared, so the field stays as setName
        // leaves it without clearing 200 bytes per entry.
        const std::size_t len = e.name.size();
        rec.name[0] = static_cast<unsigned char>(len);
        std::memcpy(rec.name + 1, e.name.data(), len);
        if (recNameLen_ > len) std::memset(rec.name + 1 + len, 0, recNameLen_ - len);
        recNameLen_ = len;
    } else {
        nameCut = !rec.setName(e.name);
        recNameLen_ = sizeof rec.name - 1;
    }
    auto fillFromStat = [&] {
        rec.size = e.st.st_size;
        rec.modified = timeToDayCount(e.st.st_mtim);
        rec.attributes = attributesOf(e.st, e.name);
    };
    if (e.statted) {
        fillFromStat();
    } else {
        rec.size = 0;
        rec.modified = 0;
        rec.attributes = attributesWithoutStat(e.type, e.isDir, e.name);
    }
    if (stopped()) return false;

    if (s.searchArchives && archives_ && !e.isDir) {
        ExtBuffer buf;
        std::string_view ext = upperExtension(e.name, buf);
        if (!ext.empty() && (ext == ".EXE" || archiveExtension(ext))) {
            if (!statEntry(dirFd, e)) return true;
            fillFromStat();
            if (zeroPending && rec.size == 0) return true;
            zeroPending = false;
            handOffArchive(e);
            if (stopped()) return false;
        }
    }

    if (s.textExclusions && textExcludedName(e.name, false)) return true;
    if (nameTest_ && !sink_->nameMatches(e.name)) return true;
    if (s.filterNeedsStat && !e.statted) {
        if (!statEntry(dirFd, e)) return true;
        fillFromStat();
    }
    if (zeroPending && e.statted && rec.size == 0) return true;
    if (filter_ && !sink_->accepts(rec)) return true;
    const bool statLate = s.fileStatLate && !s.filterNeedsStat && e.type == DirEntryType::Regular && !e.isDir;
    if (!e.statted && !statLate) {
        if (!statEntry(dirFd, e)) return true;
        fillFromStat();
    }
    // A file reported without its stat may be empty: its caller tells.
    if (zeroPending && e.statted && rec.size == 0) return true;

    add(found_, 1);
    if (!e.isDir) add(totalSize_, rec.size);
    return report(sink_->found(path_, rec, nullptr, FoundInfo{e.name, nameCut, dirFd, e.statted ? &e.st : nullptr, {}}));
}

void TmySearch::handOffArchive(Entry& e) {
    if (sink_->deferArchive(e.name, e.st)) return;
    listArchive(reader_.fd(), path_, e.name, e.st);
}

void TmySearch::listArchive(int dirFd, std::string_view folder, std::string_view name, const struct stat& st) {
    if (stopped() || !archives_) return;
    ArchiveCandidate cand{dirFd,
                          name,
                          folder,
                          static_cast<std::int64_t>(st.st_size),
                          timeToDayCount(st.st_mtim),
                          attributesOf(st, name)};
    std::unique_ptr<ArchiveSource> src = archives_->openArchive(cand);
    if (!src || stopped()) return;
    TDirEntryRec archiveRec;
    std::memset(&archiveRec, 0, sizeof archiveRec);
    const bool nameCut = !archiveRec.setName(name);
    archiveRec.size = cand.size;
    archiveRec.modified = cand.modified;
    archiveRec.attributes = cand.attributes;
    archiveRec.inArchive = 1;
    const FoundInfo info{name, nameCut, dirFd, &st, {}};

    src->listEntries(
        [&](const TArchiveEntryRec& entry) {
            if (stopped()) return false;
            const std::uint16_t attr = entry.entryAttr;
            std::string_view inner = src->currentEntryPath();
            if (inner.empty()) inner = getShortString(entry.entryPath, archiveEntryPathCapacity);
            if (inner.empty() || (attr & faDirectory) != 0) return true;
            std::size_t slash = inner.rfind('/');
            TDirEntryRec t;
            std::memset(&t, 0, sizeof t);
            t.setName(slash == std::string_view::npos ? inner : inner.substr(slash + 1));
            t.modified = entry.entryDate;
            t.attributes = attr;
            if (nameTest_ && !sink_->nameMatches(t.getName())) return !stopped();
            // An entry's size may cost decompressing it, so it is asked only
            // of an entry a filter reading sizes judges, or one that is found.
            if (filter_ && settings_.filterNeedsStat) {
                if (settings_.sizeFilterMonotone) {
                    t.size = src->currentEntrySizeAtMost();
                    if (t.size >= 0 && !sink_->accepts(t)) return !stopped();
                }
                t.size = src->currentEntrySize();
                if (t.size < 0) {
                    if (!stopped()) report(sink_->failed(src->archivePath(), "entry", EIO));
                    return false;
                }
            }
            if (filter_ && !sink_->accepts(t)) return !stopped();
            TArchiveEntryRec found = entry;
            const bool late = settings_.entrySizeLate && entry.entrySize < 0 && !(filter_ && settings_.filterNeedsStat);
            found.entrySize = late ? -1 : src->currentEntrySize();
            if (found.entrySize < 0 && !late) {
                if (!stopped()) report(sink_->failed(src->archivePath(), "entry", EIO));
                return false;
            }
            if (foreground_) maybeProgress();
            TDirEntryRec r = archiveRec;
            static_assert(sizeof r.archiveEntry == archiveEntryBlockSize);
            std::memcpy(r.archiveEntry, &found, archiveEntryBlockSize);
            r.archiveEntryAttr = attr;
            add(found_, 1);
            if (found.entrySize > 0) add(totalSize_, found.entrySize);
            FoundInfo entryInfo = info;
            entryInfo.entryPath = src->currentEntryPath();
            return report(sink_->found(folder, r, src.get(), entryInfo));
        },
        stop_);
}

}  // namespace pgr
