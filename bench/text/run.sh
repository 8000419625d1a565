#!/usr/bin/env bash
# Search Text from the command line against GNU grep and ripgrep on a corpus of
# real text: the system's headers and the uncompressed files of its
# documentation, copied into one folder, plus one file of about 200 MB made by
# concatenating them. Warm cache, all commands in the same run.
# Usage: bench/text/run.sh BUILD-FOLDER [WORK-FOLDER]
set -euo pipefail
build=${1:?usage: run.sh BUILD-FOLDER [WORK-FOLDER]}
cli=$build/bin/pelagrin-cli
[[ -x $cli ]] || { echo "build the target pelagrin-cli first" >&2; exit 2; }
work=${2:-${TMPDIR:-/tmp}/pgr-bench-text}
corpus=$work/corpus
mkdir -p "$work"
if [[ ! -e $corpus/.complete ]]; then
  rm -rf "$corpus"
  mkdir -p "$corpus/doc"
  cp -r /usr/include "$corpus/include"
  # Uncompressed documentation only: the peers would not look into .gz either.
  (cd /usr/share/doc && find . -type f ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' ! -name '*.zst' -print0 |
    xargs -0 cp --parents -t "$corpus/doc")
  part=$work/part.txt
  find "$corpus" -type f -print0 | sort -z | xargs -0 cat > "$part"
  while [[ $(stat -c %s "$part") -lt 200000000 ]]; do cat "$part" "$part" > "$part.2"; mv "$part.2" "$part"; done
  head -c 200000000 "$part" > "$corpus/big.txt"
  rm -f "$part"
  touch "$corpus/.complete"
fi
du -sh "$corpus"
echo "files: $(find "$corpus" -type f | wc -l)"
# The program's own settings and data folder, away from the user's.
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# Warm the cache.
find "$corpus" -type f -print0 | xargs -0 cat > /dev/null
run() {
  local name=$1; shift
  hyperfine -N -i --output=pipe --warmup 2 --runs "${RUNS:-10}" --export-markdown "$work/$name.md" "$@"
}
for needle in zygomorphic include; do
  echo "== files with $needle"
  run "files-$needle" \
    "$cli text $needle $corpus" \
    "$cli text --fast $needle $corpus" \
    "grep -rliF $needle $corpus" \
    "rg -l -i -F $needle $corpus"
  echo "== lines with $needle"
  run "lines-$needle" \
    "$cli text -n --lines $needle $corpus" \
    "$cli text --fast -n --lines $needle $corpus" \
    "grep -rniF $needle $corpus" \
    "rg -n -i -F $needle $corpus"
done
echo "tables: $work/*.md"
