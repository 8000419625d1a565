/*
 * Estimates how much memory can be used by reading the kernel's MemAvailable line, and falls back
 * to 256 MiB when the file cannot be read or gives no positive value.
 */
#include "core/platform/memory.h"

#include <string>

#include "core/platform/file.h"

namespace pgr {

namespace {
constexpr std::int64_t kFallbackMemory = 256ll * 1024 * 1024;
}

// Returns bytes, or -1 when the line is missing, has no digits, has an unknown unit or would
// overflow. "MemAvailable:  2048 kB" gives 2048 * 1024 = 2097152; without a unit the number is
// taken as bytes.
std::int64_t parseMemAvailable(std::string_view text) {
    constexpr std::string_view key = "MemAvailable:";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.substr(0, key.size()) != key) continue;
        std::size_t i = key.size();
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::int64_t v = 0;
        std::size_t digits = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
            // Checked before multiplying, so that v * 10 + 9 still fits.
            if (v > (INT64_MAX - 9) / 10) return -1;
            v = v * 10 + (line[i] - '0');
        }
        if (digits == 0) return -1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::string_view unit = line.substr(i);
        while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\r')) unit.remove_suffix(1);
        std::int64_t mul = 1;
        if (unit == "kB" || unit == "KB" || unit == "kiB")
            mul = 1024;
        else if (unit == "MB")
            mul = 1024 * 1024;
        else if (!unit.empty())
            return -1;
        // Dividing the limit tests the product without computing it, since signed overflow is
        // undefined.
        if (v > INT64_MAX / mul) return -1;
        return v * mul;
    }
    return -1;
}

std::int64_t availablePhysicalMemory() {
    std::string text;
    if (!readWholeFile("/proc/meminfo", text)) return kFallbackMemory;
    std::int64_t v = parseMemAvailable(text);
    return v > 0 ? v : kFallbackMemory;
}

}  // namespace pgr
