#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and runs each
# on its seed corpus for a while (make fuzz):
#
#   scripts/fuzz.sh [BUILD-DIR] [SECONDS] [JOBS]
#
# New inputs that reach new code are kept in BUILD-DIR/corpus/<target>/, an
# input that crashes a target in BUILD-DIR/crashes/<target>/. Prints, for
# each target, the runs made and the crashes found; exits 1 when one crashed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-$(nproc)}
cd "$here"

bash scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPGR_FUZZ=ON \
    -DPGR_BUILD_GUI=OFF -DBUILD_TESTING=OFF -DPGR_BUILD_BENCH=OFF -DPGR_WERROR=OFF
cmake --build "$build" -j "$jobs"

status=0
# Where the targets write their files; removed at the end.
scratch=$(mktemp -d /dev/shm/pgr-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PGR_FUZZ_SCRATCH=$scratch
printf '%-24s %10s %8s\n' target runs crashes > "$build/fuzz-summary.txt"
for exe in "$build"/fuzz/*_fuzz; do
  name=$(basename "$exe")
  corpus=$build/corpus/$name
  crashes=$build/crashes/$name
  mkdir -p "$corpus" "$crashes"
  seeds=()
  [[ -d tests/fuzz/corpus/$name ]] && seeds=("tests/fuzz/corpus/$name")
  log=$build/$name.log
  set +e
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -timeout=25 -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus" "${seeds[@]}" > "$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  found=$(find "$crashes" -type f | wc -l)
  printf '%-24s %10s %8s\n' "$name" "${runs:-?}" "$found" >> "$build/fuzz-summary.txt"
  if ((rc != 0)); then
    status=1
    echo "$name stopped with status $rc; see $log" >&2
  fi
done
cat "$build/fuzz-summary.txt"
exit $status
