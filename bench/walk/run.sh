#!/usr/bin/env bash
# Compares a single-threaded walk with the mask *.h against
# `find TREE -iname '*.h'`, on a generated tree of about 500,000 entries and
# on /usr, warm cache, in the same run.
#   bench/walk/run.sh BUILD_DIR [TREE_DIR]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [TREE_DIR]}
tree=${2:-${TMPDIR:-/tmp}/pgr-walk-tree}
walkbench="$build/bench/walk/walkbench"
[[ -x "$walkbench" ]] || { echo "build the walkbench target first: $walkbench" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (scripts/install-deps.sh --bench)" >&2; exit 1; }

if [[ ! -f "$tree/.complete" ]]; then
  echo "generating $tree (once)..."
  rm -rf "$tree"
  "$walkbench" generate "$tree" 500000
  touch "$tree/.complete"
fi
echo "entries in tree: $(find "$tree" | wc -l)"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for target in "$tree" /usr; do
  w=$("$walkbench" walk "$target" '*.h' 2>/dev/null)
  f=$(find "$target" -iname '*.h' 2>/dev/null | wc -l)
  echo "== $target: walker found $w, find found $f"
  "$walkbench" walk "$target" '*.h' --rss >/dev/null
  json="$out/$(basename "$target").json"
  hyperfine -N --warmup 3 --runs 10 --export-json "$json" \
    -n walker "$walkbench walk $target *.h" \
    -n find "find $target -iname *.h" \
    -n "walker --stat" "$walkbench walk $target *.h --stat"
  jq -r '.results | (map(select(.command=="find"))[0].mean) as $f
         | .[] | "\(.command): mean \(.mean*1000|floor) ms, \(.mean/$f*100|floor/100)x find"' "$json"
done
