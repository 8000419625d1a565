#!/usr/bin/env bash
# Usage: bench/list/run.sh BUILD_DIR [RECORDS]
# Runs the list benchmark offscreen with its spill files in a temporary folder.
set -euo pipefail
build=${1:?build folder}
records=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen TMPDIR="$work" "$build/bench/list/bench_list" "$records" "$work/"
