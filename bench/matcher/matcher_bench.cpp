// Counts the occurrences of a literal in files through the fast-mode matcher
// (TFileSearch over a read-only mapping), for comparison with grep and ripgrep.
//
//   pgr-bench-matcher [-i] PATTERN FILE...
//
// Prints the number of files with a hit and the number of hits.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text/matcher.h"

int main(int argc, char** argv) {
    int i = 1;
    bool caseSensitive = true;
    if (i < argc && std::strcmp(argv[i], "-i") == 0) {
        caseSensitive = false;
        ++i;
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: pgr-bench-matcher [-i] PATTERN FILE...\n");
        return 2;
    }
    const std::string pattern = argv[i++];
    long long files = 0, hits = 0;
    pgr::TFileSearch search;
    for (; i < argc; ++i) {
        if (!search.Open(argv[i])) continue;
        search.setCaseSensitive(caseSensitive);
        search.setPattern(pattern);
        long long n = 0;
        for (std::int64_t at = search.FindFirst(); at >= 0; at = search.FindNext()) ++n;
        if (n > 0) ++files;
        hits += n;
        search.Close();
    }
    std::printf("%lld files, %lld hits\n", files, hits);
    return 0;
}
