/*
 * Creates temporary files under random names and lets the file system decide whether a name is
 * free. createTempFile joins the folder with a part from uniqueHex, or from the caller's function,
 * and tries again on a clash, up to 100 names.
 */
#include "core/platform/tempfiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/platform/paths.h"

namespace pgr {

namespace {
// Each step can be reversed, so different inputs never give the same result.
std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
std::atomic<std::uint64_t> gCounter{0};
}  // namespace

std::string uniqueHex() {
    std::uint64_t v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
        // No entropy yet (early boot): time, process and a counter still differ per call.
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        v = mix(static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 20) ^
                (static_cast<std::uint64_t>(getpid()) << 40));
    }
    // Each call in the process draws its own number, across threads too; relaxed order is enough
    // because no other data depends on it.
    v ^= mix(gCounter.fetch_add(1, std::memory_order_relaxed));
    static const char digits[] = "0123456789ABCDEF";
    std::string out(16, '0');
    // Filled from the right, so leading zeros stay: 0x1F gives "000000000000001F".
    for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = digits[v & 0xF];
    return out;
}

std::string createTempFile(const std::string& folder, FileHandle& out) {
    return createTempFile(folder, out, uniqueHex);
}

std::string createTempFile(const std::string& folder, FileHandle& out,
                           const std::function<std::string()>& uniquePart) {
    std::string dir = withSlash(folder);
    if (dir.empty()) {
        errno = ENOENT;
        return {};
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = dir + "PGR" + uniquePart() + ".tmp";
        // O_EXCL makes the test for the name and the creation one step.
        FileHandle fh = FileHandle::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fh.valid()) {
            out = std::move(fh);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

}  // namespace pgr
