#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: once with warnings as errors, once
# under AddressSanitizer and UndefinedBehaviorSanitizer; the tests that run updates on several
# threads under ThreadSanitizer; then the fuzz targets for a minute each,
# the Debian package with its desktop entry and metadata checked; and the Windows programs under
# Wine (tools/windows/run-wine-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# Each stage's heading says how long the run had taken when it began.
stage() { echo "== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
trap 'echo "== the whole run: $((SECONDS / 60)) min $((SECONDS % 60)) s"' EXIT

# Line tables only (-g1): enough for a sanitizer's report and a debugger's backtrace, and a fifth
# less to compile than whole debug information. Under the sanitizers -O1, as they advise: the
# ASan build then takes about two thirds of the time it took at -O2.
for variant in release asan; do
    dir=build/$variant
    flags=(-DKORVO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    if [ "$variant" = asan ]; then
        flags+=(-DKORVO_SANITIZE=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
    else
        flags+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
    fi
    stage "$variant: build"
    cmake -S . -B "$dir" -G Ninja "${flags[@]}"
    cmake --build "$dir" -j "$jobs"
    stage "$variant: tests"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done

stage "tsan: build and tests"
# Only the programs that run updates on several threads at once: whole updates side by side,
# korvo-flash on every board at once, the station's slots, a shared record's sender beside the
# threads that keep rows, and a short fault campaign with as many scenarios running at once as
# there are cores.
cmake -S . -B build/tsan -G Ninja -DKORVO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVO_SANITIZE_THREAD=ON
cmake --build build/tsan -j "$jobs" --target korvo_updates_at_once_test korvo_flash_boards_test \
    korvo_flash_station_test record_test record_writer fault_campaign
export TSAN_OPTIONS=halt_on_error=1
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^Threads/UpdatesAtOnce\.'
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R 'KorvoFlash(All|ChoosesTheBoard|List|Station)'
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R '^record\.(.*SharedRecord|.*Threads)'
build/tsan/tests/campaign/fault_campaign --mode mixed --scenarios 200 --seed 1 --jobs "$jobs"
unset TSAN_OPTIONS

stage "fuzz targets"
tools/run-fuzzers.sh "${KORVO_FUZZ_SECONDS:-60}"

stage "package"
tools/check-package.sh build/release

stage "windows"
# The Windows programs, cross-built and run under Wine, when install-deps.sh has put the tools in.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null &&
    command -v xvfb-run >/dev/null; then
    tools/windows/run-wine-tests.sh build/windows
else
    echo "skipped: mingw-w64, wine or xvfb-run is missing (tools/install-deps.sh installs them)"
fi
