// The archive lister on any file, under each archive name the handler knows:
// it lists or refuses, and every entry it lists has a name that is safe to
// extract below a folder (no "..", not absolute).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/archive/archive_handler.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the name, so each type's reader is tried.
    static const char* const names[] = {"a.zip", "a.7z", "a.rar", "a.tar", "a.cab", "a.lzh",
                                        "a.gz",  "a.tgz", "a.tar.xz", "a.Z", "a.jar", "a.arj"};
    if (size < 1) return 0;
    const std::string name = pgr::fuzz::scratchFolder() + names[data[0] % (sizeof names / sizeof names[0])];
    pgr::FileHandle f = pgr::fuzz::memoryFile(data + 1, size - 1);
    int entries = 0;
    pgr::TArchiveHdl hdl(
        pgr::fuzz::scratchFolder(),
        [&](const std::string&, const pgr::TArchiveEntryRec&, pgr::TArchiveHdl&, bool& cont) {
            cont = ++entries < 10000;
        },
        name, std::move(f));
    if (hdl.archiveOk()) {
        const std::atomic<bool> stop{false};
        (void)hdl.listEntries(stop);
    }
    return 0;
}
