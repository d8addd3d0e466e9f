#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64, then under 64-bit Wine on a virtual X display:
# runs the core tests and the window's end-to-end tests (once more at 144 dpi), and installs and
# uninstalls the installer silently.
# Usage: tools/windows/run-wine-tests.sh [build folder, default build/windows]
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=${1:-build/windows}
jobs=$(nproc)

echo "== windows: build"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DKORVO_WERROR=ON -DCMAKE_BUILD_TYPE=Release
cmake --build "$dir" -j "$jobs"
cmake --build "$dir" --target korvo_windows_packages

# Wine's own prefix in the build folder, its Mono and Gecko prompts skipped, its chatter off.
export WINEPREFIX=$PWD/$dir/wineprefix
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all

cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

# Wine (8.0 here) now and then fails to start a program, silently with its messages off ("failed
# to map the shared user data"): address-space randomisation put something where the fixed page
# Windows programs expect must go. It took down about one test run in ten; without randomisation
# every start sees the same layout. Where the system refuses that, the tests run as they are.
no_aslr=()
if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
    no_aslr=(setarch "$(uname -m)" --addr-no-randomize)
fi

# Everything under Wine runs on one virtual X display: the prefix is made once (the slow part),
# then the tests and the installer check use it.
"${no_aslr[@]}" xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
    bash -euo pipefail -c '
        echo "== windows: wine prefix"
        wineboot --init
        wineserver --wait
        # One server for the whole test run. Left to itself, the server exits a moment after
        # its last client and the next test may connect to it while it goes ("recvmsg:
        # Connection reset by peer", the test fails without running); on a busy machine that
        # took down a test in most runs. The background programs of Wine start here, where no
        # pipe of CTest is there for them to hold open.
        wineserver --persistent
        wine cmd /c exit </dev/null >/dev/null 2>&1
        echo "== windows: tests under wine"
        ctest --test-dir "$1" --output-on-failure -j "$2"
        echo "== windows: the whole flash again with the screen at 144 dpi"
        desktop="HKCU\Control Panel\Desktop"
        wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
        wineserver --kill
        (cd "$1/tests/app/win32/stage" &&
            wine ../korvo-window-driver.exe flash with-adapter/korvo-updater.exe)
        wine reg delete "$desktop" /v LogPixels /f >/dev/null
        wineserver --kill
        echo "== windows: installer under wine"
        tools/windows/check-installer.sh "$1"
    ' check "$dir" "$jobs"
