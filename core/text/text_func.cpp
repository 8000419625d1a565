#include "core/text/text_func.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <cstddef>
#include <unistd.h>

#include <climits>
#include <limits>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>

#include "core/archive/archive_handler.h"
#include "core/archive/archive_pass.h"
#include "core/config/program_settings.h"
#include "core/host/messages.h"
#include "core/platform/attributes.h"
#include "core/platform/datetime.h"
#include "core/platform/delete.h"
#include "core/platform/dir_reader.h"
#include "core/platform/file.h"
#include "core/platform/memory.h"
#include "core/platform/text.h"
#include "core/search/found_rec.h"
#include "core/search/search_thread.h"
#include "core/base/size_text.h"
#include "core/text/doc_filter.h"
#include "core/text/text_pool.h"

namespace pgr {

namespace detail {
TTextOptionsHolder::TTextOptionsHolder(const TOptionsRec& o) : textOptions(o) {
    // The working state (buffer, pattern, line counters) exists once.
    textOptions.optMultiThread = 0;
}
}  // namespace detail

namespace {

FuncEnv withOptions(const FuncEnv& env, const TOptionsRec& options) {
    FuncEnv e{env.host,   env.view,     options,        env.settings, env.lists,
              env.drives, env.archives, env.separators, env.deviceOf, env.semaphoreFolder};
    return e;
}

}  // namespace

std::size_t textBufferSizeFor(std::int64_t available) {
    const std::int64_t want = available / 20;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(want, 524288, 5242880));
}

namespace {

TFoundTextRec fileRecordOf(std::string_view folder, const TDirEntryRec& e, std::string_view wholeName) {
    TFoundTextRec r = blankFoundTextRec();
    r.rec = makeFoundRec(folder, e, wholeName);
    return r;
}

// The line records of a file: its own record as kind 3, made once per file;
// each line then only sets its text and colour (a record is 955 bytes, a
// line mostly far shorter).
void startLineRecords(TFoundTextRec& r, const TFoundTextRec& fileRec) {
    r = fileRec;
    r.rec.entryKind = kEntryTextLine;
    r.rec.reserved486 = 1;
}
void setLine(TFoundTextRec& r, std::string_view text, std::int32_t color) {
    r.rec.lineColor = color;
    setShortString(r.lineText, kLineTextCapacity, text);
}

// A found file's size, date and attributes from a stat of it (the walk
// reports files without theirs when the search opens them anyway).
void takeStat(TDirEntryRec& e, const struct stat& st) {
    e.size = st.st_size;
    e.modified = timeToDayCount(st.st_mtim);
    e.attributes = attributesOf(st, e.getName());
}

// The unpacked size of an archive entry in its record.
void setEntrySize(TDirEntryRec& e, std::int64_t size) {
    static_assert(offsetof(TArchiveEntryRec, entrySize) + sizeof size <= sizeof e.archiveEntry);
    std::memcpy(e.archiveEntry + offsetof(TArchiveEntryRec, entrySize), &size, sizeof size);
}

// Reads the rest of the current entry of the pass: the bytes, -1 when its
// data is damaged.
std::int64_t readToEnd(TArchivePass& pass) {
    constexpr std::size_t kChunk = 1 << 16;
    thread_local std::unique_ptr<char[]> chunk;
    if (!chunk) chunk.reset(new char[kChunk]);
    std::int64_t total = 0;
    for (;;) {
        const std::int64_t got = pass.read(chunk.get(), kChunk);
        if (got < 0) return -1;
        if (got == 0) return total;
        total += got;
    }
}

// The size of a file this search wrote; -1 when it cannot be told.
std::int64_t fileSizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// Keeps what the scanner reports of one file in its job, for the main thread
// to turn into records in walk order.
class TJobSink : public TextScanSink {
  public:
    TJobSink(TTextJob& job, const TextScanSettings& s) : job_(job), s_(s) {}
    bool reportLine(std::int64_t lineNo, std::string_view line, bool found) override {
        job_.listed = true;
        if (!s_.lineMode()) return true;
        appendLineText(job_.lineText, lineNo, s_.showLineNr, line);
        job_.lines.push_back({static_cast<std::uint32_t>(job_.lineText.size()), found, lineNo});
        if (job_.lineText.size() + job_.lines.size() * sizeof(TTextJob::Line) <= TTextPool::kMaxJobBytes)
            return true;
        job_.tooMany = true;
        return false;
    }

