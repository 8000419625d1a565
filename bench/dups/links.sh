#!/usr/bin/env bash
# Replacing duplicates with hard links against jdupes -L, warm cache, in one
# hyperfine run: N groups of two 4 KiB files (default 10,000), the tree made
# anew before each run from a template copy. Also the listing alone (the
# comparison the replacement builds on) and the symbolic kind.
#   $1: the build folder
#   $2: groups (default 10000)
# RUNS (default 5) runs per command.
set -euo pipefail
build="${1:?usage: links.sh <build folder> [groups]}"
groups="${2:-10000}"
cmake --build "$build" --target pelagrin-cli -j8
cli="$(find "$build" -type f -name pelagrin-cli -perm -u+x | head -n1)"
[ -x "$cli" ] || { echo "pelagrin-cli not built in $build" >&2; exit 2; }
cli="$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")"
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

python3 - "$work/template" "$groups" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%03d" % (i % 500))
    os.makedirs(d, exist_ok=True)
    data = (b"%08d" % i) * 512
    for side in ("a", "b"):
        with open(os.path.join(d, "%s%06d" % (side, i)), "wb") as f:
            f.write(data)
PY
prepare="rm -rf '$work/tree' && cp -a '$work/template' '$work/tree'"
runs="${RUNS:-5}"
cmds=(-n "pelagrin list" "'$cli' dups --no-archives '$work/tree'"
      -n "pelagrin hard links" "'$cli' dups --no-archives --link-all-but newest --hard '$work/tree'"
      -n "pelagrin symbolic links" "'$cli' dups --no-archives --link-all-but newest --symbolic '$work/tree'")
if command -v jdupes >/dev/null; then
    cmds+=(-n "jdupes -L" "jdupes -r -q -L '$work/tree'")
fi
hyperfine --output=pipe --warmup 1 --runs "$runs" --prepare "$prepare" "${cmds[@]}"
