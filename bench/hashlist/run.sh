#!/usr/bin/env bash
# Runs the keyed-list benchmark. $1: the build folder (configured with -DPGR_BUILD_BENCH=ON).
set -euo pipefail
build="${1:?usage: run.sh <build folder>}"
cmake --build "$build" --target bench_hashlist -j8
exe=$(find "$build" -type f -name bench_hashlist -perm -u+x | head -n1)
LC_ALL=C "$exe" --benchmark_counters_tabular=true