  private:
    void opened(const struct stat& st) override {
        if (!job_.statLate) return;
        takeStat(job_.entry, st);
        job_.statLate = false;
    }

  private:
    TTextJob& job_;
    const TextScanSettings& s_;
};

}  // namespace

// Turns the scanner's reports of one file into result records: the file's own
// record at its first report, then a line record per reported line. `add`
// stores one record; false when the list refused it.
class TTextFileSink : public TextScanSink {
  public:
    using AddFn = std::function<bool(const TFoundTextRec&, std::int64_t lineNo)>;
    // fill: the entry (e itself) whose stat is taken from the file opened, or null.
    TTextFileSink(TText& f, std::string_view folder, const TDirEntryRec& e, std::string_view wholeName, AddFn add,
                  bool progress, TDirEntryRec* fill = nullptr)
        : f_(f), folder_(folder), e_(e), wholeName_(wholeName), add_(std::move(add)), progress_(progress),
          fill_(fill) {}

    void opened(const struct stat& st) override {
        if (fill_) takeStat(*fill_, st);
        fill_ = nullptr;
    }

    bool reportLine(std::int64_t lineNo, std::string_view line, bool found) override {
        if (!fileAdded_) {
            fileAdded_ = true;
            fileRec_ = fileRecordOf(folder_, e_, wholeName_);
            if (!add_(fileRec_, 0)) return false;
            startLineRecords(line_, fileRec_);
        }
        if (!f_.scan_.lineMode()) return true;
        text_.clear();
        appendLineText(text_, lineNo, f_.scan_.showLineNr, line);
        setLine(line_, text_, lineColorFor(found, f_.scan_));
        return add_(line_, lineNo);
    }

    void fileProgress(int percent, std::int64_t size) override {
        if (progress_) f_.showFileProgress(percent, size);
    }

  private:
    TText& f_;
    std::string_view folder_;
    const TDirEntryRec& e_;
    std::string_view wholeName_;
    AddFn add_;
    bool progress_;
    TDirEntryRec* fill_;
    bool fileAdded_ = false;
    TFoundTextRec fileRec_{};
    TFoundTextRec line_{};
    std::string text_;
};

TText::TText(const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy,
             const TDocConverter* converter)
    : detail::TTextOptionsHolder(env.options),
      TFunc(FuncKind::Text, withOptions(env, textOptions), quick, ext, easy),
      converter_(converter),
      scanThreads_(1) {
    if (quick && easy)
        par_ = easy->textPar;
    else if (!quick && ext)
        par_ = ext->textPar;
    scan_ = TextScanSettings::fromPar(par_);
    singleRecSize_ = kFoundTextRecSize;
}

TText::~TText() {
    // The scanning threads read the settings and the stop flag: they end first.
    pool_.reset();
    removeWorkFolder();
}

void TText::showProgress() {
    TFunc::showProgress();
    if (ProgressSink* p = progress()) {
        std::lock_guard lock(textLock_);
        if (scan_.regex) {
            std::string shown;
            for (const std::string& pattern : scan_.regex->patterns()) shown += (shown.empty() ? "" : " | ") + pattern;
            p->setSearchText(shown);
        } else if (par_.isHex)
            p->setSearchText(std::string(getFixedText(par_.hexDigits)) + " (Hex)");
        else
            p->setSearchText(std::string(par_.searchText, scan_.pattern.size()));
    }
}

