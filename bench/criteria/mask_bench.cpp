// How long the per-entry name test takes, next to glibc's fnmatch with case
// folding (which knows no locale folding beyond its own and is the floor a
// walker could hope for).
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <random>
#include <string>
#include <vector>

#include "core/search/criteria.h"

namespace {

// The seed is fixed, so both matchers get the same 4096 names in every run. With nonAscii, each
// odd-numbered name gets a UTF-8 suffix in which both accented letters take two bytes. The suffix
// draws nothing from rng, so stems, numbers and extensions are the same in both sets.
std::vector<std::string> makeNames(bool nonAscii) {
    static const char* stems[] = {"main",   "Report",    "config",   "README",
                                  "libfoo", "test_case", "Makefile", "data"};
    static const char* exts[] = {".h", ".cpp", ".txt", "", ".tar.gz", ".H", ".doc", ".o"};
    std::mt19937 rng(42);
    std::vector<std::string> names;
    for (int i = 0; i < 4096; ++i) {
        std::string n = stems[rng() % 8];
        if (nonAscii && i % 2) n += "_\xc3\xa9t\xc3\xa9";
        n += std::to_string(rng() % 1000);
        n += exts[rng() % 8];
        names.push_back(n);
    }
    return names;
}

void run(benchmark::State& state, const char* mask, bool nonAscii, bool useFnmatch) {
    const auto names = makeNames(nonAscii);
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const auto& n : names)
            hits += useFnmatch ? (fnmatch(mask, n.c_str(), FNM_CASEFOLD) == 0) : pgr::matchMask(mask, n);
        // hits is carried over from one iteration to the next and handed over here, so the
        // compiler can't drop the matching as unused work.
        benchmark::DoNotOptimize(hits);
    }
    // One item is one name, so the reported rate is names tested per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

}  // namespace

BENCHMARK_CAPTURE(run, matchMask_star_h_ascii, "*.h", false, false);
BENCHMARK_CAPTURE(run, fnmatch_star_h_ascii, "*.h", false, true);
BENCHMARK_CAPTURE(run, matchMask_contains_ascii, "*report*", false, false);
BENCHMARK_CAPTURE(run, fnmatch_contains_ascii, "*report*", false, true);
BENCHMARK_CAPTURE(run, matchMask_star_h_utf8, "*.h", true, false);
BENCHMARK_CAPTURE(run, fnmatch_star_h_utf8, "*.h", true, true);
// The ? has to stand for one character between two t's, as the x in data12.txt does.
BENCHMARK_CAPTURE(run, matchMask_question_utf8, "*t?t*", true, false);
BENCHMARK_CAPTURE(run, fnmatch_question_utf8, "*t?t*", true, true);

BENCHMARK_MAIN();
