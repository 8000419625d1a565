#pragma once
#include <cstdint>
#include <string_view>

namespace pgr {

// Bytes of physical memory available to new work (MemAvailable of
// /proc/meminfo); a conservative 256 MiB when it cannot be read.
std::int64_t availablePhysicalMemory();
// The MemAvailable value of a /proc/meminfo text, in bytes; -1 when the text
// has no well-formed MemAvailable line.
std::int64_t parseMemAvailable(std::string_view meminfo);

}  // namespace pgr
