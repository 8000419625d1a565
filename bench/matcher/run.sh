#!/usr/bin/env bash
# Fast-mode matcher against GNU grep and ripgrep on one large file of real text
# (the system's headers and uncompressed documentation, concatenated), warm
# cache. Usage: bench/matcher/run.sh BUILD-FOLDER [WORK-FOLDER]
set -euo pipefail
build=${1:?usage: run.sh BUILD-FOLDER [WORK-FOLDER]}
bin=$build/bench/pgr-bench-matcher
[[ -x $bin ]] || { echo "build the target pgr-bench-matcher first" >&2; exit 2; }
work=${2:-${TMPDIR:-/tmp}/pgr-bench-matcher}
mkdir -p "$work"
corpus=$work/corpus.txt
if [[ ! -s $corpus ]]; then
  # About 200 MB: the headers and docs, repeated until the file is that large.
  part=$work/part.txt
  : > "$part"
  find /usr/include /usr/share/doc -type f ! -name '*.gz' -size -4M -print0 2>/dev/null |
    xargs -0 cat >> "$part" 2>/dev/null || true
  while [[ $(stat -c %s "$part") -lt 200000000 ]]; do cat "$part" "$part" > "$part.2"; mv "$part.2" "$part"; done
  head -c 200000000 "$part" > "$corpus"
  rm -f "$part"
fi
ls -l "$corpus"
cat "$corpus" > /dev/null
for needle in zygomorphic_token include; do
  echo "== $needle"
  hyperfine -N -i --output=pipe --warmup 2 --runs 10 --export-markdown "$work/$needle.md" \
    "$bin $needle $corpus" \
    "grep -c -F $needle $corpus" \
    "rg -c -F $needle $corpus" \
    "$bin -i $needle $corpus" \
    "grep -c -i -F $needle $corpus" \
    "rg -c -i -F $needle $corpus"
done
