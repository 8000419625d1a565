// The helper's whole work on any document: the filter library of the kind the
// first byte picks (PDF or XLS, as built beside this program) loads, reads the
// document through the stream's callbacks and hands its text out; a document
// it cannot read is an error, never a crash of the reading loop.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text/doc_filter.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0 || size < 1) return 0;
    const bool pdf = (data[0] & 1) == 0;
    const std::string library = std::string(PGR_FUZZ_FILTER_DIR) + (pdf ? "PDF2TXT.so" : "XLSDLL.so");
    // Each library stays loaded for the whole run: the fuzzer's coverage
    // counters of a library that is unloaded would be read after unmapping.
    static void* const keptPdf = ::dlopen((std::string(PGR_FUZZ_FILTER_DIR) + "PDF2TXT.so").c_str(), RTLD_NOW);
    static void* const keptXls = ::dlopen((std::string(PGR_FUZZ_FILTER_DIR) + "XLSDLL.so").c_str(), RTLD_NOW);
    if (keptPdf == nullptr || keptXls == nullptr) std::abort();
    pgr::FileHandle doc = pgr::fuzz::memoryFile(data + 1, size - 1);
    const int status = pgr::runFilterHost(library, pdf ? "fuzz.pdf" : "fuzz.xls", doc.get(), nowhere);
    if (status != pgr::filterHostConverted && status != pgr::filterHostFailed) std::abort();
    return 0;
}
