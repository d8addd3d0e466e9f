#!/usr/bin/env bash
# Installs what building, running and testing korvo-updater needs on Debian 12 (as root, or
# through sudo when run by a user).
set -euo pipefail

if [ "$(id -u)" != 0 ]; then
    exec sudo "$0" "$@"
fi

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-qpa-plugins
    libudev-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    umockdev libumockdev-dev
    desktop-file-utils appstream dpkg-dev file
    clang-14 libclang-rt-14-dev
    # The Windows program: cross-built with mingw-w64, GoogleTest built from Debian's sources,
    # everything run under 64-bit Wine on a virtual X display; its zip and NSIS installer.
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev googletest
    wine wine64 fonts-wine xvfb xauth imagemagick icoutils nsis
)

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
