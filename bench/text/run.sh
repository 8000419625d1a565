#!/usr/bin/env bash
# Search Text from the command line against ripgrep, GNU grep and ugrep.
#
# The corpus is built once from what a Debian system has: /usr/include, the
# uncompressed files of /usr/share/doc, the Python standard library, one file
# of about 200 MB made by concatenating them, and a few UTF-16 copies of
# headers (little- and big-endian, with a byte-order mark). Inside archives
# the search runs over /usr/share/doc itself (its .gz files and any .tar.gz).
#
# Pelagrin follows links and searches hidden and binary files, so the fair
# peer is `rg -L -uuu`; plain `rg` (which skips hidden and binary files and
# does not follow links, doing a little less work) is shown too. With -n,
# `rg -L -uuu` stops reading a file at its first NUL byte (it reports that a
# binary file matches): the 200 MB file holds one early on, so for found
# lines `rg -a` (every file read whole as text, the same work as Pelagrin's)
# is shown as well. Pelagrin
# ignores ASCII case by default, so the peers get -i where Pelagrin does.
# Warm cache; every command of a case in one hyperfine run; the ratio is
# Pelagrin's median over each peer's (below 1: Pelagrin is faster).
#
# Usage: bench/text/run.sh BUILD-FOLDER [WORK-FOLDER]
#   RUNS=N       hyperfine runs per command (default 7)
#   CASES="..."  the cases to run (default: all, see below)
set -euo pipefail
build=${1:?usage: run.sh BUILD-FOLDER [WORK-FOLDER]}
cli=$(realpath "$build/bin/pelagrin-cli")
[[ -x $cli ]] || { echo "build the target pelagrin-cli first" >&2; exit 2; }
for tool in hyperfine rg grep ugrep python3 iconv; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --bench)" >&2; exit 2; }
done
work=${2:-${TMPDIR:-/tmp}/pgr-bench-text}
corpus=$work/corpus
mkdir -p "$work"
if [[ ! -e $corpus/.complete ]]; then
  rm -rf "$corpus"
  mkdir -p "$corpus/doc" "$corpus/python" "$corpus/utf16"
  cp -r /usr/include "$corpus/include"
  # Uncompressed documentation only: archives are the last case's.
  (cd /usr/share/doc && find . -type f ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' ! -name '*.zst' -print0 |
    xargs -0 -r cp --parents -t "$corpus/doc")
  for py in /usr/lib/python3.[0-9]*; do
    [[ -d $py ]] && (cd "$py" && find . -name '*.py' -not -path '*/site-packages/*' -not -path '*/dist-packages/*' -print0 |
      xargs -0 -r cp --parents -t "$corpus/python")
  done
  n=0
  for h in $(find /usr/include -maxdepth 1 -name '*.h' -size +8k | sort | head -8); do
    n=$((n + 1))
    iconv -f UTF-8 -t UTF-16 "$h" > "$corpus/utf16/le$n.txt" 2>/dev/null || true
    iconv -f UTF-8 -t UTF-16BE "$h" > "$corpus/utf16/be$n.txt" 2>/dev/null || true
  done
  part=$work/part.txt
  find "$corpus" -type f -print0 | sort -z | xargs -0 cat > "$part"
  while [[ $(stat -c %s "$part") -lt 200000000 ]]; do cat "$part" "$part" > "$part.2"; mv "$part.2" "$part"; done
  head -c 200000000 "$part" > "$corpus/big.txt"
  rm -f "$part"
  touch "$corpus/.complete"
fi
echo "corpus: $(du -sh "$corpus" | cut -f1), $(find "$corpus" -type f | wc -l) files; cores: $(nproc)"
echo "load at start: $(uptime)"
# The program's own settings and data folder, away from the user's.
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# Warm the cache.
find "$corpus" -type f -print0 | xargs -0 cat > /dev/null
find /usr/share/doc -type f -print0 | xargs -0 cat > /dev/null

