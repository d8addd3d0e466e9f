#!/usr/bin/env bash
# Tries the updater's Linux adapter backend by hand, without hardware: the board emulator on a
# pseudo-terminal, a fake FTDI adapter (umockdev) whose port is that terminal, and the updater in
# its window on your display, finding the adapter through udev as it would a real one.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat <<'TEXT'
usage: tools/try-on-emulator.sh [--build DIR] [--product TEXT] [EMULATOR OPTION...]
Builds what is missing in DIR (default build/release) and runs korvo-updater against
korvo-board-emulator. The adapter's product text is "Fendral Serial Link" unless --product gives
another (e.g. "FT232R USB UART"). The emulator runs with --pace --latency 2, a board on a real
adapter's timing, and the options given (see korvo-board-emulator --help): e.g. --version 0x12,
--silent, --banner 30 or --flash-out FILE try other boards. Closing the window ends both.
TEXT
}

build=build/release
product="Fendral Serial Link"
emulator_options=(--pace --latency 2)
while [ $# -gt 0 ]; do
    case "$1" in
        --help) usage; exit 0 ;;
        --build) build=$2; shift 2 ;;
        --product) product=$2; shift 2 ;;
        *) emulator_options+=("$1"); shift ;;
    esac
done

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_BUILD_TESTS=OFF
fi
cmake --build "$build" --target korvo-updater korvo-board-emulator korvo-fake-adapter

# The emulator prints its terminal's path first; it ends when the updater closes the port.
exec {board}< <(exec "$build/tools/board-emulator/korvo-board-emulator" --exit-on-close \
    "${emulator_options[@]}")
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true' EXIT
read -r port <&"$board"
echo "Board emulator on $port; adapter \"$product\"."
status=0
"$build/tools/fake-adapter/korvo-fake-adapter" --product "$product" "$port" -- \
    "$build/src/app/qt/korvo-updater" || status=$?
exit "$status"
