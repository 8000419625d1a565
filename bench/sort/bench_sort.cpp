// Fills a result list with realistic found-file records and times one dllSort,
// or writes the same records as text lines for GNU sort.
//   bench_sort list <work folder> <kind> <memory budget bytes> [records]
//   bench_sort text <file> [records]
// Prints one line: what was done, seconds, peak resident memory.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/base/found_file_rec.h"
#include "core/store/vlm.h"

namespace {

const char* kWords[] = {"report", "photo",  "IMG",    "invoice", "backup",     "notes",  "Holiday", "draft",
                        "final",  "scan",   "music",  "track",   "video",      "setup",  "readme",  "data",
                        "log",    "config", "thesis", "budget",  "Screenshot", "export", "archive", "mail"};
const char* kExts[] = {".jpg", ".pdf", ".txt", ".docx", ".mp3",  ".zip",
                       ".png", ".log", ".cpp", ".h",    ".xlsx", ""};
const char* kDirs[] = {"Documents", "Pictures", "Music",  "Downloads", "src", "projects", "2023", "2024",
                       "old",       "work",     "Camera", "build",     "lib", "assets",   "tmp",  "Private"};

pgr::TFoundFileRec makeRecord(std::mt19937_64& rng) {
    pgr::TFoundFileRec r = pgr::blankFoundRec();
    std::string name = kWords[rng() % 24];
    if (rng() % 3) name += "_" + std::to_string(rng() % 100000);
    if (rng() % 4 == 0) name += std::string(" ") + kWords[rng() % 24];
    name += kExts[rng() % 12];
    std::string folder = "/home/user/";
    for (int d = static_cast<int>(rng() % 5); d >= 0; --d) folder += std::string(kDirs[rng() % 16]) + "/";
    r.name[0] = static_cast<unsigned char>(name.size());
    std::memcpy(r.name + 1, name.data(), name.size());
    r.folder[0] = static_cast<unsigned char>(folder.size());
    std::memcpy(r.folder + 1, folder.data(), folder.size());
    double logSize = std::uniform_real_distribution<double>(0, 33)(rng);
    r.size = static_cast<std::int64_t>(std::exp2(logSize)) - 1;
    r.modified = 40000 + std::uniform_real_distribution<double>(0, 6000)(rng);
    r.attributes = 0x20;
    r.entryKind = pgr::kEntryFile;
    return r;
}

double peakMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "text") == 0) {
        long n = argc > 3 ? std::atol(argv[3]) : 1000000;
        std::FILE* f = std::fopen(argv[2], "wb");
        if (!f) return std::perror(argv[2]), 1;
        std::mt19937_64 rng(2024);
        std::string line;
        for (long i = 0; i < n; ++i) {
            pgr::TFoundFileRec r = makeRecord(rng);
            // name TAB folder TAB size, padded to the record's 804 bytes with the newline.
            line.assign(reinterpret_cast<const char*>(r.name + 1), r.name[0]);
            line += '\t';
            line.append(reinterpret_cast<const char*>(r.folder + 1), r.folder[0]);
            line += '\t';
            line += std::to_string(r.size);
            line += '\t';
            line.resize(803, 'x');
            line += '\n';
            if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) return std::perror(argv[2]), 1;
        }
        return std::fclose(f) == 0 ? 0 : 1;
    }
    if (argc < 5 || std::strcmp(argv[1], "list") != 0) {
        std::fprintf(stderr,
                     "usage: bench_sort list <folder/> <kind> <budget> [records] | text <file> [records]\n");
        return 2;
    }
    const auto kind = static_cast<pgr::TSortKind>(std::atoi(argv[3]));
    const long n = argc > 5 ? std::atol(argv[5]) : 1000000;
    pgr::TVLM list(5000, pgr::kFoundRecSize, argv[2]);
    pgr::SortOptions options;
    options.memoryBudget = std::atoll(argv[4]);
    options.dataPath = argv[2];  // sortsol.log next to the lists: the sorter's own time
    list.setSortOptions(options);
    std::mt19937_64 rng(2024);
    for (long i = 0; i < n; ++i) {
        pgr::TFoundFileRec r = makeRecord(rng);
        if (!list.addItem(&r))
            return std::fprintf(stderr, "addItem failed: %s\n", std::strerror(list.lastErrno())), 1;
    }
    ::sync();  // as run.sh does before GNU sort: the list's own writes must not be timed
    auto start = std::chrono::steady_clock::now();
    bool ok = list.dllSort(kind);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) return std::fprintf(stderr, "dllSort(%d) failed\n", kind), 1;
    std::printf("dllSort kind %d: %ld records, %.3f s, peak RSS %.0f MiB\n", kind, n, secs, peakMiB());
    return 0;
}
