#!/usr/bin/env bash
# Ten million entries: pelagrin-cli against fd -uL (and find -L) on a tree of
# 10,000 real files in 100 folders hard-linked 1,000 times (cp -al: 101,000
# folders, about 10,100,000 entries, little data), warm cache, each pair timed
# in the same hyperfine run with its output through a pipe (medians); then
# the same 100 copies given as 100 folders (100 work groups). Prints a table
# with the ratios, the program's peak memory and the goal of each row.
#   bench/scale/run.sh BUILD_DIR [TREE_DIR]
# The tree is made once (about 2 minutes, 0.5 GB of folder blocks) and
# removed at the end unless KEEP=1. Every file holds one byte: the program
# leaves out empty files by default.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [TREE_DIR]}
tree=${2:-${TMPDIR:-/tmp}/pgr-scale-10m}
cli="$build/bin/pelagrin-cli"
[[ -x "$cli" ]] || { echo "build pelagrin-cli first: $cli is missing" >&2; exit 1; }
for tool in hyperfine fdfind jq; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done
copies=${COPIES:-1000}

if [[ ! -f "$tree/.complete" ]]; then
  echo "making $tree ($copies copies of 10,015 files in 100 folders)..."
  rm -rf "$tree"
  mkdir -p "$tree/c0000"
  exts=(h c cpp txt o)
  for d in $(seq -w 0 99); do
    mkdir "$tree/c0000/d$d"
    for f in $(seq -w 0 99); do printf x >"$tree/c0000/d$d/file0$f.${exts[$((10#$f % 5))]}"; done
  done
  for i in $(seq 1 15); do printf x >"$tree/c0000/top$i.h"; done
  for i in $(seq 1 $((copies - 1))); do cp -al "$tree/c0000" "$tree/c$(printf %04d "$i")"; done
  touch "$tree/.complete"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"; [[ "${KEEP:-0}" == 1 ]] || rm -rf "$tree"' EXIT
runs=${RUNS:-5}
rows="$out/rows"
: >"$rows"
groups=$(for i in $(seq 0 99); do printf '%s/c%04d ' "$tree" "$i"; done)

# The masks are passed as they are, never expanded here.
set -f
# Peak memory of one run of the command (KiB).
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

# pair LABEL GOAL OURS PEER: both in one hyperfine run, output through a pipe.
pair() {
  local label=$1 goal=$2 ours=$3 peer=$4
  local json="$out/$RANDOM.json"
  hyperfine -N -i --output=pipe --warmup 1 --runs "$runs" --export-json "$json" \
    -n ours "$ours" -n peer "$peer" >/dev/null 2>&1
  # shellcheck disable=SC2086
  local mem; mem=$(peak $ours)
  jq -r --arg name "$label" --arg goal "$goal" --arg ours "$ours" --arg peer "$peer" --arg mem "$mem" '
    (.results | map(select(.command=="ours"))[0]) as $o
    | (.results | map(select(.command=="peer"))[0]) as $p
    | "| \($name) | \($o.median*1000|round) ms (CPU \(($o.user+$o.system)*1000|round) ms, \(($mem|tonumber)/1024|round) MB) | `\($peer|sub(" /.*";""))` \($p.median*1000|round) ms (CPU \(($p.user+$p.system)*1000|round) ms) | \($o.median/$p.median*100|round/100) | \($goal) |"' \
    "$json" >>"$rows"
}

echo "== entries: $(find "$tree" | wc -l)"
echo "== found: 'file007.*' $("$cli" search --no-archives -m 'file007.*' "$tree" | wc -l)," \
     "'*.h' $("$cli" search --no-archives -m '*.h' "$tree" | wc -l)," \
     "fd -uL '*.h' $(fdfind -uL -g '*.h' "$tree" | wc -l)"

pair "search -m 'file007.*' (100,000 hits)" "<= 0.1" \
  "$cli search --no-archives -m file007.* $tree" "fdfind -uL -g file007.* $tree"
pair "search -m '*.h' (2,015,000 hits)" "<= 0.5, <= 300 MB" \
  "$cli search --no-archives -m *.h $tree" "fdfind -uL -g *.h $tree"
pair "search -m '*.h', 100 folders given (201,500 hits)" "" \
  "$cli search --no-archives -m *.h $groups" "fdfind -uL -g *.h $groups"
pair "search -m '*.h' vs find -L" "" \
  "$cli search --no-archives -m *.h $tree" "find -L $tree -name *.h"

echo
echo "| work | Pelagrin (median) | peer (median) | ratio | goal |"
echo "|---|---|---|---|---|"
cat "$rows"