std::int64_t TText::Go() {
    showProgress();
    hits_ = filesWithHits_ = sizeWithHits_ = 0;
    run().setResultCount(0);
    stopFlag_.store(false, std::memory_order_relaxed);
    setStatus("Searching Text...");

    // A smaller buffer than asked for still works: blocks are then shorter,
    // and nothing found depends on the block size.
    std::size_t size = textBufferSizeFor(availablePhysicalMemory());
    for (int attempt = 0; attempt < 3 && !buffer_; ++attempt, size /= 2) {
        buffer_.reset(new (std::nothrow) char[size]);
        if (buffer_) bufferSize_ = size;
    }
    if (!buffer_) {
        bufferSize_ = 0;
        env().host.errorMessage(Msg::TextNoMemory);
        // The run still ends the ordinary way (nothing walked, "No text found.").
        TFunc::stop();
        TFunc::Go();
        return 0;
    }
    scanner_ = std::make_unique<TTextScanner>(scan_, buffer_.get(), bufferSize_);
    if (scanThreads_ > 1) {
        try {
            // A scanning thread's buffer is touched as far as the largest
            // file it reads: a smaller one costs the threads fewer pages
            // (and their ending fewer to unmap); the files whose whole text
            // the larger buffer would take are mapped or read in more blocks.
            pool_ = std::make_unique<TTextPool>(
                scanThreads_, scan_, std::min(bufferSize_, kScanThreadBuffer),
                [this](TTextScanner& scanner, TTextJob& job) { scanJob(scanner, job); }, stopFlag_);
        } catch (...) {
            pool_.reset();  // the files are then searched on this thread
        }
    }
    // With the walk on threads of its own, an entry's records are made once
    // it has been read: a compressed stream is then read once, for its size
    // and its text together.
    entrySizeLate_ = pool_ && walkThreadCount() > 1;
    // A found file is opened anyway: the walk need not stat it first, its
    // size, date and attributes are taken from the file opened. Only a large
    // file's own progress, shown before it is opened, needs its size first.
    fileStatLate_ = !(progress() && env().options.optShowProgress);
    // ZIP packages with a filter (.docx, .odt, .epub, ...) are documents
    // here, never archives whose parts are searched as entries.
    documentExts_.clear();
    for (int kind = 0; kind < converterKindCount; ++kind)
        if (converter_ && isPackageKind(kind) && converter_->hasFilter(kind))
            for (std::string_view ext : converterExtensions(kind)) documentExts_.emplace_back(ext);
    struct Release {
        TText& t;
        ~Release() {
            t.pool_.reset();
            t.pass_.reset();
            t.folderRef_.reset();
            t.scanner_.reset();
            t.buffer_.reset();
            t.removeWorkFolder();
        }
    } release{*this};
    TFunc::Go();
    return hits_;
}

// A text search runs in the main thread only (its walk threads end inside
// Go), so its sink may use the function itself.
class TText::FileSearchSink final : public WalkSink {
  public:
    FileSearchSink(TText& f, TSearchThread& w) : f_(f), w_(w) {}
    bool found(std::string_view folder, const TDirEntryRec& e, const ArchiveSource* a, const FoundInfo& info) override {
        f_.searchOneFile(w_, folder, e, a, info);
        return true;
    }

  private:
    TText& f_;
    TSearchThread& w_;
};

void TText::attachCallbacks() {
    feeding_ = false;
    forEachWorker([this](TSearchThread& w) {
        w.setKindSink(std::make_shared<FileSearchSink>(*this, w));
        // With scanning threads the walk runs on threads of its own and
        // hands them the files in walk order; this thread appends the
        // records as their files are done.
        const int walkThreads = walkThreadCount();
        if (pool_ && w.foreground() && walkThreads > 1) {
            walker_ = &w;
            feeding_ = true;
            w.walkOnThreads(
                walkThreads, [this](bool ended) { pump(ended); }, [this] { pool_->poke(); });
        }
    });
}

int TText::walkThreadCount() const {
    return env().settings.walkThreads > 0 ? env().settings.walkThreads : defaultWalkThreads();
}

std::int64_t TText::stop() {
    stopFlag_.store(true, std::memory_order_relaxed);
    return TFunc::stop();
}

void TText::finish() {
    // The walk has ended and its worker has handed over the list: the files
    // still out with the scanning threads go straight into it.
    if (pool_) {
        walker_ = nullptr;
        pool_->collect(true, [this](TTextJob& j) { takeJob(j); });
    }
    {
        // The walker counted every file it handed over; a text search counts
        // the files with hits.
        run().setFoundCounters(filesWithHits_, sizeWithHits_);
    }
    run().setResultCount(hits_);
    TFunc::finish();
}

bool TText::addRecord(const TFoundTextRec& r, std::int64_t lineNo) {
    if (consumer_) {
        if (consumer_(r, lineNo)) return true;
        stopFlag_.store(true, std::memory_order_relaxed);
        if (walker_) walker_->stopSearch();
        return false;
    }
    if (walker_) return walker_->addRecord(&r);
    if (!list_) return false;
    if (list_->addItem(&r)) return true;
    run().listWriteFailed(list_->lastErrno());
    return false;
}

void TText::countFile(const TDirEntryRec& e, std::int64_t hits) {
    if (hits <= 0) return;
    hits_ += hits;
    ++filesWithHits_;
    sizeWithHits_ += foundRecSize(e);
    run().setResultCount(hits_);
}

