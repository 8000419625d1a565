// The gzip probe on any file: it never reads outside its buffers, and a file
// it calls plain starts with the gzip magic bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/archive/gzip_probe.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pgr::FileHandle f = pgr::fuzz::memoryFile(data, size);
    const pgr::archive_detail::GzipProbe probe = pgr::archive_detail::probeGzip(f.get(), static_cast<std::int64_t>(size));
    if (probe.plain && (size < 2 || data[0] != 0x1f || data[1] != 0x8b)) std::abort();
    (void)pgr::archive_detail::headMayBeArchive(std::span<const unsigned char>(data, size), true);
    if (size >= 512) (void)pgr::archive_detail::mayBeTarHeader(std::span<const unsigned char, 512>(data, 512));
    return 0;
}
