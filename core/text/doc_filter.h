#pragma once
// Document-to-text conversion through filter libraries (see filter_abi.h).
//
// The text search cannot find words inside PDF, RTF, DOC, PPT or XLS files by
// their raw bytes, so such a document is first turned into a text file in the
// working temporary folder by the filter library of its kind. Document parsers
// crash and hang on malformed files, so a conversion never runs inside the
// program: the helper executable "pgr-filter-host" loads the library and calls
// it, with a time limit after which it is killed. A crash, a hang or an error
// of a filter makes the document "not converted" (it is then searched raw).
//
// Where things are found: the filter libraries are "<filter folder>NAME.so"
// and the helper is "<helper path>"; defaultFilterSetup() takes both from the
// folder of the running executable: "filters/" and "pgr-filter-host" next to
// it in the build tree, else the installed folder "../LIBDIR/pelagrin/filters/"
// (relative to the executable, so a moved installation still finds them) with
// the helper inside. Nothing is ever loaded by a bare name through the library
// search path, and nothing is used that someone else could have changed: the
// helper and each library are used only when they and every folder above them
// belong to root or to the running user and cannot be written by group or
// others (a folder with the sticky bit may be: no one else can replace what it
// holds, as in /tmp). A document whose filter is refused is searched raw.
//
// The helper runs with an address-space and a file-size limit, and ends when
// the program that started it dies.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/filter_abi.h"

namespace pgr {

// Converter kinds: 0 PDF, 1 RTF, 2 DOC, 3 PPT, 4 XLS, 5 Office Open XML
// (.docx, .xlsx, .pptx and their macro and template forms), 6 OpenDocument
// (.odt, .ods, .odp, their templates and the flat .fodt, .fods, .fodp),
// 7 EPUB.
inline constexpr int converterKindCount = 8;
// "PDF2TXT", "RTF2TXT", "DOCDLL", "PPTDLL", "XLSDLL", "OOXML2TXT",
// "ODF2TXT", "EPUB2TXT"; empty for another kind.
std::string_view filterLibraryName(int kind);
// The kind whose documents carry the extension of fileName (".pdf", ".Rtf",
// ".DOCX", ... compared ignoring case), or -1.
int converterKindOf(std::string_view fileName);
// Whether the kind's documents are ZIP packages (Office Open XML,
// OpenDocument, EPUB): a text search gives them to their filter instead of
// looking at their parts as archive entries.
bool isPackageKind(int kind);
// The extensions of a kind's documents (upper case, with the dot).
std::vector<std::string_view> converterExtensions(int kind);
// The text file a conversion writes: tempFolder + the source's file name with
// its extension replaced by ".txt" (report.doc -> report.txt).
std::string convertedTextPath(std::string_view source, const std::string& tempFolder);

// One filter library loaded into this process (used by the helper process).
// Non-copyable; unloaded in the destructor.
class TFilterLibrary {
  public:
    // Loads an absolute path; null (with a reason in *error) when the path is
    // not absolute, cannot be loaded or lacks one of the four functions.
    static std::unique_ptr<TFilterLibrary> load(const std::string& absolutePath,
                                                std::string* error = nullptr);
    ~TFilterLibrary();
    TFilterLibrary(const TFilterLibrary&) = delete;
    TFilterLibrary& operator=(const TFilterLibrary&) = delete;

    // Whether "." + a listed extension equals fileName's extension in upper
    // case (exactly: a filter lists its extensions in upper case).
    bool acceptsName(std::string_view fileName) const;
    // Runs one conversion: the document is read from sourceFd (from its
    // current position on, through the descriptor's callbacks), the text is
    // written to outFd in pieces of at most 65,536 bytes. False when the
    // filter reports an error, claims more bytes than it was given room for,
    // or the output cannot be written; the output may then hold a part.
    bool convert(int sourceFd, const std::string& sourcePath, int outFd) const;

