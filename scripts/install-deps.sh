#!/usr/bin/env bash
# Installs the Debian packages Kerbloom needs to build, run and test, and
# only those that are missing. Uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ make pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libegl-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-mesa0
  libjpeg-dev libspng-dev libdeflate-dev libpng-dev
  libwebp-dev libgif-dev
  libtbb-dev
  libopenexr-dev
  # The volume library's headers need Boost's, which its package does not pull in.
  libopenvdb-dev libboost-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  qt6-base-dev libxkbcommon-dev libx11-dev
)
if [[ "${1:-}" == "--test" ]]; then
  # mold links the test programs fast (lld or the system linker otherwise).
  PACKAGES+=(mold)
  # The install tests: validators of the desktop files, man, and the .deb
  # tools (dpkg-shlibdeps computes its Depends).
  PACKAGES+=(xvfb xauth x11-utils desktop-file-utils appstream man-db groff-base bsdextrautils dpkg-dev)
  # Slows the renames of two real runs on one name, so the test of their
  # taking turns does not skip on a new machine.
  PACKAGES+=(strace)
  # Independent readers of the animated previews, the OpenEXR files and
  # the volume files.
  PACKAGES+=(webp imagemagick ffmpeg openimageio-tools python3-openvdb)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
