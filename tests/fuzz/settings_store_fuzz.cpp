// The settings store opened on any file: it opens or refuses, reads entries
// without reading outside its buffers, a save never grows the file past what
// the value needs, and a value saved is read back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config/tini.h"
#include "core/platform/file.h"
#include "fake_host.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = pgr::fuzz::scratchFolder() + "PGR_V501.CFG";
    if (!pgr::writeFileAtomic(path, data, size)) std::abort();
    pgr::test::FakeHost host;
    {
        pgr::TIni ini(path, host);
        if (ini.isOpen()) {
            unsigned char buffer[600];
            for (const char* name : {"Version", "Options", "ListOptions", "EasyPar", ""}) {
                std::memset(buffer, 0xAB, sizeof buffer);
                (void)ini.load(name, buffer, sizeof buffer);
            }
            struct stat before {};
            if (::stat(path.c_str(), &before) != 0) std::abort();
            const unsigned char value[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
            if (ini.save("FuzzEntry", value, sizeof value)) {
                struct stat after {};
                if (::stat(path.c_str(), &after) != 0) std::abort();
                if (after.st_size > before.st_size + static_cast<off_t>(sizeof value)) std::abort();
                unsigned char back[16] = {};
                if (!ini.load("FuzzEntry", back, sizeof back) || std::memcmp(back, value, sizeof value) != 0)
                    std::abort();
            }
        }
    }
    ::unlink(path.c_str());
    return 0;
}