runs=${RUNS:-7}
results=$work/results
mkdir -p "$results"
# case NAME PELAGRIN-COMMAND PEER-COMMAND...: one hyperfine run, then the
# ratios of the first command against each of the others.
bench_case() {
  local name=$1; shift
  echo "== $name"
  hyperfine -N -i --output=pipe --style basic --warmup 1 --runs "$runs" --export-json "$results/$name.json" "$@" >/dev/null
  python3 - "$results/$name.json" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours = r[0]
print(f"  {ours['median'] * 1000:9.1f} ms  {ours['command']}")
for peer in r[1:]:
    ratio = ours["median"] / peer["median"]
    print(f"  {peer['median'] * 1000:9.1f} ms  {peer['command']}   ratio {ratio:.2f}")
EOF
}

# same_files NAME COMMAND...: whether each command lists the same files as
# the first (sorted), for the cases whose peers must agree with Pelagrin.
same_files() {
  local name=$1; shift
  local first=$results/$name.files.0 i=0
  for cmd in "$@"; do
    bash -c "$cmd" 2>/dev/null | sort > "$results/$name.files.$i" || true
    if [[ $i -gt 0 ]]; then
      if cmp -s "$first" "$results/$name.files.$i"; then
        echo "  same files as Pelagrin ($(wc -l < "$first")): $cmd"
      else
        echo "  DIFFERENT files ($(comm -3 "$first" "$results/$name.files.$i" | wc -l) differ): $cmd"
      fi
    fi
    i=$((i + 1))
  done
}

all="empty rare common common-fast lines case include archives regex-rare regex-common"
for c in ${CASES:-$all}; do
  case $c in
    empty)
      # The fixed cost of a run: no file at all.
      mkdir -p "$work/empty"
      bench_case empty "$cli text Boyer-Moore $work/empty" "rg -l -i -F -L -uuu Boyer-Moore $work/empty" ;;
    include)
      bench_case include "$cli text Boyer-Moore $corpus/include" \
        "rg -l -i -F -L -uuu Boyer-Moore $corpus/include" ;;
    rare)
      bench_case rare "$cli text Boyer-Moore $corpus" \
        "rg -l -i -F -L -uuu Boyer-Moore $corpus" "rg -l -i -F Boyer-Moore $corpus" \
        "grep -rliF Boyer-Moore $corpus" ;;
    common)
      bench_case common "$cli text return $corpus" \
        "rg -l -i -F -L -uuu return $corpus" "rg -l -i -F return $corpus" "grep -rliF return $corpus" ;;
    common-fast)
      bench_case common-fast "$cli text --fast return $corpus" \
        "rg -l -i -F -L -uuu return $corpus" "rg -l -i -F return $corpus" ;;
    lines)
      bench_case lines "$cli text --lines -n return $corpus" \
        "rg -n -i -F -L -uuu return $corpus" "rg -n -i -F return $corpus" "rg -a -n -i -F -L -uuu return $corpus" \
        "grep -rniF return $corpus" ;;
    case)
      bench_case case "$cli text --case Boyer-Moore $corpus" \
        "rg -l -F -L -uuu Boyer-Moore $corpus" "rg -l -F Boyer-Moore $corpus" "grep -rlF Boyer-Moore $corpus" ;;
    archives)
      bench_case archives "$cli text --archives LICENSE /usr/share/doc" \
        "ugrep -z -r -l -i -F LICENSE /usr/share/doc" ;;
    regex-rare)
      # The literal every match holds ("Boyer") is looked for first.
      bench_case regex-rare "$cli text --regex 'Boyer.?Moore\\w*' $corpus" \
        "rg -l -i -L -uuu -e 'Boyer.?Moore\\w*' $corpus" "rg -l -i -e 'Boyer.?Moore\\w*' $corpus"
      same_files regex-rare "$cli text --regex 'Boyer.?Moore\\w*' $corpus" \
        "rg -l -i -L -uuu -e 'Boyer.?Moore\\w*' $corpus" ;;
    regex-common)
      bench_case regex-common "$cli text --regex 'return\\s+\\w+' $corpus" \
        "rg -l -i -L -uuu -e 'return\\s+\\w+' $corpus" "rg -l -i -e 'return\\s+\\w+' $corpus"
      same_files regex-common "$cli text --regex 'return\\s+\\w+' $corpus" \
        "rg -l -i -L -uuu -e 'return\\s+\\w+' $corpus" ;;
    *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
echo "load at end: $(uptime)"
echo "hyperfine results: $results/*.json"