std::shared_ptr<const TFolderRef> TText::folderRef(int dirFd, std::string_view folder) {
    if (dirFd < 0) return nullptr;
    if (folderRef_ && folderRefFd_ == dirFd && folderRefPath_ == folder) return folderRef_;
    folderRef_.reset();
    folderRefFd_ = -1;
    // Each folder with files out holds a descriptor: a bound keeps them far
    // below the process's limit (files of other folders are then opened by
    // their paths).
    constexpr int kMaxFolderRefs = 256;
    if (liveFolderRefs_.load(std::memory_order_relaxed) >= kMaxFolderRefs) return nullptr;
    const int fd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    folderRef_ = std::make_shared<const TFolderRef>(FileHandle(fd), &liveFolderRefs_);
    folderRefFd_ = dirFd;
    folderRefPath_.assign(folder);
    return folderRef_;
}

void TText::searchOneFile(TSearchThread& w, std::string_view folder, const TDirEntryRec& e,
                          const ArchiveSource* archive, const FoundInfo& info) {
    if (e.isFolder() || !scanner_ || w.stopped()) return;
    if (feeding_) {
        feedFile(folder, e, info);
        return;
    }
    walker_ = &w;
    const std::string_view wholeName = info.wholeName();
    // The path is built in a string kept from file to file (no allocation
    // per file once it has grown).
    std::string& path = pathBuf_;
    path.clear();
    const std::string_view name = info.name.empty() ? std::string_view(e.getName()) : info.name;
    if (!e.inArchive) {
        path.assign(folder);
        path += name;
    }
    const int kind = converterKindOf(e.inArchive ? getShortString(e.archiveEntry, 255) : path);
    const bool converts = converter_ && kind >= 0 && converter_->hasFilter(kind);
    // A file the walk gave without its stat takes it from the file opened;
    // a document's is taken now (what is opened is its converted text).
    TDirEntryRec& entry = entryBuf_;
    entry = e;
    bool late = !info.st && !e.inArchive;
    if (late && converts) {
        if (!statFound(info.dirFd, name, path, entry)) return;
        late = false;
    }
    // Files and documents go to the scanning threads (a conversion runs in a
    // helper process and takes far longer than the walk to the next file);
    // archive entries and large files that show their own progress are
    // searched here, after the files handed out before them.
    // Without a progress window to show it in, a large file needs no
    // progress of its own either.
    const bool ownProgress = progress() && env().options.optShowProgress && e.size > kFileProgressThreshold;
    // A plain file is opened relative to its folder (a path of any length
    // then works); a document's path goes to the converting helper, so its
    // path must be whole.
    const bool byPath = path.size() < PATH_MAX;
    std::shared_ptr<const TFolderRef> dir;
    if (pool_ && !e.inArchive && !ownProgress && !converts) dir = folderRef(info.dirFd, folder);
    // The work folder is made here: the scanning threads only make their
    // own folders inside it.
    if (pool_ && !e.inArchive && !ownProgress && (dir || byPath) && (!converts || !workFolder().empty())) {
        std::unique_ptr<TTextJob> job = pool_->newJob();
        job->path.assign(path);
        job->folder.assign(folder);
        if (dir) {
            job->dir = std::move(dir);
            job->name.assign(name);
        }
        job->entry = entry;
        job->statLate = late;
        job->wholeName.assign(wholeName);
        job->convertKind = converts ? kind : -1;
        pool_->submit(std::move(job));
        pool_->collect(false, [this](TTextJob& j) { takeJob(j); });
        run().progressTick();
        return;
    }
    if (pool_) pool_->collect(true, [this](TTextJob& j) { takeJob(j); });
    if (stopFlag_.load(std::memory_order_relaxed) || w.stopped()) return;
    std::int64_t hits = 0;
    int dirFd = AT_FDCWD;
    std::string& opened = nameBuf_;
    opened.assign(path);
    if (e.inArchive) {
        if (!archive) return;
        hits = searchEntryOnMain(archive->archivePath(), folder, e, wholeName, converts ? kind : -1);
        // An entry that cannot be read is not searched, but counted.
        if (hits < 0 && !stopFlag_.load(std::memory_order_relaxed) && !w.stopped())
            unsearchable_.fetch_add(1, std::memory_order_relaxed);
        countFile(e, hits);
        run().progressTick();
        return;
    }
    if (!converts && info.dirFd >= 0) {
        dirFd = info.dirFd;
        opened.assign(name);
    }
    hits = converts ? searchDocumentHere(path, folder, entry, wholeName, kind)
                    : searchHere(dirFd, opened, folder, entry, wholeName, late ? &entry : nullptr);
    countFile(entry, hits);
    run().progressTick();
}

