#!/usr/bin/env bash
# Installs what the build and the tests need, then configures and builds.
# Idempotent: a second run only rebuilds what changed.
#   scripts/setup.sh [build-dir] [extra cmake arguments...]
# The build trusts the local release host's certificate authority (scripts/release-host.sh ca)
# unless the arguments set KOVA_EXTRA_CA_FILE themselves; -DKOVA_EXTRA_CA_FILE= means platform trust only.
# Likewise it requires manifests signed with the local host's development key (scripts/release-host.sh
# key) unless the arguments set KOVA_RELEASE_PUBLIC_KEY; -DKOVA_RELEASE_PUBLIC_KEY= means unsigned.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root/build}
shift $(( $# > 0 ? 1 : 0 ))

packages=(
  cmake g++ make pkg-config qt6-base-dev libssl-dev   # build
  npm                                                  # miniz sources
  xvfb xauth x11-utils xdotool imagemagick             # real windows, clicks, screenshots
  dbus-daemon at-spi2-core python3-dbus python3-gi     # reading the real window's texts and announcements
  openbox                                              # a real window manager for the keyboard scenario
  nginx openssl zip unzip minisign rsync               # local release host, sample release, publishing
  tinyproxy                                            # a local proxy for the proxy scenario
  zsync                                                # reference block indexes for delta updates
  desktop-file-utils appstream dpkg-dev file           # validating the desktop install, packing the .deb
  clang libclang-rt-dev                                # libFuzzer targets (scripts/fuzz.sh)
)
bash "$root/scripts/install-packages.sh" "${packages[@]}"

cd "$root"
if [[ ! -f node_modules/miniz.c/miniz.c || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --ignore-scripts --no-audit --no-fund
fi

ca_arguments=()
if [[ " $* " != *" -DKOVA_EXTRA_CA_FILE"[:=]* ]]; then
  ca_arguments=("-DKOVA_EXTRA_CA_FILE=$(bash "$root/scripts/release-host.sh" ca)")
fi

key_arguments=()
if [[ " $* " != *" -DKOVA_RELEASE_PUBLIC_KEY"[:=]* ]]; then
  public_key_file=$(bash "$root/scripts/release-host.sh" key)
  key_arguments=("-DKOVA_RELEASE_PUBLIC_KEY=$(sed -n 2p "$public_key_file")")
fi

cmake -S "$root" -B "$build_dir" "${ca_arguments[@]}" "${key_arguments[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
