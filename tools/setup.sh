#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine. Only missing packages are installed,
# so running it again costs nothing. Needs root (or sudo) when anything is missing.
#
#   bash tools/setup.sh [--build]
#
# --build installs only what building the libraries and tools needs (tools/demo.sh uses it).
set -euo pipefail

# The window layer draws text with FreeType, writes snapshots with libpng and shows its live view
# through libX11; its font is the 6x13 bitmap font of xfonts-base.
# windres compiles the resource scripts (and reads images back in the tests).
build_packages=(cmake ninja-build g++ binutils-mingw-w64-x86-64 libfreetype-dev libpng-dev libx11-dev xfonts-base)
packages=("${build_packages[@]}"
  clang pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-dev
  # Public tools that judge our files in the tests, and peers of the benchmarks.
  file libtiff-tools libtiff-dev netpbm imagemagick giflib-tools libgif-dev libleptonica-dev libjpeg-turbo-progs
  # PNG checkers, and an X server with a window grabber for the live view's test.
  libpng-tools pngcheck xvfb x11-apps
  # Decodes the SPX packets the transport sends (text2pcap comes with it).
  tshark
)
case "${1:-}" in
  "") ;;
  --build) packages=("${build_packages[@]}") ;;
  -h|--help) echo "usage: bash tools/setup.sh [--build]"; exit 0 ;;
  *) echo "setup: unknown argument: $1" >&2; echo "usage: bash tools/setup.sh [--build]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: missing packages ${missing[*]}; run as root" >&2; exit 1; }
  sudo=sudo
fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
