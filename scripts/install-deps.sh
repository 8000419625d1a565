#!/usr/bin/env bash
# Installs the Debian packages Pelagrin needs to build, test and run.
# Checks with dpkg first; runs apt-get update only when something is missing;
# never asks a question. `--bench` adds the peer tools the benchmarks compare with;
# `--desktop` adds a virtual X display and its screen-capture tools, to try the
# window program by hand on a machine without a desktop.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools
  libarchive-dev zlib1g-dev libpoppler-cpp-dev libfreexl-dev
  libgl-dev
  ccache
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(hyperfine fd-find ripgrep jdupes fdupes rmlint)
fi
if [[ "${1:-}" == "--desktop" ]]; then
  packages+=(xvfb x11-apps xdotool imagemagick)
fi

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
