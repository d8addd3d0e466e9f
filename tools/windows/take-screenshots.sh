#!/usr/bin/env bash
# Pictures of the Windows window in its states for docs/images/ (windows-*.png): the cross-built
# demo program (the emulated board at the wire's pace, so the flash lasts long enough to be seen),
# under Wine in a virtual desktop (Wine draws the window's frame there) on a virtual X display,
# captured by the window test driver.
# Usage: tools/windows/take-screenshots.sh [build folder, default build/windows]
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=${1:-build/windows}
out=docs/images
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$dir" -j "$(nproc)" --target korvo-window-driver korvo_window_test_stage

export WINEPREFIX=$PWD/$dir/wineprefix
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
pictures=$PWD/$dir/window-pictures
rm -rf "$pictures"
mkdir -p "$pictures" "$out"

desktop='HKCU\Software\Wine\Explorer'
cleanup() {
    wine reg delete "$desktop" /v Desktop /f >/dev/null 2>&1 || true
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -nolisten tcp" \
    bash -euo pipefail -c '
        wineboot --init
        wineserver --wait
        # Every program of this prefix in one virtual desktop of 640 x 480 for these pictures.
        wine reg add "$1" /v Desktop /d Pictures /f >/dev/null
        wine reg add "$1\\Desktops" /v Pictures /d 640x480 /f >/dev/null
        cd "$2/tests/app/win32/stage"
        wine ../korvo-window-driver.exe pictures demo/korvo-updater-demo.exe "$(winepath -w "$3")"
    ' pictures "$desktop" "$dir" "$pictures"

for picture in "$pictures"/*.bmp; do
    name=$(basename "$picture" .bmp)
    convert "$picture" -strip "$out/$name.png"
    echo "$out/$name.png"
done
