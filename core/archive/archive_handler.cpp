#include "core/archive/archive_handler.h"

#include "core/archive/archive_reader.h"
#include "core/archive/gzip_probe.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/platform/attributes.h"
#include "core/platform/datetime.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/paths.h"
#include "core/platform/text.h"

namespace pgr {
namespace {

using namespace archive_detail;

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

bool anyComponentHidden(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start && path[start] == '.') return true;
        start = slash + 1;
    }
    return false;
}

// The bytes of the current entry's data, read to its end; -1 when the data
// is damaged or `stop` was set meanwhile.
std::int64_t countStreamData(archive* a, const std::atomic<bool>& stop) {
    std::int64_t size = 0;
    std::vector<char> buf(readBlockSize);
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return -1;
        la_ssize_t got = archive_read_data(a, buf.data(), buf.size());
        if (got == 0) return size;
        if (got < 0) return -1;
        size += got;
    }
}

}  // namespace

std::int64_t TArchiveHdl::currentEntrySizeAtMost() const {
    if (!activeReader_ && !activePlainGzip_) return -1;
    if (activeSizeRead_) return activeSize_;
    if (rawStream_ && deflateOnly_) return fileSize_ * kDeflateMaxRatio + kDeflateMaxRatio;
    return -1;
}

std::int64_t TArchiveHdl::currentEntrySize() const {
    if (!activeReader_ && !activePlainGzip_) return -1;
    if (!activeSizeRead_) {
        activeSize_ = activeReader_ ? countStreamData(activeReader_, *activeStop_) : countPlainGzip(*activeStop_);
        activeSizeRead_ = true;
    }
    return activeSize_;
}

// The decompressed size of a plain GZIP file: every member inflated and
// checked against its trailer; -1 (with the reason in activeSizeError_) when
// the data cannot be read.
std::int64_t TArchiveHdl::countPlainGzip(const std::atomic<bool>& stop) const {
    activeSizeError_.clear();
    if (plainSize_ >= 0) return plainSize_;
    const std::int64_t size = countGzipData(file_.get(), fileSize_, &stop);
    if (size < 0) activeSizeError_ = "damaged data: " + archiveName_;
    return size;
}

// The one entry of a plain GZIP file, made as the reader would make it: the
// name gunzip gives, the header's time (the file's own when it has none).
bool TArchiveHdl::listPlainGzip(const std::atomic<bool>& stop) {
    if (stop.load(std::memory_order_relaxed)) {
        aborted_ = true;
        return true;
    }
    std::string path = gzipEntryName();
    std::int64_t size = -1;
    bool sizeRead = false;
    if (!lazySizes_) {
        size = countPlainGzip(stop);
        if (stop.load(std::memory_order_relaxed)) {
            aborted_ = true;
            return true;
        }
        if (size < 0) {
            lastError_ = activeSizeError_;
            return false;
        }
        sizeRead = true;
    }
    if (excludeHidden_ && anyComponentHidden(path)) return true;

    std::memset(&entry_, 0, sizeof entry_);
    wholePath_ = setShortString(entry_.entryPath, archiveEntryPathCapacity, path) ? std::string() : path;
    entry_.entrySize = size;
    if (gzipMtime_ != 0) {
        timespec t{};
        t.tv_sec = static_cast<time_t>(gzipMtime_);
        entry_.entryDate = timeToDayCount(t);
    } else {
        entry_.entryDate = archiveDate;
    }
    std::uint16_t attr = faArchive;
    if (isHiddenName(lastComponent(path))) attr |= faHidden;
    entry_.entryAttr = attr;

    bool cont = true;
    const bool sizeFailed = offerEntry(nullptr, stop, size, sizeRead, cont);
    if (stop.load(std::memory_order_relaxed)) {
        aborted_ = true;
        return true;
    }
    if (sizeFailed) {
        lastError_ = activeSizeError_;
        return false;
    }
    if (!cont) aborted_ = true;
    return true;
}

bool TArchiveHdl::offerEntry(archive* reader, const std::atomic<bool>& stop, std::int64_t size, bool sizeRead,
                             bool& cont) {
    // The entry's data is lent to currentEntrySize for the callback only, also
    // when the callback throws: through the reader, or (no reader) the plain gzip.
    struct Lend {
        TArchiveHdl& h;
        ~Lend() {
            h.activeReader_ = nullptr;
            h.activePlainGzip_ = false;
            h.activeStop_ = nullptr;
            h.activeSize_ = -1;
            h.activeSizeRead_ = false;
        }
    } lend{*this};
    activeReader_ = reader;
    activePlainGzip_ = reader == nullptr;
    activeStop_ = &stop;
    activeSize_ = size;
    activeSizeRead_ = sizeRead;
    cont = entryCallback_(entry_);
    return activeSizeRead_ && activeSize_ < 0;
}

