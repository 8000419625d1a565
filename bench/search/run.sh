#!/usr/bin/env bash
# pelagrin-cli search and largest against fd and find, warm cache, same run:
#   - `search -m '*.h' T` (threaded) against `fdfind -u -g '*.h' T` and
#     `find T -iname '*.h'`, and `--single-thread` against find, for the
#     generated tree of bench/walk and for /usr;
#   - `largest -n 100 /usr` against find | sort -nr | head -100.
#   bench/search/run.sh BUILD_DIR [TREE_DIR]
# The program enters folders through symbolic links (never one already on
# its path) and leaves out empty files by default, so its counts differ a
# little from find's on /usr; the counts are printed first. With the default
# options it also opens every archive it meets (ZIP, JAR, GZ, ...) to search
# its entries, which fd and find never do, so each run is also timed with
# --no-archives.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [TREE_DIR]}
tree=${2:-${TMPDIR:-/tmp}/pgr-walk-tree}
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
  "$walkbench" generate "$tree" 500000
  touch "$tree/.complete"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runs=${RUNS:-10}

# ratio NAME_OF_BASE JSON: every command's mean as a multiple of the base's.
ratio() {
  jq -r --arg base "$1" '.results | (map(select(.command==$base))[0].mean) as $b
    | .[] | "  \(.command): mean \(.mean*1000|floor) ms, \(.mean/$b*100|round/100)x \($base)"' "$2"
}

for target in "$tree" /usr; do
  echo "== $target: pelagrin-cli $("$cli" search -m '*.h' "$target" 2>/dev/null | wc -l)," \
       "fd $(fdfind -u -g '*.h' "$target" 2>/dev/null | wc -l)," \
       "find $(find "$target" -iname '*.h' 2>/dev/null | wc -l)"
  json="$out/search-$(basename "$target").json"
  hyperfine -N -i --warmup 3 --runs "$runs" --export-json "$json" \
    -n "pelagrin-cli" "$cli search -m '*.h' $target" \
    -n "pelagrin-cli --single-thread" "$cli search --single-thread -m '*.h' $target" \
    -n "pelagrin-cli --no-archives" "$cli search --no-archives -m '*.h' $target" \
    -n "pelagrin-cli --single-thread --no-archives" "$cli search --single-thread --no-archives -m '*.h' $target" \
    -n fd "fdfind -u -g '*.h' $target" \
    -n find "find $target -iname '*.h'" >/dev/null
  ratio fd "$json"
  ratio find "$json"
done

echo "== largest -n 100 /usr"
json="$out/largest.json"
hyperfine -i --warmup 2 --runs "$runs" --export-json "$json" \
  -n "pelagrin-cli largest" "$cli largest -n 100 /usr" \
  -n "pelagrin-cli largest --no-archives" "$cli largest --no-archives -n 100 /usr" \
  -n "pelagrin-cli largest --single-thread --no-archives" "$cli largest --single-thread --no-archives -n 100 /usr" \
  -n "find | sort | head" "find /usr -type f -printf '%s %p\n' | sort -nr | head -100" >/dev/null
ratio "find | sort | head" "$json"
