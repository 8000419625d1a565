#!/bin/sh
# Usage: bench/criteria/run.sh BUILD_DIR — times matchMask against fnmatch(FNM_CASEFOLD).
set -eu
build=${1:?usage: run.sh BUILD_DIR}
exec "$build/bench/criteria/bench_criteria" --benchmark_min_time=0.2