std::string_view archiveTypeName(int type) {
    static constexpr std::array<std::string_view, 9> names = {"",    "ZIP", "CAB", "ARJ", "LZH",
                                                              "RAR", "TAR", "7Z",  "GZIP"};
    return (type >= 1 && type <= archiveTypeCount) ? names[type] : std::string_view();
}

int archiveTypeIndex(std::string_view ext) {
    struct Ext {
        std::string_view ext;
        int type;
    };
    static constexpr Ext table[] = {
        {".ZIP", atZip}, {".SXW", atZip},   {".DOCX", atZip}, {".WAR", atZip}, {".JAR", atZip},
        {".XPI", atZip}, {".MMAP", atZip},  {".U3I", atZip},  {".DGN", atZip}, {".WMD", atZip},
        {".CAB", atCab}, {".ARJ", atArj},   {".LZH", atLzh},  {".RAR", atRar}, {".TAR", atTar},
        {".7Z", at7z},   {".GZIP", atGzip}, {".GZ", atGzip},  {".Z", atGzip},
        // A GZIP file holding a TAR is a GZIP file; TARs under other
        // compressions are TARs.
        {".TGZ", atGzip}, {".TAR.XZ", atTar}, {".TXZ", atTar}, {".TAR.BZ2", atTar}, {".TBZ2", atTar},
        {".TAR.ZST", atTar},
    };
    for (const auto& t : table)
        if (equalAsciiNoCase(ext, t.ext)) return t.type;
    return atNone;
}