bool TText::statFound(int dirFd, std::string_view name, const std::string& path, TDirEntryRec& e) {
    struct stat st {};
    const bool ok = dirFd >= 0 ? statAt(dirFd, std::string(name).c_str(), st, true) : statAt(AT_FDCWD, path.c_str(), st, true);
    if (!ok) return false;
    takeStat(e, st);
    return true;
}

std::int64_t TText::searchEntryOnMain(const std::string& archivePath, std::string_view folder,
                                      const TDirEntryRec& e, std::string_view wholeName, int kind) {
    TArchivePass* pass = entryPass(archivePath, getShortString(e.archiveEntry, 255), foundRecSize(e));
    if (pass && kind < 0 && !scan_.fast) {
        // Read once, straight into the scanner.
        return searchEntryHere(*pass, folder, e, wholeName);
    }
    // A document filter and the mapped search read a file.
    std::string extracted;
    if (pass) extracted = extractEntry(*pass);
    if (extracted.empty()) return -1;
    const std::int64_t hits = kind >= 0 ? searchDocumentHere(extracted, folder, e, wholeName, kind)
                                        : searchHere(AT_FDCWD, extracted, folder, e, wholeName);
    deleteFileForced(extracted);
    return hits;
}

std::int64_t TText::searchDocumentHere(const std::string& path, std::string_view folder,
                                       const TDirEntryRec& e, std::string_view wholeName, int kind) {
    std::string converted;
    if (!workFolder().empty()) convert(kind, path, workFolder(), converted);
    const std::int64_t hits = searchHere(AT_FDCWD, converted.empty() ? path : converted, folder, e, wholeName);
    if (!converted.empty()) deleteFileForced(converted);
    return hits;
}

std::int64_t TText::searchHere(int dirFd, const std::string& path, std::string_view folder,
                               const TDirEntryRec& e, std::string_view wholeName, TDirEntryRec* fill) {
    TTextFileSink sink(
        *this, folder, e, wholeName,
        [this, folder, &e](const TFoundTextRec& r, std::int64_t lineNo) {
            if (r.rec.entryKind != kEntryTextLine) {
                std::lock_guard lock(textLock_);
                run().reportFoundRow(folder, e);
            }
            return addRecord(r, lineNo);
        },
        true, fill);
    const TextScanResult r = scanner_->scanFileAt(dirFd, path.c_str(), sink, &stopFlag_);
    hideFileProgress();
    countRegexLimit(r.regexLimit);
    return r.hits;
}

void TText::scanJob(TTextScanner& scanner, TTextJob& job) {
    if (!job.archivePath.empty()) {
        scanArchive(scanner, job);
        return;
    }
    TJobSink sink(job, scan_);
    if (job.convertKind < 0) {
        if (!job.dir && job.path.size() >= PATH_MAX) {
            // Handed over without its folder's descriptor (by a walk on
            // several threads): the folder is opened step by step.
            const FileHandle dir = openFolderInSteps(job.folder);
            if (dir.valid()) {
                const TextScanResult r = scanner.scanFileAt(dir.get(), job.name.c_str(), sink, &stopFlag_);
                job.hits = r.hits;
                job.regexLimit = r.regexLimit;
            }
            return;
        }
        const TextScanResult r = job.dir ? scanner.scanFileAt(job.dir->fd.get(), job.name.c_str(), sink, &stopFlag_)
                                         : scanner.scanFile(job.path, sink, &stopFlag_);
        job.hits = r.hits;
        job.regexLimit = r.regexLimit;
        return;
    }
    // The text file is named after the document: documents of one name from
    // different folders are converted at once, each in a folder of its own.
    std::string own = workFolder_ + "c-XXXXXX";
    std::string converted;
    const bool ownMade = sys::mkdtemp(own.data()) != nullptr;
    if (ownMade) convert(job.convertKind, job.path, own + "/", converted);
    const TextScanResult r = scanner.scanFile(converted.empty() ? job.path : converted, sink, &stopFlag_);
    job.hits = r.hits;
    job.regexLimit = r.regexLimit;
    if (!converted.empty()) deleteFileForced(converted);
    if (ownMade) sys::rmdir(own.c_str());
}

