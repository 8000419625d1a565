/*
 * Turns a sort kind into a sort command and runs that command over a file of fixed-length records.
 * There are two ways in: runSort builds the job on the stack and shows errors for some kinds,
 * while the SSI functions keep a heap job behind a handle, created first, then sorted and freed.
 * Both parse the command into a SortSpec and meet in runJob, which calls sortRecordFile, logs the
 * outcome and records a failure. The last failure is kept per thread, so its text must be fetched
 * on the thread that failed.
 */
#include "core/store/sorter.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "core/host/host.h"
#include "core/platform/file.h"
#include "core/store/record_sort.h"

namespace pgr {

namespace {

// One row per TSortKind value. kKindKeys is indexed directly by the kind, so its rows must stay in
// enum order. Unused slots of lines are null and end the row.
struct KindKeys {
    const char* lines[3];
    // Offset, then length for StringN keys. For other keys the second number is zero-filled and
    // the format never uses it.
    int numbers[3][2];
};

// The KEY lines of each kind, most significant first, with their numbers.
constexpr KindKeys kKindKeys[kSortKindCount] = {
    {{"KEY(Longint64, ASC, 0, %d)"}, {{8}}},
    {{"KEY(Longint64, DESC, 0, %d)"}, {{8}}},
    {{"KEY(StringN, ASC,  0, %d, %d)", "KEY(StringN, ASC, 0, %d, %d)", "KEY(Longint64, DESC, 0, %d)"},
     {{21, 200}, {222, 255}, {8}}},
    {{"KEY(StringN, DESC, 0, %d, %d)", "KEY(StringN, ASC, 0, %d, %d)", "KEY(Longint64, DESC, 0, %d)"},
     {{21, 200}, {222, 255}, {8}}},
    {{"KEY(StringN, ASC, 0, %d, %d)"}, {{222, 255}}},
    {{"KEY(StringN, DESC, 0, %d, %d)"}, {{222, 255}}},
    {{"KEY(Double, ASC,    0, %d)"}, {{0}}},
    {{"KEY(Double, DESC,   0, %d)"}, {{0}}},
    {{"KEY(LongInt, ASC,    0, %d)"}, {{16}}},
    {{"KEY(LongInt, DESC,   0, %d)"}, {{16}}},
    {{"KEY(StringN, ASC, 0, %d, %d)", "KEY(LongInt64, DESC, 0, %d)"}, {{21, 200}, {8}}},
    {{"KEY(LongInt64, DESC, 0, %d)", "KEY(StringN, ASC, 0, %d, %d)"}, {{8}, {21, 200}}},
};

// Copies s with its terminator, or returns false and leaves the field untouched. One byte is kept
// for the NUL, so a 260-byte field takes at most 259 bytes. An embedded NUL is refused because
// fieldText would read the name back cut short.
template <std::size_t N>
bool putName(char (&field)[N], const std::string& s) {
    if (s.size() >= N || s.find('\0') != std::string::npos) return false;
    std::memcpy(field, s.data(), s.size());
    field[s.size()] = '\0';
    return true;
}

// The length is bounded by n, so a field filled to its last byte without a NUL is still read
// within its limits.
std::string fieldText(const char* field, std::size_t n) {
    std::size_t len = strnlen(field, n);
    return std::string(field, len);
}

// The last failure on this thread, for SSIGetErrorMessage.
thread_local int tlsLastStatus = 0;
// Written only through remember. A successful call does not clear the pair, so SSIGetErrorMessage
// compares the status before using the text.
thread_local std::string tlsLastText;

int remember(int status, const std::string& text) {
    tlsLastStatus = status;
    tlsLastText = text;
    return status;
}

// Key list for the log, such as "StringN ASC 21,200; Longint64 DESC 8": type, direction and
// offset, with the length for strings only.
std::string describeKeys(const SortSpec& layout) {
    std::string s;
    for (const SortKey& k : layout.keys) {
        if (!s.empty()) s += "; ";
        switch (k.type) {
            case SortKeyType::Int64:
                s += "Longint64";
                break;
            case SortKeyType::Int32:
                s += "LongInt";
                break;
            case SortKeyType::Double:
                s += "Double";
                break;
            case SortKeyType::String:
                s += "StringN";
                break;
        }
        s += k.descending ? " DESC " : " ASC ";
        s += std::to_string(k.offset);
        if (k.type == SortKeyType::String) s += "," + std::to_string(k.length);
    }
    return s;
}

// One line per job. The log is a diagnostic aid only: a log that cannot be
// written never fails the sort it describes.
void writeLog(const std::string& logFile, const std::string& text) {
    if (logFile.empty()) return;
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = std::string(stamp) + " " + text + "\n";
    // The line is built whole first and appended at the end of the file, so earlier entries are
    // kept.
    FileHandle fh = FileHandle::open(logFile, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fh.valid()) (void)fh.writeAll(line.data(), line.size());
}

// The sort command of kind for records of recSize bytes (kind already checked).
std::string commandOf(TSortKind kind, std::uint16_t recSize) {
    char line[128];
    std::snprintf(line, sizeof line, "FILETYPE(FIXED,%d)", static_cast<int>(recSize));
    std::string command = line;
    command += "\r\n";
    const KindKeys& kk = kKindKeys[kind];
    // For these two kinds the command ends right after the last key, without CR LF; the other
    // kinds end every line with it.
    const bool lastWithoutEnd = kind == skNameSize || kind == skSizeName;
    for (int i = 0; i < 3 && kk.lines[i]; ++i) {
        // The table line is itself the format. For kind 10 this gives "KEY(StringN, ASC, 0, 21,
        // 200)", then "KEY(LongInt64, DESC, 0, 8)", where the surplus second number is ignored.
        std::snprintf(line, sizeof line, kk.lines[i], kk.numbers[i][0], kk.numbers[i][1]);
        command += line;
        bool last = i == 2 || !kk.lines[i + 1];
        if (!(last && lastWithoutEnd)) command += "\r\n";
    }
    return command;
}

// The name and folder keys of found records compare whole texts.
void markWholeTextKeys(SortSpec& layout) {
    // Only runSort calls this; jobs made through the handle interface skip it.
    for (SortKey& k : layout.keys) {
        if (k.type != SortKeyType::String) continue;
        if (k.offset == offsetof(TFoundFileRec, name) + 1 && k.length == kNameCapacity) k.whole = WholePart::Name;
        if (k.offset == offsetof(TFoundFileRec, folder) + 1 && k.length == kFolderCapacity)
            k.whole = WholePart::Folder;
    }
}

bool validKind(TSortKind kind) {
    return kind >= 0 && kind < kSortKindCount;
}

}  // namespace

struct SSIJob {
    SortSpec layout;
    std::string input, output, logFile;
    std::int64_t budget = 0;
};

namespace {

// Runs one job for both runSort and SSISort. The job is const, so running it does not alter its
// settings. A failure is logged and remembered with its reason before the status is returned.
int runJob(const SSIJob& job, const SortControl& control) {
    SortStats stats;
    std::string error;
    int status = sortRecordFile(job.input, job.output, job.layout, job.budget, stats, error, control);
    std::string what = job.input + " -> " + job.output + ": FIXED," + std::to_string(job.layout.recSize) +
                       " keys " + describeKeys(job.layout);
    if (status != kSortOk) {
        std::string text = std::string(sortStatusText(status)) + ": " + error;
        writeLog(job.logFile, what + ": error " + std::to_string(status) + ": " + error);
        return remember(status, text);
    }
    char tail[160];
    std::snprintf(tail, sizeof tail, ": records %lld, runs %lld, merge passes %lld, time %.3f s",
                  static_cast<long long>(stats.records), static_cast<long long>(stats.runs),
                  static_cast<long long>(stats.mergePasses), stats.seconds);
    writeLog(job.logFile, what + tail);
    return kSortOk;
}

}  // namespace

bool buildSortCommand(const std::string& input, const std::string& output, TSortKind kind,
                      std::uint16_t recSize, const std::string& dataPath, TSortJobParams& params,
                      std::string& command) {
    // Zeroing first leaves every text field empty, so a job without a data folder has an empty
    // logFile. After a false return params may be partly filled.
    std::memset(&params, 0, sizeof params);
    command.clear();
    if (!validKind(kind)) return false;
    params.blockSize = static_cast<std::int32_t>(sizeof(TSortJobParams));
    params.reserved264 = -1;
    if (!putName(params.inputFile, input) || !putName(params.outputFile, output)) return false;
    // Without a data folder the log would land in the working directory: none then.
    if (!dataPath.empty() && !putName(params.logFile, dataPath + kSortLogName)) return false;
    command = commandOf(kind, recSize);
    return command.size() <= kMaxSortCommand;
}

bool runSort(const std::string& input, const std::string& output, TSortKind kind, std::uint16_t recSize,
             const SortOptions& options, const SortControl& control) {
    if (!validKind(kind) || input.empty() || output.empty()) return false;
    // The job is made from the kind itself: the file names keep their whole
    // length, whatever the fields of the command interface hold.
    SSIJob job;
    std::string error;
    if (!parseSortCommand(commandOf(kind, recSize), job.layout, error)) return false;
    // Shorter records are not found-file records, so their string keys compare the field bytes
    // alone.
    if (recSize >= kFoundRecSize) markWholeTextKeys(job.layout);
    job.input = input;
    job.output = output;
    if (!options.dataPath.empty()) job.logFile = options.dataPath + kSortLogName;
    job.budget = options.memoryBudget;
    const bool showText = kind == skNameSize || kind == skSizeName;
    auto show = [&](int status) {
        if (!showText || !options.host) return;
        // One byte more than len, for the NUL that SSIGetErrorMessage adds. That call finds the
        // detailed text because runJob has just remembered this status on the same thread.
        char buf[513];
        std::int32_t len = 512;
        SSIGetErrorMessage(status, buf, &len);
        options.host->messageBox(std::string_view(buf, static_cast<std::size_t>(len)));
    };
    const int status = runJob(job, control);
    if (status != kSortOk) {
        show(status);
        return false;
    }
    return true;
}

int SSICreateFromCommandString(SSIHandle* handle, const char* command, const TSortJobParams* params) {
    if (!handle) return remember(kSortBadHandle, sortStatusText(kSortBadHandle));
    *handle = nullptr;
    // The size is checked before any other field is read, so a block of another layout is refused.
    if (!params || params->blockSize != static_cast<std::int32_t>(sizeof(TSortJobParams)))
        return remember(kSortBadParams, "invalid sort parameter block");
    // Read before the remaining checks so that their failures can be logged too.
    std::string logFile = fieldText(params->logFile, sizeof params->logFile);
    if (!command) {
        writeLog(logFile, "error: no sort command");
        return remember(kSortBadCommand, "no sort command");
    }
    SSIJob job;
    job.input = fieldText(params->inputFile, sizeof params->inputFile);
    job.output = fieldText(params->outputFile, sizeof params->outputFile);
    job.logFile = logFile;
    std::string error;
    if (!parseSortCommand(command, job.layout, error)) {
        std::string text = std::string(sortStatusText(kSortBadCommand)) + ": " + error;
        writeLog(logFile, "error: " + text);
        return remember(kSortBadCommand, text);
    }
    if (job.input.empty() || job.output.empty()) {
        writeLog(logFile, "error: no input or output file");
        return remember(kSortBadParams, "no input or output file");
    }
    // From here the caller owns the job through the handle and must release it with SSIFree.
    SSIJob* j = new (std::nothrow) SSIJob(std::move(job));
    if (!j) return remember(kSortNoMemory, sortStatusText(kSortNoMemory));
    *handle = j;
    return kSortOk;
}

int SSISetMemoryBudget(SSIHandle handle, std::int64_t bytes) {
    if (!handle) return remember(kSortBadHandle, sortStatusText(kSortBadHandle));
    handle->budget = bytes;
    return kSortOk;
}

// Passes an empty control, so a sort started through a handle reports no progress and cannot be
// stopped.
int SSISort(SSIHandle handle) {
    if (!handle) return remember(kSortBadHandle, sortStatusText(kSortBadHandle));
    return runJob(*handle, {});
}

// The handle dangles afterwards; the caller must drop its copy, since only null is detected.
int SSIFree(SSIHandle handle) {
    if (!handle) return remember(kSortBadHandle, sortStatusText(kSortBadHandle));
    delete handle;
    return kSortOk;
}

// Returns its own parameter error without calling remember, so a bad call does not replace the
// stored failure.
int SSIGetErrorMessage(int status, char* buffer, std::int32_t* length) {
    if (!buffer || !length || *length < 0) return kSortBadParams;
    std::string text = status == tlsLastStatus && !tlsLastText.empty() ? tlsLastText : sortStatusText(status);
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(*length));
    // If the cut falls inside a character, back up to its first byte. With room for 5 bytes and a
    // two-byte character at bytes 4 and 5, n goes from 5 to 4 and the character is left out whole.
    // Uncut text skips the loop.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;  // whole UTF-8 only
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *length = static_cast<std::int32_t>(n);
    return kSortOk;
}

}  // namespace pgr
