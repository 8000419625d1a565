#!/usr/bin/env bash
# Duplicate finder against jdupes, fdupes and rmlint on a corpus with a known
# answer, warm cache, in one hyperfine run. $1: the build folder; $2: the
# corpus folder (default $TMPDIR/pgr-dups-corpus, made when missing); $3: the
# corpus scale (1.0 = about 20,000 files and 2 GB).
set -euo pipefail
build="${1:?usage: run.sh <build folder> [corpus folder] [scale]}"
here="$(cd "$(dirname "$0")" && pwd)"
corpus="${2:-${TMPDIR:-/tmp}/pgr-dups-corpus}"
scale="${3:-1.0}"
cmake --build "$build" --target pelagrin-cli -j8
cli="$(find "$build" -type f -name pelagrin-cli -perm -u+x | head -n1)"
[ -x "$cli" ] || { echo "pelagrin-cli not built in $build" >&2; exit 2; }
cli="$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")"
mkdir -p "$corpus"
corpus="$(cd "$corpus" && pwd)"

if [ ! -f "$corpus/answer.json" ]; then
    need_kb=$(python3 -c "print(int(2.4e6 * $scale))")
    parent="$(dirname "$corpus")"
    avail_kb=$(df -Pk "$parent" | awk 'NR == 2 {print $4}')
    if [ "$avail_kb" -lt "$need_kb" ]; then
        echo "not enough room in $parent for the corpus (${need_kb} KB needed); pass a smaller scale" >&2
        exit 2
    fi
    rm -rf "${corpus:?}/tree"
    python3 "$here/gen_corpus.py" "$corpus" "$scale"
fi
tree="$corpus/tree"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# Correctness first: every tool's groups against the known answer.
status=0
"$cli" dups "$tree" > "$work/pelagrin.txt" || true
python3 "$here/check_groups.py" "$corpus" "$work/pelagrin.txt" pelagrin-cli || status=1
jdupes -r -q "$tree" > "$work/jdupes.txt" || true
python3 "$here/check_groups.py" "$corpus" "$work/jdupes.txt" jdupes || true
fdupes -r -q "$tree" > "$work/fdupes.txt" || true
python3 "$here/check_groups.py" "$corpus" "$work/fdupes.txt" "fdupes (lists empty files as a group)" || true
[ "$status" -eq 0 ] || { echo "pelagrin-cli's groups differ from the known answer" >&2; exit 1; }

# rmlint writes its reports into the current folder: run it in the work folder.
cd "$work"
hyperfine --warmup 2 --runs "${RUNS:-10}" --export-json "$work/times.json" \
    -n pelagrin-cli "'$cli' dups '$tree' > /dev/null" \
    -n jdupes "jdupes -r -q '$tree' > /dev/null" \
    -n fdupes "fdupes -r -q '$tree' > /dev/null" \
    -n rmlint "rmlint -o fdupes:/dev/null '$tree' > /dev/null"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
p = r["pelagrin-cli"]
for name in ("jdupes", "fdupes", "rmlint"):
    print("pelagrin-cli / %-7s = %.2f  (%.3f s against %.3f s)" % (name, p / r[name], p, r[name]))
PY
