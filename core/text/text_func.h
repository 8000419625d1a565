#pragma once
// Search Text (function kind 3): walks the chosen folders like the file search
// and looks into every found file for a text or a byte sequence. A file with at
// least one hit is listed; with line options its found lines (and context
// lines) follow it as records of kind 3, numbered and coloured.
//
// It always runs as a single run: its read buffer and line state exist once.
// Archive entries are extracted, and PDF, RTF, DOC, PPT and XLS documents
// converted to text, into a work folder of this search below the working
// temporary folder, which is removed when the search ends.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/options.h"
#include "core/base/found_file_rec.h"
#include "core/search/func.h"
#include "core/text/text_scan.h"

namespace pgr {

class TArchivePass;
class TDocConverter;
class TSearchThread;
// Scanning threads a front end gives a text search: one a core, at most 8
// (more only wait on the walk).
int defaultScanThreadCount();

class TTextPool;
struct TTextJob;
struct TFolderRef;

namespace detail {
// Holds the options copy the text search runs with (multi-threaded walking
// off), made before the TFunc base that keeps a reference to it.
struct TTextOptionsHolder {
    TOptionsRec textOptions;
    explicit TTextOptionsHolder(const TOptionsRec& o);
};
}  // namespace detail

class TText : private detail::TTextOptionsHolder, public TFunc {
  public:
    // converter: the document filters found at start (null: documents are
    // searched as they are); it must outlive the function.
    TText(const FuncEnv& env, bool quick, const TExtPar* ext, const TEasyPar* easy,
          const TDocConverter* converter = nullptr);
    ~TText() override;

    // The text parameters in force: TEasyPar's for a quick search, else TExtPar's.
    const TTextPar& textPar() const { return par_; }

    // Opens the progress window and shows the searched text ("<hex digits>
    // (Hex)" in hex mode).
    void showProgress() override;
    // Runs the search; the number of occurrences found. When no read buffer
    // can be had, message 50 and 0.
    std::int64_t Go() override;
    void attachCallbacks() override;
    void finish() override;
    std::int64_t stop() override;

    std::int64_t hitCount() const { return hits_; }
    // Archive entries that could not be searched (damaged, not found again,
    // or too large to extract for a document filter or fast mode).
    std::int64_t unsearchableEntries() const { return unsearchable_.load(std::memory_order_relaxed); }
    std::int64_t unreadArchiveEntries() const override {
        return TFunc::unreadArchiveEntries() + unsearchableEntries();
    }
    std::int64_t filesWithHits() const { return filesWithHits_; }
    // The read buffer's size in the last run (0 when none could be had).
    std::size_t bufferSize() const { return bufferSize_; }
    // Threads that search files (and convert documents) while the walk goes
    // on (1, the default: the walk's own thread searches every file). The
    // list is the same either way. With several, the walk's own time bounds
    // a search of many small files; pelagrin-cli uses one a core, at most 8.
    void setScanThreads(int n) { scanThreads_ = n < 1 ? 1 : n; }
    // Hands every record to `consumer` instead of the result list (which then
    // stays empty), in the list's order, one at a time. For a caller that
    // writes the records out as they come instead of keeping them: a search
    // of many found lines then writes no list. A consumer returning false
    // ends the search as a list that cannot take more does. Set before Go.
    // lineNo is the found or context line's number (from 1) for a line
    // record, 0 for a file's own record.
    using RecordConsumer = std::function<bool(const TFoundTextRec&, std::int64_t lineNo)>;
    void setRecordConsumer(RecordConsumer consumer) { consumer_ = std::move(consumer); }
    // Files whose first 64 KiB hold a NUL byte and do not look like UTF-16
    // text are not searched (never in hex mode; an archive entry or a
    // converted document is judged by its own text). Off by default. Set
    // before Go.
    void setSkipBinary(bool on) { scan_.skipBinary = on; }
    // Looks for regular expressions instead of the text (compiled with the
    // case option of the parameters; null: the text). Set before Go.
    void setRegex(std::shared_ptr<const TRegexSet> regex, std::uint32_t matchLimit = TRegexMatcher::kDefaultMatchLimit) {
        scan_.regex = std::move(regex);
        scan_.regexMatchLimit = matchLimit;
    }
    // Files not searched to their end because a regular expression reached
    // its match limit (what was found in them before is listed).
    std::int64_t regexLimitFiles() const { return regexLimited_.load(std::memory_order_relaxed); }
    std::int64_t notSearchedFiles() const override { return regexLimitFiles(); }
    // Documents whose filter failed, searched as raw bytes instead.
    std::int64_t rawDocuments() const override { return rawDocuments_.load(std::memory_order_relaxed); }

