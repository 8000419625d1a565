#pragma once
// The sort jobs of result lists: the parameter block and command string that
// describe a job, the sort kinds the lists are sorted by, and the sorter's
// handle interface (create from a command, sort, free, error text).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/store/record_sort.h"

namespace pgr {

class Host;

#pragma pack(push, 1)
// Sort job parameters; zero-filled before use, texts NUL-terminated.
struct TSortJobParams {
    std::int32_t blockSize;  // 1069
    char reserved4[260];
    std::int32_t reserved264;  // -1
    char inputFile[260];
    std::int32_t reserved528;
    char outputFile[260];
    std::int32_t reserved792;
    char logFile[268];  // data folder + "sortsol.log"; empty: no log
    std::int32_t reserved1064;
    std::uint8_t reserved1068;
};
#pragma pack(pop)
static_assert(sizeof(TSortJobParams) == 1069);
static_assert(offsetof(TSortJobParams, blockSize) == 0);
static_assert(offsetof(TSortJobParams, reserved4) == 4);
static_assert(offsetof(TSortJobParams, reserved264) == 264);
static_assert(offsetof(TSortJobParams, inputFile) == 268);
static_assert(offsetof(TSortJobParams, reserved528) == 528);
static_assert(offsetof(TSortJobParams, outputFile) == 532);
static_assert(offsetof(TSortJobParams, reserved792) == 792);
static_assert(offsetof(TSortJobParams, logFile) == 796);
static_assert(offsetof(TSortJobParams, reserved1064) == 1064);
static_assert(offsetof(TSortJobParams, reserved1068) == 1068);

enum TSortKind : int {
    skSizeAsc = 0,
    skSizeDesc = 1,
    skNameAsc = 2,
    skNameDesc = 3,
    skPathAsc = 4,
    skPathDesc = 5,
    skDateAsc = 6,
    skDateDesc = 7,
    skAttrAsc = 8,
    skAttrDesc = 9,
    skNameSize = 10,
    skSizeName = 11,
};
inline constexpr int kSortKindCount = 12;

inline constexpr std::size_t kMaxSortCommand = 2048;
inline constexpr const char* kSortLogName = "sortsol.log";

// Fills params and command for sorting input into output by kind, for records
// of recSize bytes; dataPath (ending with "/", may be empty for no log) is
// where the log goes. False when the kind is not 0..11 or a name does not fit
// its field (a cut name would point the sort at another file).
bool buildSortCommand(const std::string& input, const std::string& output, TSortKind kind,
                      std::uint16_t recSize, const std::string& dataPath, TSortJobParams& params,
                      std::string& command);

// What a sort needs beyond its files; everything may be left at its default.
struct SortOptions {
    std::string dataPath;           // folder of "sortsol.log"; empty: no log is written
    std::int64_t memoryBudget = 0;  // bytes; <= 0: defaultSortMemoryBudget()
    Host* host = nullptr;           // shows the sorter's error text for kinds 10 and 11
};

// Sorts the records of input into output (an existing, normally empty file) by
// kind, as the job buildSortCommand describes but with names of any length.
// True when the sort succeeded; the input is never changed. control lets
// another thread follow the sort and stop it (false then, output empty).
bool runSort(const std::string& input, const std::string& output, TSortKind kind, std::uint16_t recSize,
             const SortOptions& options, const SortControl& control = {});

// ---- the sorter's handle interface; every status is 0 on success

struct SSIJob;
using SSIHandle = SSIJob*;

// Parses command and takes the files and log of params; *handle is null on failure.
int SSICreateFromCommandString(SSIHandle* handle, const char* command, const TSortJobParams* params);
// Memory the job may use (bytes; <= 0: the default). Call before SSISort.
int SSISetMemoryBudget(SSIHandle handle, std::int64_t bytes);
int SSISort(SSIHandle handle);
int SSIFree(SSIHandle handle);
// Text of status into buffer (capacity *length + 1 bytes, NUL-terminated);
// *length becomes the text's length. The text of the last failure on this
// thread carries its details (file, system error) when its status matches.
int SSIGetErrorMessage(int status, char* buffer, std::int32_t* length);

}  // namespace pgr
