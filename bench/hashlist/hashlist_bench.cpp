// Building a keyed list with addUnique must stay linear in the number of keys;
// the items per second should hold steady from 1,000 to 1,000,000 keys.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/base/hashlist.h"
#include "core/platform/text.h"

namespace {

// The keys are all different because i itself is part of them, while the parent folders repeat
// after 97. For i = 100 the key ends in Folder3/Sub100/.
std::vector<std::string> folderKeys(std::int64_t n) {
    std::vector<std::string> keys;
    keys.reserve(std::size_t(n));
    for (std::int64_t i = 0; i < n; ++i)
        keys.push_back("/home/user/Projects/Folder" + std::to_string(i % 97) + "/Sub" + std::to_string(i) + "/");
    return keys;
}

void addUniqueKeys(benchmark::State& state) {
    auto keys = folderKeys(state.range(0));
    for (auto _ : state) {
        // Each iteration starts with an empty list, so its growth and destruction are part of the
        // time.
        pgr::TmyHashlist<> list;
        for (const auto& k : keys) benchmark::DoNotOptimize(list.addUnique(k, nullptr));
        // Every key again, in other letter case: all refused.
        for (const auto& k : keys) benchmark::DoNotOptimize(list.addUnique(pgr::upperCase(k), nullptr));
    }
    // Two passes over the keys make two items per key.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void lookUpKeys(benchmark::State& state) {
    auto keys = folderKeys(state.range(0));
    pgr::TmyHashlist<> list;
    for (const auto& k : keys) list.addItem(k, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.indexOf(keys[i]));
        // 7919 is prime and shares no factor with the powers of ten used as sizes, so the steps
        // reach every key before one repeats. With 1,000 keys the indexes run 0, 919, 838 and so
        // on.
        i = (i + 7919) % keys.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void sortKeys(benchmark::State& state) {
    auto keys = folderKeys(state.range(0));
    for (auto _ : state) {
        // Filling is left out of the time. The list must be rebuilt for each iteration, or later
        // ones would sort keys already in order.
        state.PauseTiming();
        pgr::TmyHashlist<> list;
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) list.addItem(*it, nullptr);
        state.ResumeTiming();
        list.sortKeys();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(addUniqueKeys)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(lookUpKeys)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(sortKeys)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