  private:
    friend class TTextFileSink;
    class FileSearchSink;
    void searchOneFile(TSearchThread& w, std::string_view folder, const TDirEntryRec& e,
                       const ArchiveSource* archive, const FoundInfo& info);
    // The archive's pass standing at the entry (entries are asked for in
    // the archive's order, so each archive is read once); null when the
    // entry cannot be found.
    TArchivePass* entryPass(const std::string& archivePath, std::string_view entryPath, std::int64_t size);
    // The current entry of the pass written into the work folder; empty when
    // it cannot be.
    std::string extractEntry(TArchivePass& pass);
    // Searches the current entry of the pass as it is read; -1 when its data
    // could not be read to the end.
    std::int64_t searchEntryHere(TArchivePass& pass, std::string_view folder, const TDirEntryRec& e,
                                 std::string_view wholeName);
    // The search's own folder below tempPath (made on first use), "" when it cannot be made.
    const std::string& workFolder();
    void removeWorkFolder();
    void showFileProgress(int percent, std::int64_t size);
    void hideFileProgress();
    // Searches one file on this thread, its records streamed into the list.
    // dirFd: the folder's descriptor, and path the file's name in it
    // (AT_FDCWD: path is the whole path).
    // fill: e itself, when its stat is to be taken from the file opened.
    std::int64_t searchHere(int dirFd, const std::string& path, std::string_view folder, const TDirEntryRec& e,
                            std::string_view wholeName, TDirEntryRec* fill = nullptr);
    // A found file's stat into e, by its name in the folder dirFd (-1: by
    // its path); false when it is gone.
    static bool statFound(int dirFd, std::string_view name, const std::string& path, TDirEntryRec& e);
    // Converts a document on this thread (searched as it is when it cannot
    // be converted) and searches it; the hits.
    std::int64_t searchDocumentHere(const std::string& path, std::string_view folder, const TDirEntryRec& e,
                                    std::string_view wholeName, int kind);
    void scanJob(TTextScanner& scanner, TTextJob& job);  // a scanning thread
    // The entries of one archive (job and job.group) in one pass over it.
    void scanArchive(TTextScanner& scanner, TTextJob& job);
    void takeJob(TTextJob& job);                         // main thread, in walk order
    // While the walk runs on threads of its own: a found file handed to the
    // pool (on a walk thread, in walk order), the open group of one
    // archive's entries handed over, and the main thread's share.
    void feedFile(std::string_view folder, const TDirEntryRec& e, const FoundInfo& info);
    void closeGroup();
    void pump(bool ended);
    int walkThreadCount() const;
    // An archive entry searched on this thread (pass_); the hits, -1 when
    // it could not be read.
    std::int64_t searchEntryOnMain(const std::string& archivePath, std::string_view folder,
                                   const TDirEntryRec& e, std::string_view wholeName, int kind);
    bool addRecord(const TFoundTextRec& r, std::int64_t lineNo);
    // The descriptor of the folder being walked, shared with the files of it
    // handed to the scanning threads; null when none can be had.
    std::shared_ptr<const TFolderRef> folderRef(int dirFd, std::string_view folder);
    void countFile(const TDirEntryRec& e, std::int64_t hits);

    TTextPar par_{};
    TextScanSettings scan_;
    const TDocConverter* converter_;
    std::unique_ptr<char[]> buffer_;
    std::size_t bufferSize_ = 0;
    std::unique_ptr<TTextScanner> scanner_;
    int scanThreads_;
    std::unique_ptr<TTextPool> pool_;
    RecordConsumer consumer_;
    TSearchThread* walker_ = nullptr;  // the walking worker while the walk runs
    std::atomic<int> liveFolderRefs_{0};
    TFoundTextRec fileRec_{}, lineRec_{};  // the records takeJob makes (no allocation per line)
    std::shared_ptr<const TFolderRef> folderRef_;
    bool feeding_ = false;  // the walk runs on threads of its own and feeds the pool
    std::vector<std::unique_ptr<TTextJob>> group_, one_;  // feeder side
    std::int64_t lastEventsNs_ = 0;
    std::mutex workFolderLock_;
    int folderRefFd_ = -1;
    std::string folderRefPath_;
    std::string pathBuf_, nameBuf_;  // the path and the name of the file being handed out
    TDirEntryRec entryBuf_{};        // the entry of the file being searched or handed out, completed
    std::atomic<bool> stopFlag_{false};
    std::mutex textLock_;  // around the progress window's updates
    bool fileProgressShown_ = false;
    std::int64_t hits_ = 0;
    std::int64_t filesWithHits_ = 0;
    std::int64_t sizeWithHits_ = 0;
    std::string workFolder_;
    bool workFolderTried_ = false;
    std::unique_ptr<TArchivePass> pass_;
    std::atomic<std::int64_t> unsearchable_{0};
    std::atomic<std::int64_t> regexLimited_{0};
    std::atomic<std::int64_t> rawDocuments_{0};
    // Converts a document; counts it when its filter failed. False: searched raw.
    bool convert(int kind, const std::string& source, const std::string& folder, std::string& textPath);
    void countRegexLimit(bool limited) {
        if (limited) regexLimited_.fetch_add(1, std::memory_order_relaxed);
    }
};

// The read buffer's size for `available` bytes of free memory: 5 % of it,
// at least 524,288 and at most 5,242,880 bytes.
std::size_t textBufferSizeFor(std::int64_t available);
// The read buffer of each scanning thread: the search's own, at most this.
inline constexpr std::size_t kScanThreadBuffer = std::size_t{1} << 20;

}  // namespace pgr