std::string_view fileExtension(std::string_view name) {
    std::string_view last = lastComponent(name);
    std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

int archiveMatrixRow(FuncKind funcKind) {
    switch (funcKind) {
        case FuncKind::Find:
        case FuncKind::FindLarge:
            return 1;
        case FuncKind::Same:
        case FuncKind::DupSet:
            return 2;
        case FuncKind::Text:
            return 3;
    }
    return 0;
}

bool isArchiveExt(FuncKind funcKind, std::string_view ext, ArchiveMatrix archOpt) {
    int row = archiveMatrixRow(funcKind);
    int type = archiveTypeIndex(ext);
    if (row == 0 || type == atNone) return false;
    return archOpt[static_cast<std::size_t>(8 * (row - 1) + (type - 1))] != 0;
}

bool shouldTryArchive(FuncKind funcKind, std::string_view fileName, ArchiveMatrix archOpt) {
    std::string_view ext = archiveExtension(fileName);
    if (archiveMatrixRow(funcKind) == 0) return false;
    return isArchiveExt(funcKind, ext, archOpt) || equalAsciiNoCase(fileExtension(fileName), ".EXE");
}

std::string extractedPathOf(const std::string& destFolder, std::string_view entryPath) {
    return withSlash(destFolder) + std::string(lastComponent(entryPath));
}

std::string normaliseEntryPath(std::string_view stored, bool& safe) {
    std::string slashed(stored);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    safe = true;
    bool driveLetter = slashed.size() >= 2 && slashed[1] == ':' &&
                       ((slashed[0] >= 'A' && slashed[0] <= 'Z') || (slashed[0] >= 'a' && slashed[0] <= 'z'));
    if ((!slashed.empty() && slashed.front() == '/') || driveLetter) safe = false;

    std::string out;
    std::size_t start = 0;
    while (start <= slashed.size()) {
        std::size_t slash = slashed.find('/', start);
        if (slash == std::string::npos) slash = slashed.size();
        std::string_view comp(slashed.data() + start, slash - start);
        if (comp == "..") safe = false;
        if (!comp.empty() && comp != ".") {
            if (!out.empty()) out += '/';
            out += comp;
        }
        start = slash + 1;
    }
    if (out.empty()) safe = false;
    if (!safe) {
        // Shown as stored, so a user sees what the archive really holds.
        while (slashed.size() > 1 && slashed.back() == '/') slashed.pop_back();
        return slashed;
    }
    return out;
}

TArchiveHdl::TArchiveHdl(std::string archiveFolder, TArchiveEntryCallback entryCallback,
                         std::string archiveName, bool excludeHidden)
    : archiveFolder_(std::move(archiveFolder)),
      archiveName_(std::move(archiveName)),
      excludeHidden_(excludeHidden) {
    // Non-blocking so that a FIFO given by name never hangs the search.
    file_ = FileHandle::open(archiveName_, O_RDONLY | O_NONBLOCK);
    recognise();
    if (archiveOk_) entryCallback_ = std::move(entryCallback);
}

TArchiveHdl::TArchiveHdl(std::string archiveFolder, TArchiveEntryCallback entryCallback,
                         std::string archiveName, FileHandle file, bool excludeHidden)
    : archiveFolder_(std::move(archiveFolder)),
      archiveName_(std::move(archiveName)),
      file_(std::move(file)),
      excludeHidden_(excludeHidden) {
    if (file_.valid()) recognise();
    if (archiveOk_) entryCallback_ = std::move(entryCallback);
}

TArchiveHdl::~TArchiveHdl() = default;

void TArchiveHdl::recognise() {
    struct stat st {};
    if (!file_.valid() || sys::fstat(file_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    int flags = ::fcntl(file_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return;
    Recognition r = recogniseArchive(archiveName_, file_.get(), st.st_size);
    if (!r.ok) return;
    archiveOk_ = true;
    rawStream_ = r.rawStream;
    plainGzip_ = r.plainGzip;
    deflateOnly_ = r.deflateOnly;
    fileSize_ = st.st_size;
    plainSize_ = r.plainSize;
    gzipMtime_ = r.gzipMtime;
    archiveType_ = r.type;
    if (r.pending) {
        pendingEntry_ = r.first;
        pending_ = std::make_unique<Reader>(std::move(r.pending));
    }
}

bool TArchiveHdl::listEntries(const std::atomic<bool>& stop) {
    aborted_ = false;
    lastError_.clear();
    if (!archiveOk_ || !entryCallback_) return false;
    if (plainGzip_) return listPlainGzip(stop);
    Reader r;
    archive_entry* first = nullptr;
    bool resumed = false;
    if (pending_) {
        r = std::move(*pending_);
        pending_.reset();
        first = pendingEntry_;
        pendingEntry_ = nullptr;
        resumed = true;
    } else {
        r = openReader(archiveName_, file_.get(), rawStream_);
    }
    if (!r) {
        lastError_ = "cannot open " + archiveName_;
        return false;
    }
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) {
            aborted_ = true;
            return true;
        }
        archive_entry* e = nullptr;
        Next n = Next::End;
        if (resumed) {
            // The recognising reader already stands at its first header (or at the end).
            resumed = false;
            e = first;
            if (e) n = Next::Entry;
        } else {
            n = nextHeader(r.get(), e);
        }
        if (n == Next::End) return true;
        if (n == Next::Broken) {
            const char* msg = archive_error_string(r.get());
            lastError_ = msg ? msg : "damaged archive";
            return false;
        }
        bool folder = isFolderEntry(e);
        if (!folder && !isRegularEntry(e)) continue;

        std::string path;
        // A header without a size (a ZIP entry with a trailing descriptor)
        // is counted from its data, as a compressed stream is.
        std::int64_t size = folder ? 0 : (archive_entry_size_is_set(e) ? archive_entry_size(e) : -1);
        if (rawStream_) {
            path = gzipEntryName();
            // A compressed stream does not say how large its data is (the
            // gzip trailer keeps it only modulo 4 GiB, and only for the last
            // of several joined members), so it is counted, now or when asked.
            size = -1;
        } else {
            bool safe = false;
            path = normaliseEntryPath(storedPath(e), safe);
        }
        // A header without a size (a ZIP entry with a trailing descriptor)
        // is counted from its data, as a compressed stream is.
        bool sizeRead = size >= 0;
        if (!sizeRead && !lazySizes_) {
            size = countStreamData(r.get(), stop);
            if (stop.load(std::memory_order_relaxed)) {
                aborted_ = true;
                return true;
            }
            if (size < 0) {
                const char* msg = archive_error_string(r.get());
                lastError_ = msg ? msg : "damaged data";
                return false;
            }
            sizeRead = true;
        }
        if (!rawStream_ && (path.empty() || path == "/")) continue;
        if (excludeHidden_ && anyComponentHidden(path)) continue;

        std::memset(&entry_, 0, sizeof entry_);
        wholePath_ = setShortString(entry_.entryPath, archiveEntryPathCapacity, path) ? std::string() : path;
        entry_.entrySize = size;
        if (archive_entry_mtime_is_set(e)) {
            timespec t{};
            t.tv_sec = archive_entry_mtime(e);
            t.tv_nsec = archive_entry_mtime_nsec(e);
            entry_.entryDate = timeToDayCount(t);
        } else {
            // A gzip stream made from a pipe has no time; the file's own is the best there is.
            entry_.entryDate = archiveDate;
        }
        std::uint16_t attr = folder ? faDirectory : faArchive;
        if (!rawStream_ && (archive_entry_perm(e) & S_IWUSR) == 0) attr |= faReadOnly;
        if (isHiddenName(lastComponent(path))) attr |= faHidden;
        entry_.entryAttr = attr;

        bool cont = true;
        const bool sizeFailed = offerEntry(r.get(), stop, size, sizeRead, cont);
        if (stop.load(std::memory_order_relaxed)) {
            aborted_ = true;
            return true;
        }
        if (sizeFailed) {
            // The data behind the entry is damaged; what comes after it cannot be trusted.
            const char* msg = archive_error_string(r.get());
            lastError_ = msg ? msg : "damaged data";
            return false;
        }
        if (!cont) {
            aborted_ = true;
            return true;
        }
    }
}

}  // namespace pgr
