#pragma once
// What the fuzz targets share: the fuzz input as an open file, for code that
// reads files by descriptor or path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/platform/file.h"

namespace pgr::fuzz {

// An anonymous in-memory file holding the data, read from its start.
inline FileHandle memoryFile(const std::uint8_t* data, std::size_t size) {
    FileHandle f(::memfd_create("pgr-fuzz", MFD_CLOEXEC));
    if (!f.valid()) std::abort();
    if (size > 0 && !f.pwriteAll(data, size, 0)) std::abort();
    return f;
}

// The folder for the files a target writes: $PGR_FUZZ_SCRATCH (the fuzz
// script makes one for the run, in memory when it can, since the settings
// store syncs every save, and removes it afterwards), else a new one in /tmp.
inline const std::string& scratchFolder() {
    static const std::string folder = [] {
        const char* given = std::getenv("PGR_FUZZ_SCRATCH");
        if (given != nullptr && given[0] == '/') return std::string(given) + "/";
        char tmpl[] = "/tmp/pgr-fuzz-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        return std::string(tmpl) + "/";
    }();
    return folder;
}

}  // namespace pgr::fuzz
