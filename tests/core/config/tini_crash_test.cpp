// The settings store killed (SIGKILL) at any point of a save: it always opens
// again and holds, for each entry, the value before the save or the value
// after it, never a mix of the two.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/config/tini.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr {
namespace {

// Entries of several sizes, so saves cross block and page sizes.
constexpr std::size_t kSizes[] = {1, 7, 64, 600, 4096, 20000};
constexpr int kEntries = static_cast<int>(std::size(kSizes));

std::string entryName(int e) {
    return "entry" + std::to_string(e);
}

// The value of entry e at generation g: every byte depends on both, so a value
// torn between two generations matches neither.
std::vector<unsigned char> valueOf(int e, std::uint32_t g) {
    std::vector<unsigned char> v(kSizes[e]);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<unsigned char>((g * 2654435761u + i * 40503u + unsigned(e) * 977u) >> 13);
    return v;
}

// Save number j of a run that starts at save `first` writes entry j % kEntries
// with generation j / kEntries + 1.
int entryOfSave(std::uint64_t j) {
    return static_cast<int>(j % kEntries);
}
std::uint32_t generationOfSave(std::uint64_t j) {
    return static_cast<std::uint32_t>(j / kEntries + 1);
}

// The child: saves from save `first` on, one byte on `ack` after each, until killed.
[[noreturn]] void saveForever(const std::string& path, std::uint64_t first, int ack) {
    test::FakeHost host;
    TIni ini(path, host);
    if (!ini.isOpen()) ::_exit(3);
    for (std::uint64_t j = first;; ++j) {
        const int e = entryOfSave(j);
        const auto v = valueOf(e, generationOfSave(j));
        if (!ini.save(entryName(e), v.data(), v.size())) ::_exit(4);
        const char byte = 1;
        if (::write(ack, &byte, 1) != 1) ::_exit(5);
    }
}

TEST(StoreCrashSafety, killedDuringSavesTheStoreHoldsTheOldOrTheNewValueOfEachEntry) {
    test::TempDir dir;
    const std::string path = dir.at(kIniFileName);
    test::FakeHost host;
    {
        TIni ini(path, host);
        ASSERT_TRUE(ini.isOpen());
        for (int e = 0; e < kEntries; ++e) {
            const auto v = valueOf(e, 0);
            ASSERT_TRUE(ini.save(entryName(e), v.data(), v.size()));
        }
    }
    // The generation each entry holds for certain, and the one a save that
    // was cut may have left instead.
    std::vector<std::uint32_t> held(kEntries, 0);
    std::mt19937 random(20261221);
    std::uint64_t done = 0;
    int rounds = 0;
    while (done < 1000) {
        ++rounds;
        int ack[2];
        ASSERT_EQ(::pipe(ack), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ack[0]);
            saveForever(path, done, ack[1]);
        }
        ::close(ack[1]);
        // Kill after a random number of finished saves: the child is then
        // somewhere inside one of the next saves.
        const int wanted = static_cast<int>(random() % 60);
        char byte = 0;
        int seen = 0;
        while (seen < wanted && ::read(ack[0], &byte, 1) == 1) ++seen;
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself with " << status;
        // Acknowledgements already written count as finished saves.
        while (::read(ack[0], &byte, 1) == 1) ++seen;
        ::close(ack[0]);

        const std::uint64_t finished = done + static_cast<std::uint64_t>(seen);
        for (std::uint64_t j = done; j < finished; ++j) held[entryOfSave(j)] = generationOfSave(j);
        // Save number `finished` may have been cut anywhere, or have ended just
        // before its acknowledgement.
        const int cutEntry = entryOfSave(finished);
        const std::uint32_t cutGeneration = generationOfSave(finished);

        TIni ini(path, host);
        ASSERT_TRUE(ini.isOpen()) << "round " << rounds;
        for (int e = 0; e < kEntries; ++e) {
            std::vector<unsigned char> got(kSizes[e], 0xEE);
            ASSERT_TRUE(ini.load(entryName(e), got.data(), got.size())) << "round " << rounds << " entry " << e;
            if (got == valueOf(e, held[e])) continue;
            ASSERT_TRUE(e == cutEntry && got == valueOf(e, cutGeneration))
                << "round " << rounds << ": entry " << e << " holds neither its old nor its new value";
            held[e] = cutGeneration;
        }
        // The next child starts after the last save that reached the store.
        done = held[cutEntry] == cutGeneration ? finished + 1 : finished;
        ini.Destroy();
    }
    EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace pgr
