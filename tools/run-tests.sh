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

for variant in release asan; do
    dir=build/$variant
    flags=(-DKORVO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    if [ "$variant" = asan ]; then
        flags+=(-DKORVO_SANITIZE=ON)
    fi
    echo "== $variant: build"
    cmake -S . -B "$dir" -G Ninja "${flags[@]}"
    cmake --build "$dir" -j "$jobs"
    echo "== $variant: tests"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done

echo "== tsan: build and tests"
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

echo "== fuzz targets"
tools/run-fuzzers.sh "${KORVO_FUZZ_SECONDS:-60}"

echo "== package"
tools/check-package.sh build/release

echo "== windows"
# The Windows programs, cross-built and run under Wine, when install-deps.sh has put the tools in.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null &&
    command -v xvfb-run >/dev/null; then
    tools/windows/run-wine-tests.sh build/windows
else
    echo "skipped: mingw-w64, wine or xvfb-run is missing (tools/install-deps.sh installs them)"
fi
