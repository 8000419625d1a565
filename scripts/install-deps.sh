#!/usr/bin/env bash
# Installs the Debian packages Pelagrin needs to build, test and run.
# Checks with dpkg first; runs apt-get update only when something is missing;
# never asks a question. `--bench` adds the peer tools the benchmarks compare with;
# `--desktop` adds a virtual X display and its screen-capture tools, to try the
# window program by hand on a machine without a desktop; `--fuzz` adds clang and
# its fuzzing run-time (`make fuzz`); `--deb` adds what `make deb` needs to
# build the Debian package.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools
  libarchive-dev zlib1g-dev libpoppler-cpp-dev libfreexl-dev libxxhash-dev
  libpcre2-dev libexpat1-dev
  libgl-dev
  ccache
  desktop-file-utils appstream zsh
  btrfs-progs
)
for option in "$@"; do
  case "$option" in
    --bench) packages+=(hyperfine fd-find ripgrep ugrep jdupes fdupes rmlint gdu) ;;
    --desktop) packages+=(xvfb x11-apps xdotool imagemagick) ;;
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --deb) packages+=(dpkg-dev file) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo -n)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
