#!/usr/bin/env bash
# Times dllSort (kinds 2 and 1) on a million found-file records against GNU sort
# on the same keys, one 804-byte line per record, with the same memory budget.
#   bench/sort/run.sh <build folder> [budget MiB] [records] [work folder]
set -euo pipefail
build=${1:?build folder}
budget_mib=${2:-1024}
records=${3:-1000000}
work=${4:-${TMPDIR:-/tmp}}
bin="$build/bench/sort/bench_sort"
dir=$(mktemp -d "$work/pgr-bench-sort-XXXXXX")
trap 'rm -rf "$dir"' EXIT
budget=$((budget_mib * 1024 * 1024))
export LC_ALL=C

"$bin" text "$dir/lines.txt" "$records"

gnu() {  # label, sort keys...
    local label=$1; shift
    local out
    sync  # earlier runs' dirty pages must not slow this one down
    out=$( { /usr/bin/time -f "%e %M" sort -s -S "${budget_mib}M" -T "$dir" "$@" -o "$dir/sorted.txt" \
             "$dir/lines.txt"; } 2>&1 )
    read -r secs kib <<<"$out"
    echo "GNU sort $label: $records lines, $secs s, peak RSS $((kib / 1024)) MiB" >&2
    echo "$secs"
}
ours() {  # kind
    local line
    sync
    line=$("$bin" list "$dir/" "$1" "$budget" "$records")
    echo "$line ($(tail -1 "$dir/sortsol.log" | sed -E 's/.*(time [0-9.]+ s)/sorter \1/'))" >&2
    sed -E 's/.*records, ([0-9.]+) s.*/\1/' <<<"$line"
}

echo "budget ${budget_mib} MiB, $records records, work folder $work" >&2
for kind in 2 1; do
    if [[ $kind == 2 ]]; then g=$(gnu "name,folder,size desc" -t $'\t' -k1,1 -k2,2 -k3,3nr)
    else g=$(gnu "size desc" -t $'\t' -k3,3nr); fi
    o=$(ours "$kind")
    awk -v k="$kind" -v o="$o" -v g="$g" 'BEGIN { printf "kind %d: ratio ours/GNU = %.2f\n", k, o / g }'
done
