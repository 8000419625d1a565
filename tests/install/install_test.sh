#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets:
#
#   install_test.sh BUILD-DIR SOURCE-DIR LIBDIR BINDIR
#
# the layout; the installed pelagrin-cli, moved elsewhere, still finds its
# document filters (it converts a PDF); the desktop entry and the AppStream
# file validate; each man page names every option its program's --help
# prints; the bash completion offers the commands and options; uninstalling
# leaves nothing behind. The build's own install manifest is left alone (this
# installation writes a manifest of a component's name).
set -euo pipefail
build=$1
src=$2
libdir=$3
bindir=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# No user settings, display or locale reach the programs.
run() { env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" LC_ALL=C "$@"; }
mkdir -p "$work/home" "$work/tmp"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component Unspecified > "$work/install.log"
manifest=$build/install_manifest_Unspecified.txt
gui=0
[[ -x $build/bin/pelagrin ]] && gui=1

# The layout.
expected=(
  "$bindir/pelagrin-cli"
  "$libdir/pelagrin/filters/pgr-filter-host"
  "$libdir/pelagrin/filters/PDF2TXT.so"
  "$libdir/pelagrin/filters/XLSDLL.so"
  "$libdir/pelagrin/filters/RTF2TXT.so"
  "$libdir/pelagrin/filters/OOXML2TXT.so"
  "$libdir/pelagrin/filters/ODF2TXT.so"
  "$libdir/pelagrin/filters/EPUB2TXT.so"
  share/man/man1/pelagrin-cli.1
  share/bash-completion/completions/pelagrin-cli
  share/zsh/site-functions/_pelagrin-cli
)
if ((gui)); then
  expected+=(
    "$bindir/pelagrin"
    share/applications/pelagrin.desktop
    share/icons/hicolor/scalable/apps/pelagrin.svg
    share/metainfo/org.pelagrin.Pelagrin.metainfo.xml
    share/man/man1/pelagrin.1
  )
fi
for f in "${expected[@]}"; do
  [[ -e $prefix/$f ]] || fail "not installed: $f"
done
[[ ! -e $prefix/$bindir/filters ]] || fail "a filters folder beside the installed programs"
[[ ! -e $prefix/$bindir/pgr-filter-host ]] || fail "the helper beside the installed programs"

# A moved installation still finds its filters: a word only the PDF's
# converted text holds is found.
mv "$prefix" "$work/moved"
source "$src/tests/install/make_pdf.sh"
mkdir -p "$work/docs"
make_pdf quokkafile "$work/docs/report.pdf"
out=$(run "$work/moved/$bindir/pelagrin-cli" text quokkafile "$work/docs") || fail "installed pelagrin-cli found nothing in the PDF"
[[ ${out:-} == "$work/docs/report.pdf" ]] || fail "installed pelagrin-cli text gave: ${out:-}"
mv "$work/moved" "$prefix"
version=$(run "$prefix/$bindir/pelagrin-cli" --version)
[[ $version == "pelagrin-cli "[0-9]* ]] || fail "pelagrin-cli --version: $version"
if ((gui)); then
  version=$(run "$prefix/$bindir/pelagrin" --version)
  [[ $version == "pelagrin "[0-9]* ]] || fail "pelagrin --version: $version"
fi

# The desktop entry and the AppStream file.
if ((gui)); then
  desktop-file-validate "$prefix/share/applications/pelagrin.desktop" || fail "desktop-file-validate"
  grep -qx 'Exec=pelagrin %F' "$prefix/share/applications/pelagrin.desktop" || fail "the main Exec line takes no folders"
  grep -qx 'MimeType=inode/directory;' "$prefix/share/applications/pelagrin.desktop" || fail "no inode/directory"
  appstreamcli validate --no-net "$prefix/share/metainfo/org.pelagrin.Pelagrin.metainfo.xml" > "$work/as.log" 2>&1 ||
    { cat "$work/as.log" >&2; fail "appstreamcli validate"; }
fi

# Each man page names every option --help prints (for pelagrin-cli, also
# every option of every command).
options_of() { grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,]//' | sort -u; }
man_words() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$1"; }
check_man() {
  local page=$1 help=$2 opt
  local text
  text=$(man_words "$page")
  while read -r opt; do
    [[ -z $opt ]] && continue
    grep -qE -- "(^|[^A-Za-z0-9-])${opt}([^A-Za-z0-9-]|$)" <<<"$text" || fail "$(basename "$page") does not name $opt"
  done < <(options_of <<<"$help")
}
cli=$prefix/$bindir/pelagrin-cli
help=$(run "$cli" --help)
commands=$(awk '/^Commands:$/ { on = 1; next } on && /^ *$/ { on = 0 } on { print $1 }' <<<"$help")
[[ -n $commands ]] || fail "pelagrin-cli --help lists no commands"
all=$help
for c in $commands; do
  all+=$'\n'$(run "$cli" "$c" --help)
  grep -q "^\.SS \"pelagrin\\\\-cli $c " "$prefix/share/man/man1/pelagrin-cli.1" || fail "pelagrin-cli.1 has no section for $c"
done
check_man "$prefix/share/man/man1/pelagrin-cli.1" "$all"
if ((gui)); then
  check_man "$prefix/share/man/man1/pelagrin.1" "$(run "$prefix/$bindir/pelagrin" --help)"
fi
man -l "$prefix/share/man/man1/pelagrin-cli.1" > /dev/null 2>"$work/man.log" && [[ ! -s $work/man.log ]] ||
  { cat "$work/man.log" >&2; fail "man reports faults in pelagrin-cli.1"; }

# The bash completion offers the commands, a command's options and the formats.
complete_words() {
  PATH="$prefix/$bindir:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _pelagrin_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/pelagrin-cli" "$@"
}
[[ $(complete_words pelagrin-cli se) == search ]] || fail "bash completion of a command"
grep -qx -- --format <(complete_words pelagrin-cli search --fo) || fail "bash completion of an option"
grep -qx -- --folders <(complete_words pelagrin-cli search --fo) || fail "bash completion of a flag"
[[ $(complete_words pelagrin-cli search --format c) == csv ]] || fail "bash completion of a format"
if command -v zsh > /dev/null; then
  zsh -n "$prefix/share/zsh/site-functions/_pelagrin-cli" || fail "zsh completion does not parse"
fi

# Uninstalling removes every file and the program's own folders.
cmake -DMANIFEST="$manifest" -P "$src/cmake/uninstall.cmake" > "$work/uninstall.log"
left=$(find "$prefix" -type f -o -type l)
[[ -z $left ]] || fail "left after uninstall: $left"
[[ ! -e $prefix/$libdir/pelagrin ]] || fail "the filters folder is left after uninstall"
rm -f "$manifest"

((failures == 0)) || exit 1
echo "install test: all checks passed"
