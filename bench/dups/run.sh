#!/usr/bin/env bash
# Duplicate finder against jdupes (-r, and -r -s which follows linked folders
# as Pelagrin does), fdupes and rmlint on two corpora with a known answer,
# warm cache, each corpus in one hyperfine run, Pelagrin with archives on and
# off; then /usr/share/doc with archives on against decompressing every .gz
# there once on all cores.
#   $1: the build folder
#   $2: the folder for the corpora (default $TMPDIR/pgr-dups-corpus; each is
#       made when missing, in kind1/ and kind2/)
#   $3: scale of the first corpus (1.0 = about 20,000 files and 2 GB; default 1.0)
#   $4: scale of the second corpus (1.0 = about 50,000 files and 2.7 GB; default 0.3)
# RUNS (default 5) runs per command; DOC_RUNS (default 3) for /usr/share/doc.
set -euo pipefail
build="${1:?usage: run.sh <build folder> [corpus folder] [scale 1] [scale 2]}"
here="$(cd "$(dirname "$0")" && pwd)"
base="${2:-${TMPDIR:-/tmp}/pgr-dups-corpus}"
scale1="${3:-1.0}"
scale2="${4:-0.3}"
cmake --build "$build" --target pelagrin-cli -j8
cli="$(find "$build" -type f -name pelagrin-cli -perm -u+x | head -n1)"
[ -x "$cli" ] || { echo "pelagrin-cli not built in $build" >&2; exit 2; }
cli="$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
status=0

make_corpus() {  # folder scale kind gigabytes-at-scale-1
    local corpus="$1" scale="$2" kind="$3" gb="$4"
    mkdir -p "$corpus"
    [ -f "$corpus/answer.json" ] && return 0
    local need_kb parent avail_kb
    need_kb=$(python3 -c "print(int($gb * 1.2e6 * $scale))")
    parent="$(dirname "$corpus")"
    avail_kb=$(df -Pk "$parent" | awk 'NR == 2 {print $4}')
    if [ "$avail_kb" -lt "$need_kb" ]; then
        echo "not enough room in $parent for the corpus (${need_kb} KB needed); pass a smaller scale" >&2
        exit 2
    fi
    rm -rf "${corpus:?}/tree"
    python3 "$here/gen_corpus.py" "$corpus" "$scale" "$kind"
}

ratios() {  # times.json label
    python3 - "$1" "$2" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print("%s (hyperfine medians):" % sys.argv[2])
for p in [k for k in r if k.startswith("pelagrin")]:
    for peer in [k for k in r if not k.startswith("pelagrin")]:
        print("  %-24s / %-12s = %.2f  (%.3f s against %.3f s)" % (p, peer, r[p] / r[peer], r[p], r[peer]))
PY
}

bench_corpus() {  # corpus label
    local tree="$1/tree" label="$2"
    # Correctness first: every tool's groups against the known answer.
    "$cli" dups "$tree" > "$work/pelagrin.txt" || true
    python3 "$here/check_groups.py" "$1" "$work/pelagrin.txt" "$label: pelagrin-cli" || status=1
    jdupes -r -q "$tree" > "$work/jdupes.txt" || true
    python3 "$here/check_groups.py" "$1" "$work/jdupes.txt" "$label: jdupes -r" || true
    jdupes -r -s -q "$tree" > "$work/jdupes-s.txt" || true
    python3 "$here/check_groups.py" "$1" "$work/jdupes-s.txt" "$label: jdupes -r -s (lists a linked file again)" || true
    fdupes -r -q "$tree" > "$work/fdupes.txt" || true
    python3 "$here/check_groups.py" "$1" "$work/fdupes.txt" "$label: fdupes (lists empty files as a group)" || true
    # rmlint writes its reports into the current folder: run it in the work folder.
    (cd "$work" && hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$work/$label.json" \
        -n pelagrin-cli "'$cli' dups '$tree' > /dev/null" \
        -n "pelagrin-cli --no-archives" "'$cli' dups --no-archives '$tree' > /dev/null" \
        -n "jdupes -r" "jdupes -r -q '$tree' > /dev/null" \
        -n "jdupes -r -s" "jdupes -r -s -q '$tree' > /dev/null" \
        -n fdupes "fdupes -r -q '$tree' > /dev/null" \
        -n rmlint "rmlint -o fdupes:/dev/null '$tree' > /dev/null")
    ratios "$work/$label.json" "$label" | tee -a "$work/summary.txt"
    echo "  load: $(uptime | sed 's/.*load average: //') (1, 5, 15 min), $(nproc) cores" | tee -a "$work/summary.txt"
}

make_corpus "$base/kind1" "$scale1" 1 2.0
make_corpus "$base/kind2" "$scale2" 2 2.8
bench_corpus "$base/kind1" corpus1
bench_corpus "$base/kind2" corpus2

# Archives: every archive's candidate entries compared, against decompressing
# every .gz once on all cores.
doc=/usr/share/doc
cores=$(nproc)
hyperfine --warmup 1 --runs "${DOC_RUNS:-3}" --export-json "$work/doc.json" \
    -n "pelagrin-cli (archives)" "'$cli' dups '$doc' > /dev/null" \
    -n "pelagrin-cli --no-archives" "'$cli' dups --no-archives '$doc' > /dev/null" \
    -n "parallel zcat" "find -L '$doc' -name '*.gz' -print0 | xargs -0 -P$cores -n 50 zcat -f > /dev/null"
ratios "$work/doc.json" "$doc" | tee -a "$work/summary.txt"
echo "  load: $(uptime | sed 's/.*load average: //') (1, 5, 15 min), $cores cores" | tee -a "$work/summary.txt"
echo
cat "$work/summary.txt"
[ "$status" -eq 0 ] || { echo "pelagrin-cli's groups differ from the known answer" >&2; exit 1; }