void TText::takeJob(TTextJob& j) {
    if (stopFlag_.load(std::memory_order_relaxed)) return;
    if (!j.archivePath.empty()) {
        std::int64_t hits = j.hits;
        if (j.tooMany) {
            j.clearLines();
            hits = -1;
            if (foundRecSize(j.entry) < 0) {
                // The record needs the entry's size before the first line.
                TArchivePass* pass = entryPass(j.archivePath, getShortString(j.entry.archiveEntry, 255), -1);
                if (pass) {
                    const std::int64_t size = readToEnd(*pass);
                    if (size >= 0) setEntrySize(j.entry, size);
                }
            }
            if (foundRecSize(j.entry) >= 0) hits = searchEntryOnMain(j.archivePath, j.folder, j.entry, j.wholeName, j.convertKind);
        } else if (j.unreadable) {
            hits = -1;
        }
        if (hits < 0) {
            // An entry that cannot be read is not searched, but counted.
            if (!stopFlag_.load(std::memory_order_relaxed)) unsearchable_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (j.tooMany) {
            countFile(j.entry, hits);
            return;
        }
    } else if (j.tooMany && !j.dir && j.convertKind < 0 && j.path.size() >= PATH_MAX) {
        j.clearLines();
        const FileHandle dir = openFolderInSteps(j.folder);
        if (dir.valid())
            countFile(j.entry,
                      searchHere(dir.get(), j.name, j.folder, j.entry, j.wholeName, j.statLate ? &j.entry : nullptr));
        return;
    }
    if (j.tooMany) {
        j.clearLines();
        countFile(j.entry, j.convertKind >= 0
                               ? searchDocumentHere(j.path, j.folder, j.entry, j.wholeName, j.convertKind)
                           : j.dir ? searchHere(j.dir->fd.get(), j.name, j.folder, j.entry, j.wholeName,
                                                j.statLate ? &j.entry : nullptr)
                                   : searchHere(AT_FDCWD, j.path, j.folder, j.entry, j.wholeName,
                                                j.statLate ? &j.entry : nullptr));
        return;
    }
    if (j.listed) {
        {
            std::lock_guard lock(textLock_);
            run().reportFoundRow(j.folder, j.entry);
        }
        fileRec_ = fileRecordOf(j.folder, j.entry, j.wholeName);
        if (!addRecord(fileRec_, 0)) return;
        std::uint32_t start = 0;
        if (!j.lines.empty()) startLineRecords(lineRec_, fileRec_);
        for (const TTextJob::Line& l : j.lines) {
            setLine(lineRec_, std::string_view(j.lineText).substr(start, l.end - start), lineColorFor(l.found, scan_));
            start = l.end;
            if (!addRecord(lineRec_, l.lineNo)) return;
        }
    }
    countRegexLimit(j.regexLimit);
    countFile(j.entry, j.hits);
}

void TText::scanArchive(TTextScanner& scanner, TTextJob& first) {
    TArchivePass pass(first.archivePath);
    // Entries that a document filter or the mapped search reads are
    // written into a folder of this archive's own.
    std::string own;
    bool ownTried = false;
    auto search = [&](TTextJob& j) {
        if (stopFlag_.load(std::memory_order_relaxed)) return;
        const std::string_view entryPath = getShortString(j.entry.archiveEntry, 255);
        if (entryPath.empty() || !pass.ok() || !pass.find(entryPath, foundRecSize(j.entry), &stopFlag_)) {
            j.unreadable = true;
            return;
        }
        TJobSink sink(j, scan_);
        const bool sizeLate = foundRecSize(j.entry) < 0;
        if (j.convertKind < 0 && !scan_.fast) {
            // Read once, straight into the scanner.
            bool damaged = false;
            std::int64_t bytes = 0;
            const TextScanResult r = scanner.scanStream(
                [&pass, &damaged, &bytes](char* buf, std::size_t n) -> std::int64_t {
                    const std::int64_t got = pass.read(buf, n);
                    if (got < 0) damaged = true;
                    if (got > 0) bytes += got;
                    return got;
                },
                // Without a size no block is taken for the last before the end.
                sizeLate ? std::numeric_limits<std::int64_t>::max() : foundRecSize(j.entry), sink, &stopFlag_);
            j.hits = r.hits;
            j.regexLimit = r.regexLimit;
            if (sizeLate) {
                // The record needs the whole size: the rest is read (a
                // files-only search stops scanning at the first hit).
                if (!damaged && !stopFlag_.load(std::memory_order_relaxed)) {
                    const std::int64_t rest = readToEnd(pass);
                    if (rest < 0)
                        damaged = true;
                    else
                        bytes += rest;
                }
                // A stream that cannot be read to its end is not listed
                // (its size is not known), only counted.
                if (damaged) j.clearLines(), j.hits = 0;
                setEntrySize(j.entry, bytes);
            }
            if (damaged && j.hits == 0) j.unreadable = true;
            return;
        }
        if (!ownTried) {
            ownTried = true;
            own = workFolder_ + "a-XXXXXX";
            if (workFolder_.empty() || sys::mkdtemp(own.data()) == nullptr)
                own.clear();
            else
                own += '/';
        }
        std::string extracted;
        ExtractLimit limit;
        limit.maxBytes = env().settings.maxExtractSize;
        const std::string& inner = pass.entryPath();
        const std::size_t slash = inner.rfind('/');
        const std::string name = slash == std::string::npos ? inner : inner.substr(slash + 1);
        if (own.empty() || !pass.entryPathSafe() ||
            pass.extractTo(own, name, limit, extracted, &stopFlag_) != ExtractOutcome::Written) {
            j.unreadable = true;
            return;
        }
        if (sizeLate) setEntrySize(j.entry, fileSizeOf(extracted));
        std::string converted;
        if (j.convertKind >= 0) convert(j.convertKind, extracted, own, converted);
        const TextScanResult r = scanner.scanFile(converted.empty() ? extracted : converted, sink, &stopFlag_);
        j.hits = r.hits;
        j.regexLimit = r.regexLimit;
        if (!converted.empty()) deleteFileForced(converted);
        deleteFileForced(extracted);
    };
    search(first);
    for (TTextJob* j : first.group) search(*j);
    if (!own.empty()) deleteTree(own);
}

void TText::feedFile(std::string_view folder, const TDirEntryRec& e, const FoundInfo& info) {
    if (stopFlag_.load(std::memory_order_relaxed)) return;
    const std::string_view name = info.name.empty() ? std::string_view(e.getName()) : info.name;
    std::string& path = pathBuf_;
    path.assign(folder);
    path += name;  // the file's path, or the archive's for an entry
    const int kind = converterKindOf(e.inArchive ? getShortString(e.archiveEntry, 255) : std::string_view(path));
    const bool converts = converter_ && kind >= 0 && converter_->hasFilter(kind);
    // Without a progress window to show it in, a large file needs no
    // progress of its own; with one it is searched on the main thread.
    const bool ownProgress = progress() && env().options.optShowProgress && e.size > kFileProgressThreshold;
    // The scanning threads only make their own folders inside the work folder.
    if (converts || (e.inArchive && scan_.fast)) workFolder();
    if (e.inArchive) {
        // The entries of one archive come one after the other: they are one
        // group, searched in one pass.
        if (!group_.empty() && group_.front()->archivePath != path) closeGroup();
        std::unique_ptr<TTextJob> job = pool_->newJob();
        job->archivePath.assign(path);
        job->folder.assign(folder);
        job->entry = e;
        job->convertKind = converts ? kind : -1;
        if (ownProgress) job->onMain = true;
        group_.push_back(std::move(job));
        return;
    }
    closeGroup();
    std::unique_ptr<TTextJob> job = pool_->newJob();
    job->path.assign(path);
    job->folder.assign(folder);
    job->name.assign(name);
    job->entry = e;
    job->wholeName.assign(info.wholeName());
    // A file the walk gave without its stat takes it from the file opened;
    // a document's is taken now (what is opened is its converted text).
    job->statLate = !info.st;
    if (job->statLate && converts) {
        if (!statFound(-1, name, path, job->entry)) return;
        job->statLate = false;
    }
    job->convertKind = converts ? kind : -1;
    if (ownProgress) job->onMain = job->tooMany = true;
    one_.push_back(std::move(job));
    pool_->feed(one_);
}

void TText::closeGroup() {
    if (group_.empty()) return;
    // An entry that shows its own progress is searched on the main thread,
    // and so is the rest of its archive (in one pass there).
    bool onMain = false;
    for (const auto& j : group_) onMain = onMain || j->onMain;
    for (auto& j : group_) j->onMain = j->tooMany = onMain;
    pool_->feed(group_);
}

void TText::pump(bool ended) {
    const auto take = [this](TTextJob& j) { takeJob(j); };
    if (ended) {
        // The walk's threads have ended: what they handed over is all there is.
        closeGroup();
        pool_->collect(true, take);
        return;
    }
    pool_->collectFor(50, take);
    run().progressTick();
    // Stop is seen even while nothing is found.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (now - lastEventsNs_ >= 100'000'000) {
        lastEventsNs_ = now;
        env().host.processEvents();
    }
}

