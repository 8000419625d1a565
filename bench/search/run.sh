#!/usr/bin/env bash
# pelagrin-cli against fd and find, warm cache, every pair timed in the same
# hyperfine run (medians), on /usr and on a generated tree of 1,000,000
# entries, with archives off and on; prints the ratios as a table with the
# goal of each row:
#   search --no-archives -m '*.h'            vs fdfind -L -u -g '*.h'      (/usr, and the tree with fd -u)
#   search --no-archives -i '*' --size +100K vs fdfind -L -u -t f -S +100k
#   search -m '*.h' (archives on)            vs fdfind -L -u -g '*.h'
#   largest -n 100                           vs find -L -type f -printf | sort -nr | head -100
#   search --single-thread --no-archives     vs find -L -iname '*.h'
#   bench/search/run.sh BUILD_DIR [TREE_DIR]
# Both sides follow links to folders (the program enters them, never one
# already on its path), so fd and find run with -L. The counts are printed
# first: the program leaves out empty files by default, so they differ a
# little from the peers'.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [TREE_DIR]}
tree=${2:-${TMPDIR:-/tmp}/pgr-walk-tree-1m}
cli="$build/bin/pelagrin-cli"
walkbench="$build/bench/walk/walkbench"
for p in "$cli" "$walkbench"; do
  [[ -x "$p" ]] || { echo "build the bench_search target first: $p is missing" >&2; exit 1; }
done
for tool in hyperfine fdfind jq; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

if [[ ! -f "$tree/.complete" ]]; then
  echo "generating $tree (once)..."
  rm -rf "$tree"
  "$walkbench" generate "$tree" 1000000
  touch "$tree/.complete"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runs=${RUNS:-7}
rows="$out/rows"
: >"$rows"

# pair LABEL GOAL OURS PEER [shell]: times both in one hyperfine run and
# adds a row "label | ours ms | peer ms | ratio | goal".
pair() {
  local label=$1 goal=$2 ours=$3 peer=$4 shell=${5:-}
  local json="$out/$RANDOM.json" opts=(-N)
  [[ -n "$shell" ]] && opts=()
  hyperfine "${opts[@]}" -i --warmup 2 --runs "$runs" --export-json "$json" \
    -n ours "$ours" -n peer "$peer" >/dev/null 2>&1
  jq -r --arg label "$label" --arg goal "$goal" --arg ours "$ours" --arg peer "$peer" '
    (.results | map(select(.command=="ours"))[0]) as $o
    | (.results | map(select(.command=="peer"))[0]) as $p
    | "| `\($ours)` | \($o.median*1000|round) ms | `\($peer)` | \($p.median*1000|round) ms | \($o.median/$p.median*100|round/100) | \($goal) |"' \
    "$json" >>"$rows"
}

for target in /usr "$tree"; do
  echo "== $target: pelagrin-cli $("$cli" search --no-archives -m '*.h' "$target" 2>/dev/null | wc -l)," \
       "fd -L $(fdfind -L -u -g '*.h' "$target" 2>/dev/null | wc -l)," \
       "fd $(fdfind -u -g '*.h' "$target" 2>/dev/null | wc -l)," \
       "find -L $(find -L "$target" -iname '*.h' 2>/dev/null | wc -l)"
done

pair "mask, archives off" "< 0.5" "$cli search --no-archives -m *.h /usr" "fdfind -L -u -g *.h /usr"
pair "mask, archives off, tree" "< 0.5" "$cli search --no-archives -m *.h $tree" "fdfind -u -g *.h $tree"
pair "mask, archives off, tree, fd -L" "< 0.5" "$cli search --no-archives -m *.h $tree" "fdfind -L -u -g *.h $tree"
pair "size" "< 0.8" "$cli search --no-archives -i * --size +100K /usr" "fdfind -L -u -t f -S +100k . /usr"
pair "mask, archives on" "< 1.5" "$cli search -m *.h /usr" "fdfind -L -u -g *.h /usr"
pair "mask, archives on, tree" "< 1.5" "$cli search -m *.h $tree" "fdfind -u -g *.h $tree"
pair "largest" "< 0.5" "$cli largest -n 100 /usr" \
  "find -L /usr -type f -printf '%s %p\n' 2>/dev/null | sort -nr | head -100" shell
pair "single thread" "< 0.6" "$cli search --single-thread --no-archives -m *.h /usr" "find -L /usr -iname *.h"
pair "single thread, tree" "< 0.6" "$cli search --single-thread --no-archives -m *.h $tree" "find -L $tree -iname *.h"

echo
echo "| Pelagrin | median | peer | median | ratio | goal |"
echo "|---|---|---|---|---|---|"
cat "$rows"