  private:
    TFilterLibrary() = default;
    void* handle_ = nullptr;
    PgrGetFilterExtensionsFn getExtensions_ = nullptr;
    PgrCreateFilteredStreamFn create_ = nullptr;
    PgrReadFilteredStreamFn read_ = nullptr;
    PgrCloseFilteredStreamFn close_ = nullptr;
};

// The helper process's whole work: load libraryPath, check that it accepts
// sourcePath's extension, convert sourceFd into outFd. Returns the exit status
// (one of the FilterHostExit values).
enum FilterHostExit : int {
    filterHostConverted = 0,
    filterHostFailed = 1,     // the filter or the output failed
    filterHostNotListed = 3,  // the filter does not list the extension
    filterHostNoLibrary = 4,  // the library cannot be loaded or is incomplete
    filterHostUsage = 64,
};
int runFilterHost(const std::string& libraryPath, const std::string& sourcePath, int sourceFd, int outFd);
// What the helper does first when the program gives it its limits: it ends
// (SIGKILL) when its parent dies, and is refused more than memoryLimit bytes
// of address space and files over fileSizeLimit bytes (0: no limit; under
// AddressSanitizer, whose shadow memory needs far more address space, no
// address-space limit is set). False when the parent `parent` is already gone
// or a limit cannot be set.
bool limitFilterHost(long parent, std::uint64_t memoryLimit, std::uint64_t fileSizeLimit,
                     std::uint64_t openFileLimit = 0);

inline constexpr std::uint64_t kDefaultFilterMemoryLimit = std::uint64_t(1) << 30;

struct TFilterSetup {
    std::string filterFolder;  // absolute, ends with "/"
    std::string helperPath;    // absolute path of the helper executable
    int timeLimitMs = 30000;   // a conversion running longer is killed
    // The helper's address space in bytes (0: no limit); a conversion that
    // needs more fails.
    std::uint64_t memoryLimit = kDefaultFilterMemoryLimit;
    // The largest text a conversion may write, in bytes (0: no limit of its
    // own). It is never more than half the free space of the temporary
    // folder's file system at the conversion's start.
    std::uint64_t fileSizeLimit = 0;
};
// The build tree's layout when programDir holds a "filters" folder, else the
// installed one; 30 s.
TFilterSetup filterSetupFor(const std::string& programDir);
// filterSetupFor(the running executable's folder).
TFilterSetup defaultFilterSetup();

enum class ConvertResult {
    converted,  // the text file was written; the caller deletes it when done
    noFilter,   // no usable library of that kind in the filter folder, or no usable helper
    failed,     // the filter failed, crashed, hung, passed a limit, refused the
                // extension or gave no text at all
};

// The converters of one run: which libraries exist (and whether the helper
// does) is looked up once, when it is made, as the program finds its filters
// at start. Safe to use from one thread at a time.
class TDocConverter {
  public:
    explicit TDocConverter(TFilterSetup setup);

    bool hasFilter(int kind) const;
    const TFilterSetup& setup() const { return setup_; }
    // Why a helper or library that exists is not used (the first one found),
    // e.g. "/opt/x/filters can be written by others"; empty when every one
    // found is used.
    const std::string& refusal() const { return refusal_; }

    // Converts source with the filter of `kind` into convertedTextPath(source,
    // tempFolder). On `converted`, textPath is that path; otherwise textPath is
    // empty and no text file is left behind. The text is written to a new
    // temporary file and renamed into place only when the filter has finished
    // without error, so an existing file of that name is replaced only by a
    // complete conversion. `stop`, when given, ends a running conversion
    // (result `failed`) soon after it becomes true.
    ConvertResult convertToText(int kind, const std::string& source, const std::string& tempFolder,
                                std::string& textPath, const std::atomic<bool>* stop = nullptr) const;

  private:
    TFilterSetup setup_;
    bool present_[converterKindCount] = {};
    std::string refusal_;
};

}  // namespace pgr