TArchivePass* TText::entryPass(const std::string& archivePath, std::string_view entryPath, std::int64_t size) {
    if (entryPath.empty()) return nullptr;
    if (!pass_ || pass_->archivePath() != archivePath) pass_ = std::make_unique<TArchivePass>(archivePath);
    if (!pass_->ok() || !pass_->find(entryPath, size, &stopFlag_)) return nullptr;
    return pass_.get();
}

std::string TText::extractEntry(TArchivePass& pass) {
    const std::string& dest = workFolder();
    // A path that leaves its folder is never written to disk.
    if (dest.empty() || !pass.entryPathSafe()) return {};
    ExtractLimit limit;
    limit.maxBytes = env().settings.maxExtractSize;
    std::string path;
    // Named as the entry, for a document filter that goes by the name.
    const std::string& entry = pass.entryPath();
    const std::size_t slash = entry.rfind('/');
    const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
    if (pass.extractTo(dest, name, limit, path, &stopFlag_) != ExtractOutcome::Written) return {};
    return path;
}

std::int64_t TText::searchEntryHere(TArchivePass& pass, std::string_view folder, const TDirEntryRec& e,
                                    std::string_view wholeName) {
    TTextFileSink sink(
        *this, folder, e, wholeName,
        [this, folder, &e](const TFoundTextRec& r, std::int64_t lineNo) {
            if (r.rec.entryKind != kEntryTextLine) {
                std::lock_guard lock(textLock_);
                run().reportFoundRow(folder, e);
            }
            return addRecord(r, lineNo);
        },
        true);
    bool damaged = false;
    const TextScanResult r = scanner_->scanStream(
        [&pass, &damaged](char* buf, std::size_t n) -> std::int64_t {
            const std::int64_t got = pass.read(buf, n);
            if (got < 0) damaged = true;
            return got;
        },
        foundRecSize(e), sink, &stopFlag_);
    hideFileProgress();
    countRegexLimit(r.regexLimit);
    if (damaged && r.hits == 0) return -1;
    return r.hits;
}

