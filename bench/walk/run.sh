#!/usr/bin/env bash
# Compares a single-threaded walk with the mask *.h against
# `find TREE -iname '*.h'`, on a generated tree of about 500,000 entries and
# on /usr, warm cache, in the same run.
#   bench/walk/run.sh BUILD_DIR [TREE_DIR]
# The walker enters folders through symbolic links (never one already on its
# path), as `find -L` does, so on /usr it walks more than plain `find`; both
# are shown. "walker" runs with "ignore zero-length files" off, so its count
# is find's; "walker, defaults" with it on (found files are stat'ed either
# way, for their size and date); "walker, stat all" stats every entry.
# Where perf can count instructions, the kernel and user instructions of the
# walker and of find are shown too: they do not vary with the machine's load,
# and they tell how much of the difference is the kernel's work on the folders.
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
  echo "== $target: walker found $("$walkbench" walk "$target" '*.h' --keep-empty 2>/dev/null)," \
       "find $(find "$target" -iname '*.h' 2>/dev/null | wc -l)," \
       "find -L $(find -L "$target" -iname '*.h' 2>/dev/null | wc -l)"
  "$walkbench" walk "$target" '*.h' --rss >/dev/null
  json="$out/$(basename "$target").json"
  hyperfine -N -i --warmup 3 --runs "${RUNS:-10}" --export-json "$json" \
    -n walker "$walkbench walk $target *.h --keep-empty" \
    -n "walker, defaults" "$walkbench walk $target *.h" \
    -n "walker, stat all" "$walkbench walk $target *.h --stat" \
    -n find "find $target -iname *.h" \
    -n "find -L" "find -L $target -iname *.h"
  # CPU time (user + system) is shown too: it is steadier than wall time on a busy machine.
  jq -r '.results | (map(select(.command=="find"))[0]) as $f
         | .[] | "\(.command): mean \(.mean*1000|floor) ms, median \(.median*1000|floor) ms,"
                 + " \(.mean/$f.mean*100|floor/100)x find; CPU \((.user+.system)*1000|floor) ms,"
                 + " \((.user+.system)/($f.user+$f.system)*100|floor/100)x find"' "$json"
  if command -v perf >/dev/null && perf stat -e instructions:u true >/dev/null 2>&1; then
    for cmd in "$walkbench walk $target *.h --keep-empty" "find $target -iname *.h"; do
      # shellcheck disable=SC2086
      counts=$(perf stat -x, -e instructions:u,instructions:k -r 3 $cmd 2>&1 >/dev/null |
               awk -F, '{printf "%s %.0fM", sep, $1/1e6; sep=" user,"} END {print " kernel"}')
      echo "instructions, ${cmd%% *}: $counts"
    done
  fi
done
