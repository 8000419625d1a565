#pragma once
#include <cstdint>

namespace pgr {

// Bytes of physical memory available to new work (MemAvailable of
// /proc/meminfo); a conservative 256 MiB when it cannot be read.
std::int64_t availablePhysicalMemory();

}  // namespace pgr
