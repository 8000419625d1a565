#include "core/text/text_func.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/archive/archive_handler.h"
#include "core/host/messages.h"
#include "core/platform/delete.h"
#include "core/platform/memory.h"
#include "core/platform/text.h"
#include "core/search/found_rec.h"
#include "core/search/search_thread.h"
#include "core/search/size_text.h"
#include "core/text/doc_filter.h"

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

// Turns the scanner's reports of one file into result records: the file's own
// record at its first report, then a line record per reported line.
class TTextFileSink : public TextScanSink {
  public:
    TTextFileSink(TText& f, TSearchThread& w, std::string_view folder, const TDirEntryRec& e, bool nameCut)
        : f_(f), w_(w), folder_(folder), e_(e), nameCut_(nameCut) {}

    bool reportLine(std::int64_t lineNo, std::string_view line, bool found) override {
        if (!fileAdded_) {
            fileAdded_ = true;
            fileRec_ = blankFoundTextRec();
            fileRec_.rec = makeFoundRec(folder_, e_, nameCut_);
            {
                std::lock_guard lock(f_.textLock_);
                f_.reportFoundRow(folder_, e_);
            }
            if (!w_.addRecord(&fileRec_)) return false;
        }
        if (!f_.scan_.lineMode()) return true;
        TFoundTextRec r = fileRec_;
        r.rec.entryKind = kEntryTextLine;
        r.rec.reserved486 = 1;
        r.rec.reserved477 = -1;
        r.rec.lineColor = lineColorFor(found, f_.scan_);
        setShortString(r.lineText, kLineTextCapacity, formatLineText(lineNo, f_.scan_.showLineNr, line));
        if (!w_.addRecord(&r)) return false;
        return true;
    }

    void fileProgress(int percent, std::int64_t size) override { f_.showFileProgress(percent, size); }

  private:
    TText& f_;
    TSearchThread& w_;
    std::string_view folder_;
    const TDirEntryRec& e_;
    bool nameCut_;
    bool fileAdded_ = false;
    TFoundTextRec fileRec_{};
};

TText::TText(const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy,
             const TDocConverter* converter)
    : detail::TTextOptionsHolder(env.options),
      TFunc(FuncKind::Text, withOptions(env, textOptions), quick, ext, easy),
      converter_(converter) {
    if (quick && easy)
        par_ = easy->textPar;
    else if (!quick && ext)
        par_ = ext->textPar;
    scan_ = TextScanSettings::fromPar(par_);
    singleRecSize_ = kFoundTextRecSize;
}

TText::~TText() {
    removeWorkFolder();
}

void TText::showProgress() {
    TFunc::showProgress();
    if (ProgressSink* p = progress()) {
        std::lock_guard lock(textLock_);
        if (par_.isHex)
            p->setSearchText(std::string(getFixedText(par_.hexDigits)) + " (Hex)");
        else
            p->setSearchText(std::string(par_.searchText, scan_.pattern.size()));
    }
}

std::int64_t TText::Go() {
    showProgress();
    hits_ = filesWithHits_ = sizeWithHits_ = 0;
    resultCount_.store(0, std::memory_order_relaxed);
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
        env().host.errorMessage(50);
        // The run still ends the ordinary way (nothing walked, "No text found.").
        TFunc::stop();
        TFunc::Go();
        return 0;
    }
    scanner_ = std::make_unique<TTextScanner>(scan_, buffer_.get(), bufferSize_);
    struct Release {
        TText& t;
        ~Release() {
            t.archive_.reset();
            t.scanner_.reset();
            t.buffer_.reset();
            t.removeWorkFolder();
        }
    } release{*this};
    TFunc::Go();
    return hits_;
}

void TText::attachCallbacks() {
    forEachWorker([this](TSearchThread& w) {
        w.setCallbacks({}, [this, &w](std::string_view folder, const TDirEntryRec& e, const ArchiveSource* a,
                                      const FoundInfo& info) { searchOneFile(w, folder, e, a, info); });
    });
}

std::int64_t TText::stop() {
    stopFlag_.store(true, std::memory_order_relaxed);
    return TFunc::stop();
}

void TText::finish() {
    {
        // The walker counted every file it handed over; a text search counts
        // the files with hits.
        std::lock_guard lock(funcLock_);
        counters_.found = filesWithHits_;
        counters_.totalSize = sizeWithHits_;
    }
    resultCount_.store(hits_, std::memory_order_relaxed);
    TFunc::finish();
}

void TText::searchOneFile(TSearchThread& w, std::string_view folder, const TDirEntryRec& e,
                          const ArchiveSource* archive, const FoundInfo& info) {
    if (e.isFolder() || !scanner_ || w.stopped()) return;
    std::string path, extracted;
    if (e.inArchive) {
        if (!archive) return;
        extracted = extractEntry(archive->archivePath(), getShortString(e.archiveEntry, 255));
        if (extracted.empty()) return;  // an entry that cannot be extracted is not searched
        path = extracted;
    } else {
        path.assign(folder);
        path += info.name.empty() ? e.getName() : info.name;
    }
    std::string converted;
    const int kind = converterKindOf(path);
    if (converter_ && kind >= 0 && converter_->hasFilter(kind) && !workFolder().empty()) {
        if (converter_->convertToText(kind, path, workFolder(), converted, &stopFlag_) !=
            ConvertResult::converted)
            converted.clear();
    }
    TTextFileSink sink(*this, w, folder, e, info.nameCut && !e.inArchive);
    const TextScanResult r = scanner_->scanFile(converted.empty() ? path : converted, sink, &stopFlag_);
    if (!converted.empty()) deleteFileForced(converted);
    if (!extracted.empty()) deleteFileForced(extracted);
    if (r.hits > 0) {
        hits_ += r.hits;
        ++filesWithHits_;
        sizeWithHits_ += foundRecSize(e);
        resultCount_.store(hits_, std::memory_order_relaxed);
    }
    hideFileProgress();
    progressTick();
}

std::string TText::extractEntry(const std::string& archivePath, std::string_view entryPath) {
    const std::string& dest = workFolder();
    if (dest.empty() || entryPath.empty()) return {};
    if (!archive_ || archivePath_ != archivePath) {
        archive_.reset();
        archivePath_ = archivePath;
        const std::size_t slash = archivePath.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : archivePath.substr(0, slash + 1);
        archive_ = std::make_unique<TArchiveHdl>(folder, TArchiveEntryCallback{}, archivePath);
    }
    if (!archive_->archiveOk() || !archive_->extractOne(entryPath, dest)) return {};
    return extractedPathOf(dest, entryPath);
}

const std::string& TText::workFolder() {
    if (workFolderTried_) return workFolder_;
    workFolderTried_ = true;
    std::string base = env().settings.tempPath;
    if (base.empty()) return workFolder_;
    if (base.back() != '/') base += '/';
    std::string tmpl = base + "PGRtext-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) workFolder_ = tmpl + "/";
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
        p->setCompareSize(std::string(messageText(31)) + " " + sizeToText(false, size, env().separators));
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

}  // namespace pgr