bool TText::convert(int kind, const std::string& source, const std::string& folder, std::string& textPath) {
    const ConvertResult r = converter_->convertToText(kind, source, folder, textPath, &stopFlag_);
    if (r == ConvertResult::failed && !stopFlag_.load(std::memory_order_relaxed))
        rawDocuments_.fetch_add(1, std::memory_order_relaxed);
    if (r != ConvertResult::converted) textPath.clear();
    return r == ConvertResult::converted;
}

const std::string& TText::workFolder() {
    std::lock_guard lock(workFolderLock_);
    if (workFolderTried_) return workFolder_;
    workFolderTried_ = true;
    std::string base = env().settings.tempPath;
    if (base.empty()) return workFolder_;
    if (base.back() != '/') base += '/';
    std::string tmpl = base + "PGRtext-XXXXXX";
    if (sys::mkdtemp(tmpl.data()) != nullptr) workFolder_ = tmpl + "/";
    return workFolder_;
}

void TText::removeWorkFolder() {
    if (!workFolder_.empty()) deleteTree(workFolder_);
    workFolder_.clear();
    workFolderTried_ = false;
}

void TText::showFileProgress(int percent, std::int64_t size) {
    ProgressSink* p = progress();
    if (!p) return;
    std::lock_guard lock(textLock_);
    if (percent == 0 || !fileProgressShown_) {
        fileProgressShown_ = true;
        p->setCompareSize(std::string(messageText(Msg::SearchingSize)) + " " +
                          sizeToText(false, size, env().separators));
    }
    p->setFileProgress(percent);
    env().host.processEvents();
}

void TText::hideFileProgress() {
    if (!fileProgressShown_) return;
    fileProgressShown_ = false;
    if (ProgressSink* p = progress()) {
        std::lock_guard lock(textLock_);
        // Below 0: the per-file bar and its label are hidden.
        p->setFileProgress(-1);
        p->setCompareSize("");
    }
}

int defaultScanThreadCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n == 0 ? 1u : n, 1u, 8u));
}

}  // namespace pgr
