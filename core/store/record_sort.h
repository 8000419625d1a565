#pragma once
// External merge sort of files of fixed-length records, driven by the small
// key language of the sort commands:
//   FILETYPE(FIXED,<record size>)
//   KEY(<type>, ASC|DESC, 0, <offset>[, <length>])   one per key, most significant first
// Types: Longint64 (signed 64-bit), LongInt (signed 32-bit), Double (8-byte
// float), StringN (<length> bytes compared as unsigned bytes; fields are
// zero-filled beyond their text, so this orders them as text). Names and
// ASC/DESC are read without regard to case; spaces, tabs, CR and LF between
// tokens are free.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "core/base/whole_names.h"

namespace pgr {

enum class SortKeyType : std::uint8_t { Int64, Int32, Double, String };

struct SortKey {
    SortKeyType type = SortKeyType::Int64;
    bool descending = false;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // bytes of the field (8, 4, 8 or the string's length)
    // A found record's name or folder field: where either record keeps a
    // longer text than its field, the whole texts decide.
    std::optional<WholePart> whole;
};

struct SortSpec {
    std::uint32_t recSize = 0;
    std::vector<SortKey> keys;
};

// Status codes shared by the engine and the sorter interface; 0 is success.
enum SortStatus : int {
    kSortOk = 0,
    kSortBadCommand = 1,
    kSortBadParams = 2,
    kSortCannotOpenInput = 3,
    kSortBadInputSize = 4,
    kSortReadError = 5,
    kSortWriteError = 6,
    kSortNoMemory = 7,
    kSortBadHandle = 8,
    kSortInternal = 9,
    kSortCancelled = 10,
};
// Short text of a status ("unknown status" for others).
const char* sortStatusText(int status);

// Parses a command; on failure returns false with a one-line reason in error.
bool parseSortCommand(std::string_view command, SortSpec& job, std::string& error);

// Three-way comparison of two records by the job's keys.
int compareRecords(const unsigned char* a, const unsigned char* b, const std::vector<SortKey>& keys);

// Memory the sorter may use when no budget is set: a quarter of the available
// physical memory, at most 1 GiB.
std::int64_t defaultSortMemoryBudget();

// What a caller on another thread may see and do while a sort runs; both may be null.
struct SortControl {
    const std::atomic<bool>* stop = nullptr;  // polled: once set the sort ends with kSortCancelled
    std::atomic<int>* percent = nullptr;      // the share of the work done, 0 to 100
};

struct SortStats {
    std::int64_t records = 0;
    std::int64_t runs = 0;         // sorted runs written before merging (1 = sorted in memory)
    std::int64_t mergePasses = 0;  // file-to-file merge passes
    double seconds = 0;
};

// Sorts the records of input into output (created or truncated), stably: records
// with equal keys keep their input order. Temporary run files go next to output
// and are removed afterwards. memoryBudget <= 0 means the default. The input is
// only read. Returns kSortOk, or a status with a reason in error (output is then
// left empty).
// A stopped sort leaves the output empty and returns kSortCancelled.
int sortRecordFile(const std::string& input, const std::string& output, const SortSpec& job,
                   std::int64_t memoryBudget, SortStats& stats, std::string& error,
                   const SortControl& control = {});

}  // namespace pgr
