// Walks a folder with a name mask, as a file search with the default options
// does, and prints the number of entries found; or generates the benchmark
// tree.
//   walkbench walk FOLDER MASK [--stat] [--keep-empty] [--rss] [--threads N]
// --stat: the filter reads sizes (every entry is stat'ed); --keep-empty: the
// option "ignore zero-length files" off, so the count matches find's;
// --threads N: the walk of one group on N threads (1: the walker alone).
//   walkbench generate FOLDER [ENTRIES]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/search/criteria.h"
#include "core/search/parallel_walk.h"
#include "core/search/walker.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: walkbench walk FOLDER MASK [--stat] [--keep-empty] [--rss] [--threads N]\n"
                 "       walkbench generate FOLDER [ENTRIES]\n");
    return 2;
}

int walkCommand(int argc, char** argv) {
    if (argc < 4) return usage();
    std::string folder = argv[2];
    std::string mask = argv[3];
    bool needsStat = false, rss = false, keepEmpty = false;
    int threads = 1;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--stat") == 0)
            needsStat = true;
        else if (std::strcmp(argv[i], "--rss") == 0)
            rss = true;
        else if (std::strcmp(argv[i], "--keep-empty") == 0)
            keepEmpty = true;
        else
            return usage();
    }
    pgr::WalkSettings s;
    s.funcKind = pgr::FuncKind::Find;
    s.ignoreZero = !keepEmpty;  // on by default, as the option is
    s.filterNeedsStat = needsStat;
    pgr::TmySearch walker(std::move(s), false);
    struct MaskSink final : pgr::WalkSink {
        explicit MaskSink(const std::string& m) : mask(m) {}
        bool testsEntries() const override { return true; }
        bool accepts(const pgr::TDirEntryRec& e) const override { return pgr::matchMask(mask, e.getName()); }
        const std::string& mask;
    } sink(mask);
    walker.setSink(&sink);
    pgr::WalkCounters c;
    if (threads > 1) {
        pgr::TParallelWalk pool(walker, threads);
        pool.walk({pgr::TDirlistEntry{folder, true}});
        c = pool.counters();
    } else {
        walker.walk(folder, true);
        c = walker.counters();
    }
    std::printf("%lld\n", static_cast<long long>(c.found));
    if (rss) {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        std::fprintf(stderr, "found %lld, examined %lld, folders %lld, max RSS %ld KiB\n",
                     static_cast<long long>(c.found), static_cast<long long>(c.examined),
                     static_cast<long long>(c.folders), ru.ru_maxrss);
    }
    return 0;
}

// Deterministic tree: folders of 40 entries (about one in eight a folder),
// names of varied length, one file in ten a ".h", some empty files.
struct Generator {
    std::uint64_t rng = 0x9E3779B97F4A7C15ull;
    long remaining;
    std::uint32_t next() {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return static_cast<std::uint32_t>(rng);
    }
    bool fill(const std::string& dir, int depth) {
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(dir.c_str());
            return false;
        }
        int files = 30 + static_cast<int>(next() % 20);
        for (int i = 0; i < files && remaining > 0; ++i, --remaining) {
            std::string name = dir + "/f" + std::to_string(i) + "_" + std::string(next() % 12, 'x');
            name += (next() % 10 == 0) ? ".h" : (next() % 2 ? ".cpp" : ".txt");
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                std::perror(name.c_str());
                return false;
            }
            if (next() % 4 != 0 && ::write(fd, "x\n", 2) != 2) {
                std::perror(name.c_str());
                ::close(fd);
                return false;
            }
            ::close(fd);
        }
        int subdirs = depth < 6 ? 3 + static_cast<int>(next() % 5) : 0;
        for (int i = 0; i < subdirs && remaining > 0; ++i) {
            --remaining;
            if (!fill(dir + "/d" + std::to_string(i), depth + 1)) return false;
        }
        return true;
    }
};

int generateCommand(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string root = argv[2];
    long entries = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 500000;
    Generator g{0x9E3779B97F4A7C15ull, entries};
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(root.c_str());
        return 1;
    }
    for (int top = 0; g.remaining > 0; ++top) {
        --g.remaining;
        if (!g.fill(root + "/t" + std::to_string(top), 0)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "walk") == 0) return walkCommand(argc, argv);
    if (std::strcmp(argv[1], "generate") == 0) return generateCommand(argc, argv);
    return usage();
}
