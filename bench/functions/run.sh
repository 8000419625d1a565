#!/usr/bin/env bash
# Search Files and the largest-files finder through the search functions,
# against the peer tools, warm cache, in one run:
#   threaded search '*.h'      vs  fdfind -u -g '*.h'  and  find -iname '*.h'
#   single-threaded search     vs  find -iname '*.h'
#   largest 100 files of /usr  vs  find -printf | sort -nr | head
#   peak memory of a search that finds about a million entries (the tree twice)
# on /usr and on the generated tree of bench/walk.
#   bench/functions/run.sh BUILD_DIR [TREE_DIR]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [TREE_DIR]}
tree=${2:-${TMPDIR:-/tmp}/pgr-walk-tree}
sb="$build/bench/functions/searchbench"
walkbench="$build/bench/walk/walkbench"
[[ -x "$sb" ]] || { echo "build the searchbench target first: $sb" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (scripts/install-deps.sh --bench)" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is needed" >&2; exit 1; }

if [[ ! -f "$tree/.complete" ]]; then
  [[ -x "$walkbench" ]] || { echo "build the walkbench target to generate $tree" >&2; exit 1; }
  echo "generating $tree (once)..."
  rm -rf "$tree"
  "$walkbench" generate "$tree" 500000
  touch "$tree/.complete"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ratios() {  # json, reference command name
  jq -r --arg ref "$2" '.results | (map(select(.command==$ref))[0].mean) as $r
     | .[] | "  \(.command): mean \(.mean*1000|floor) ms, \(.mean/$r*100|floor/100)x \($ref)"' "$1"
}
for target in "$tree" /usr; do
  echo "== $target: threaded found $("$sb" search '*.h' "$target"), single found $("$sb" search --single '*.h' "$target")," \
       "find found $(find "$target" -iname '*.h' 2>/dev/null | wc -l), fd found $(fdfind -u -g '*.h' "$target" | wc -l)"
  json="$out/search-$(basename "$target").json"
  hyperfine -N --warmup 3 --runs 10 --export-json "$json" \
    -n threaded "$sb search *.h $target" \
    -n single "$sb search --single *.h $target" \
    -n fd "fdfind -u -g *.h $target" \
    -n find "find $target -iname *.h" >/dev/null
  ratios "$json" fd
  ratios "$json" find | grep -E "^  (single|threaded)"
done
json="$out/largest.json"
hyperfine --warmup 2 --runs 5 --export-json "$json" \
  -n largest "$sb largest 100 /usr" \
  -n find-sort "find /usr -type f -printf '%s %p\n' | sort -nr | head -100" >/dev/null
ratios "$json" find-sort
echo "== memory: '*' in $tree twice (threaded, then single)"
"$sb" search --rss '*' "$tree" "$tree" | paste -sd' '
"$sb" search --single --rss '*' "$tree" "$tree" | paste -sd' '
