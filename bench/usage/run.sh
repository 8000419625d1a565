#!/usr/bin/env bash
# Folder sizes: pelagrin-cli usage against du -sb and gdu -n, warm cache, in
# one hyperfine run per tree (output through a pipe), on /usr and on a tree of
# 10,000,000 names (10,000 files with 1,000 hard links each, in 1,000
# folders); then each one's peak memory. Prints the medians and the ratios.
#   bench/usage/run.sh BUILD_DIR [TREE_DIR]
# The tree takes some minutes to make and about 0.5 GB of folder blocks; it is
# kept for later runs (remove it by hand), or made smaller with NAMES=1000000.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [TREE_DIR]}
names=${NAMES:-10000000}
tree=${2:-${TMPDIR:-/tmp}/pgr-usage-tree-$names}
cli="$build/bin/pelagrin-cli"
[[ -x "$cli" ]] || { echo "build pelagrin-cli first: $cli" >&2; exit 1; }
for tool in hyperfine gdu jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

if [[ ! -f "$tree/.complete" ]]; then
  echo "making $tree (once)..."
  rm -rf "$tree"
  mkdir -p "$tree/d0"
  (cd "$tree/d0" && seq -f 'f%g' 0 9999 | xargs -n 1000 touch)
  copies=$(( names / 10000 ))
  seq 1 $(( copies - 1 )) | xargs -P 4 -I{} cp -al "$tree/d0" "$tree/d{}"
  touch "$tree/.complete"
fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for target in /usr "$tree"; do
  echo "== $target"
  echo "   totals: pelagrin $("$cli" usage --apparent --depth 0 --format tsv "$target" | tail -1 | cut -f2) bytes," \
       "du -sb $(du -sb "$target" | cut -f1)"
  json="$out/result.json"
  hyperfine -N -i --output=pipe --warmup 1 --runs "${RUNS:-5}" --export-json "$json" \
    -n pelagrin "$cli usage --depth 1 $target" \
    -n "du -sb" "du -sb $target" \
    -n "gdu -n" "gdu -n -p $target" >/dev/null
  jq -r '.results as $r
    | ($r | map(select(.command=="du -sb"))[0].median) as $du
    | ($r | map(select(.command=="gdu -n"))[0].median) as $gdu
    | $r[] | "   \(.command): median \(.median*1000|round) ms, CPU \((.user+.system)*1000|round) ms;"
             + " \(.median/$du*100|round/100)x du, \(.median/$gdu*100|round/100)x gdu"' "$json"
  for cmd in "$cli usage --depth 1 $target" "du -sb $target" "gdu -n -p $target"; do
    kb=$(/usr/bin/time -f %M $cmd 2>&1 >/dev/null | tail -1)
    echo "   peak memory ${cmd%% *}: $((kb / 1024)) MiB"
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
