// The sort command parser on any text: it accepts or refuses, never reads
// outside the text, and what it accepts has keys inside the record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/store/record_sort.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view command(reinterpret_cast<const char*>(data), size);
    pgr::SortSpec job;
    std::string error;
    if (pgr::parseSortCommand(command, job, error)) {
        if (!error.empty() || job.recSize == 0 || job.keys.empty()) std::abort();
        for (const pgr::SortKey& k : job.keys) {
            if (k.length == 0 || std::uint64_t(k.offset) + k.length > job.recSize) std::abort();
        }
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    }
    return 0;
}
