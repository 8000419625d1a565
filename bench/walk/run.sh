#!/usr/bin/env bash
# The walk alone (walkbench: no command line, no list) with the mask *.h, on
# one thread and on the pool, against fd, fd -L and find -L, warm cache, all
# in one hyperfine run per folder, on /usr and on a generated tree of
# 1,000,000 entries; prints each command's median and its ratios.
#   bench/walk/run.sh BUILD_DIR [TREE_DIR]
# The walker enters folders through symbolic links (never one already on its
# path), as fd -L and find -L do; plain fd is shown too. "walker" runs with
# "ignore zero-length files" off, so its count is find's; "stat all" stats
# every entry, as a filter that reads sizes does.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [TREE_DIR]}
tree=${2:-${TMPDIR:-/tmp}/pgr-walk-tree-1m}
walkbench="$build/bench/walk/walkbench"
[[ -x "$walkbench" ]] || { echo "build the walkbench target first: $walkbench" >&2; exit 1; }
for tool in hyperfine fdfind jq; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done
threads=${THREADS:-$(nproc)}

if [[ ! -f "$tree/.complete" ]]; then
  echo "generating $tree (once)..."
  rm -rf "$tree"
  "$walkbench" generate "$tree" 1000000
  touch "$tree/.complete"
fi
echo "entries in tree: $(find "$tree" | wc -l)"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for target in /usr "$tree"; do
  echo "== $target: walker found $("$walkbench" walk "$target" '*.h' --keep-empty --threads "$threads" 2>/dev/null)," \
       "fd -L $(fdfind -L -u -g '*.h' "$target" 2>/dev/null | wc -l)," \
       "find -L $(find -L "$target" -iname '*.h' 2>/dev/null | wc -l)"
  "$walkbench" walk "$target" '*.h' --rss --threads "$threads" >/dev/null
  json="$out/$(basename "$target").json"
  hyperfine -N -i --warmup 3 --runs "${RUNS:-10}" --export-json "$json" \
    -n "walker, 1 thread" "$walkbench walk $target *.h --keep-empty" \
    -n "walker, $threads threads" "$walkbench walk $target *.h --keep-empty --threads $threads" \
    -n "walker, $threads threads, stat all" "$walkbench walk $target *.h --keep-empty --stat --threads $threads" \
    -n fd "fdfind -u -g *.h $target" \
    -n "fd -L" "fdfind -L -u -g *.h $target" \
    -n "find -L" "find -L $target -iname *.h" >/dev/null
  jq -r '.results as $r
    | ($r | map(select(.command=="fd"))[0].median) as $fd
    | ($r | map(select(.command=="fd -L"))[0].median) as $fdl
    | ($r | map(select(.command=="find -L"))[0].median) as $find
    | $r[] | "  \(.command): median \(.median*1000|round) ms, CPU \((.user+.system)*1000|round) ms;"
             + " \(.median/$fd*100|round/100)x fd, \(.median/$fdl*100|round/100)x fd -L,"
             + " \(.median/$find*100|round/100)x find -L"' "$json"
done
