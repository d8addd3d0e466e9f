#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing korvo-updater need, and on
# request those of the developer scripts. Asks dpkg first: once everything is there it does
# nothing, so it needs neither root nor the network. Only missing packages are installed, with
# apt-get, as root or through sudo.
#
# Usage: tools/install-deps.sh [--screenshots] [--artwork]
#   (no option)    build, run and test: what tools/run-updater.sh and tools/run-tests.sh need
#   --screenshots  also what tools/take-screenshots.sh needs (a virtual X display and its tools)
#   --artwork      also what tools/draw-artwork/draw_artwork.py needs (SVG renderer, ImageMagick)
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-qpa-plugins
    libudev-dev
    # The image's SHA-256: OpenSSL's libcrypto (Windows has its own, BCrypt).
    libssl-dev
    # The record of every board flashed: SQLite on the station, libpq for a shared PostgreSQL
    # server, and the server itself for the tests, which start a cluster of their own; the
    # sqlite3 shell checks a record's integrity in the tests.
    libsqlite3-dev libpq-dev postgresql sqlite3
    # korvo-flash: its arguments (CLI11) and JSON output (nlohmann-json), both header-only, and
    # its manual page, made from --help by help2man.
    libcli11-dev nlohmann-json3-dev help2man gzip
    libgtest-dev libgmock-dev libbenchmark-dev
    umockdev libumockdev-dev
    xvfb xdotool python3
    desktop-file-utils appstream dpkg-dev file
    # The campaign's planted-fault test copies the repository's files as git lists them.
    git
    clang-14 libclang-rt-14-dev
    # The Windows program: cross-built with mingw-w64, GoogleTest built from Debian's sources,
    # everything run under 64-bit Wine on a virtual X display; its zip and NSIS installer.
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev googletest
    wine wine64 fonts-wine xvfb xauth imagemagick icoutils nsis
)
screenshot_packages=(xvfb xdotool imagemagick x11-utils openbox)
artwork_packages=(python3 librsvg2-bin imagemagick)

for option in "$@"; do
    case "$option" in
        --screenshots) packages+=("${screenshot_packages[@]}") ;;
        --artwork) packages+=("${artwork_packages[@]}") ;;
        *)
            sed -n '7,10p' "$0" | sed 's/^# \{0,1\}//' >&2
            exit 2
            ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [ "$status" != installed ]; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null; then
        echo "Installing with sudo: ${missing[*]}"
        exec sudo "$0" "$@"
    fi
    cat >&2 <<EOF
These Debian packages are missing: ${missing[*]}
Installing them needs root, and sudo is not installed here. Become root once (su -) and run
    apt-get update && apt-get install --no-install-recommends ${missing[*]}
or ask the machine's administrator to; then run this command again as yourself.
EOF
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
