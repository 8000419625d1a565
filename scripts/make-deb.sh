#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it in a throw-away root:
#
#   scripts/make-deb.sh [BUILD-DIR] [JOBS]     (make deb runs it)
#
# The package is built from a Release build configured for /usr. It is then
# unpacked with dpkg -x into a temporary folder (never into the system), its
# declared dependencies are checked against what the programs link and, with
# apt-get's simulation, against the Debian archive the machine knows, and the
# unpacked pelagrin-cli is run: it must find its document filters relative to
# its own folder and convert a PDF.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-deb}
jobs=${2:-$(nproc)}
cd "$here"

bash scripts/install-deps.sh --deb
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DBUILD_TESTING=OFF -DPGR_BUILD_BENCH=OFF -DPGR_WERROR=OFF
cmake --build "$build" -j "$jobs"
rm -f "$build"/pelagrin_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/pelagrin_*.deb)
echo "Built $deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "make-deb: $*" >&2; exit 1; }

dpkg-deb --info "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libpoppler-cpp libfreexl libarchive libpcre2-8 libexpat1 libqt6widgets6 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

dpkg -x "$deb" "$root/pkg"
for f in usr/bin/pelagrin usr/bin/pelagrin-cli usr/share/applications/pelagrin.desktop \
         usr/share/icons/hicolor/scalable/apps/pelagrin.svg usr/share/metainfo/org.pelagrin.Pelagrin.metainfo.xml \
         usr/share/man/man1/pelagrin.1 usr/share/man/man1/pelagrin-cli.1 \
         usr/share/bash-completion/completions/pelagrin-cli usr/share/zsh/vendor-completions/_pelagrin-cli; do
  [[ -e $root/pkg/$f ]] || fail "the package lacks /$f"
done
filters=$(find "$root/pkg/usr/lib" -type d -name filters -path '*/pelagrin/*')
[[ -n $filters && -x $filters/pgr-filter-host && -f $filters/PDF2TXT.so ]] || fail "no filters folder with its helper"

# The unpacked program runs and finds its filters: a word that only the
# converted text of a PDF holds is found.
mkdir -p "$root/home" "$root/docs"
source tests/install/make_pdf.sh
make_pdf zebraws "$root/docs/a.pdf"
env -i PATH=/usr/bin:/bin HOME="$root/home" TMPDIR="$root" "$root/pkg/usr/bin/pelagrin-cli" --version
found=$(env -i PATH=/usr/bin:/bin HOME="$root/home" TMPDIR="$root" \
        "$root/pkg/usr/bin/pelagrin-cli" text zebraws "$root/docs") || fail "the unpacked pelagrin-cli found no text in the PDF"
[[ $found == "$root/docs/a.pdf" ]] || fail "unexpected result: $found"
env -i PATH=/usr/bin:/bin HOME="$root/home" "$root/pkg/usr/bin/pelagrin" --version

# Whether apt could install it here, and what it would bring in.
apt-get install --simulate --no-install-recommends "$(realpath "$deb")" | tail -n 3 || fail "apt cannot install $deb"
echo "make-deb: $deb is good"
