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
# RUNS (default 5) runs per command; DOC_RUNS (default 3) for /usr/share/doc;
# HL_COPIES (default "1 10 30 100") the rows of the hard-link table: a tree of
# 10,000 files of 1 to 40 KB in 100 folders, hard-linked into that many copies.
# Every command writes into a pipe (hyperfine --output=pipe): some peers do
# less when their output is /dev/null.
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
# The fingerprint cache of these runs is their own.
export XDG_CACHE_HOME="$work/cache"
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
    (cd "$work" && hyperfine --output=pipe --warmup 1 --runs "${RUNS:-5}" --export-json "$work/$label.json" \
        -n pelagrin-cli "'$cli' dups --no-cache '$tree'" \
        -n "pelagrin-cli --no-archives" "'$cli' dups --no-cache --no-archives '$tree'" \
        -n "jdupes -r" "jdupes -r -q '$tree'" \
        -n "jdupes -r -s" "jdupes -r -s -q '$tree'" \
        -n fdupes "fdupes -r -q '$tree'" \
        -n rmlint "rmlint -o fdupes:stdout '$tree'")
    ratios "$work/$label.json" "$label" | tee -a "$work/summary.txt"
    echo "  load: $(uptime | sed 's/.*load average: //') (1, 5, 15 min), $(nproc) cores" | tee -a "$work/summary.txt"
}

# A second run over the unchanged tree with the fingerprints of the first,
# and trusting them, against a run without the cache (the first run's work).
second_run() {  # corpus label
    local tree="$1/tree" label="$2"
    rm -rf "$XDG_CACHE_HOME"
    "$cli" dups --no-archives "$tree" > "$work/first.txt" || true
    "$cli" dups --no-archives "$tree" > "$work/second.txt" || true
    "$cli" dups --no-archives --trust-cache "$tree" > "$work/trusted.txt" || true
    for f in second trusted; do
        cmp -s "$work/first.txt" "$work/$f.txt" || { echo "$label: the $f run's groups differ" >&2; status=1; }
    done
    hyperfine --output=pipe --warmup 1 --runs "${RUNS:-5}" --export-json "$work/$label-second.json" \
        -n "first run (--no-cache)" "'$cli' dups --no-archives --no-cache '$tree'" \
        -n "second run" "'$cli' dups --no-archives '$tree'" \
        -n "second run, --trust-cache" "'$cli' dups --no-archives --trust-cache '$tree'"
    python3 - "$work/$label-second.json" "$label" <<'PY' | tee -a "$work/summary.txt"
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
first = r["first run (--no-cache)"]
print("%s, second run against the first (hyperfine medians):" % sys.argv[2])
for k in ("second run", "second run, --trust-cache"):
    print("  %-26s = %.2f  (%.3f s against %.3f s)" % (k, r[k] / first, r[k], first))
PY
    echo "  load: $(uptime | sed 's/.*load average: //') (1, 5, 15 min), $(nproc) cores" | tee -a "$work/summary.txt"
}

# Hard links: one tree of real files linked into N copies; each file is one
# file, read once whatever the number of its names.
hard_links() {
    local hl="$base/hardlinks"
    if [ ! -f "$hl/base/done" ]; then
        rm -rf "$hl"
        mkdir -p "$hl/base"
        python3 - "$hl/base" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(27)
for d in range(100):
    folder = os.path.join(root, "d%03d" % d)
    os.makedirs(folder, exist_ok=True)
    for f in range(100):
        with open(os.path.join(folder, "f%03d.dat" % f), "wb") as out:
            out.write(rng.randbytes(rng.randint(1024, 40 * 1024)))
open(os.path.join(root, "done"), "w").close()
PY
    fi
    echo "hard links: 10,000 files hard-linked into N copies, dups --no-archives against jdupes -r" | tee -a "$work/summary.txt"
    printf '  %-22s %9s %9s %6s %12s %12s\n' copies pelagrin jdupes ratio "pgr max RSS" "jdupes RSS" | tee -a "$work/summary.txt"
    for n in ${HL_COPIES:-1 10 30 100}; do
        local tree="$hl/c$n"
        mkdir -p "$tree"
        for i in $(seq 1 "$n"); do [ -d "$tree/k$i" ] || cp -al "$hl/base" "$tree/k$i"; done
        hyperfine --output=pipe --warmup 1 --runs "${RUNS:-5}" --export-json "$work/hl$n.json" \
            -n pelagrin "'$cli' dups --no-archives --no-cache '$tree'" \
            -n jdupes "jdupes -r -q '$tree'" > /dev/null
        local rss_p rss_j
        rss_p=$( { /usr/bin/time -f %M "$cli" dups --no-archives --no-cache "$tree" | cat > /dev/null; } 2>&1 | tail -1)
        rss_j=$( { /usr/bin/time -f %M jdupes -r -q "$tree" | cat > /dev/null; } 2>&1 | tail -1)
        python3 - "$work/hl$n.json" "$n" "$rss_p" "$rss_j" <<'PY' | tee -a "$work/summary.txt"
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
n, rp, rj = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print("  %-22s %8.2fs %8.2fs %6.2f %9.0f MB %9.0f MB" % ("%d (%d entries)" % (n, n * 10000), r["pelagrin"],
      r["jdupes"], r["pelagrin"] / r["jdupes"], rp / 1024, rj / 1024))
PY
    done
    echo "  load: $(uptime | sed 's/.*load average: //') (1, 5, 15 min), $(nproc) cores" | tee -a "$work/summary.txt"
}

make_corpus "$base/kind1" "$scale1" 1 2.0
make_corpus "$base/kind2" "$scale2" 2 2.8
bench_corpus "$base/kind1" corpus1
bench_corpus "$base/kind2" corpus2
second_run "$base/kind2" corpus2
hard_links

# Archives: every archive's candidate entries compared, against decompressing
# every .gz once on all cores.
doc=/usr/share/doc
cores=$(nproc)
hyperfine --output=pipe --warmup 1 --runs "${DOC_RUNS:-3}" --export-json "$work/doc.json" \
    -n "pelagrin-cli (archives)" "'$cli' dups --no-cache '$doc'" \
    -n "pelagrin-cli --no-archives" "'$cli' dups --no-cache --no-archives '$doc'" \
    -n "parallel zcat" "find -L '$doc' -name '*.gz' -print0 | xargs -0 -P$cores -n 50 zcat -f"
ratios "$work/doc.json" "$doc" | tee -a "$work/summary.txt"
echo "  load: $(uptime | sed 's/.*load average: //') (1, 5, 15 min), $cores cores" | tee -a "$work/summary.txt"
echo
cat "$work/summary.txt"
[ "$status" -eq 0 ] || { echo "pelagrin-cli's groups differ from the known answer" >&2; exit 1; }
