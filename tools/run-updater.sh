#!/usr/bin/env bash
# Installs what is missing (nothing once set up: then it runs as a plain user, offline), builds
# the programs without tests into build/app, and starts the updater: on a real board when a Korvo
# adapter is attached, otherwise on the built-in emulated board.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

# A folder of its own: the test builds (build/release, build/asan) keep their tests.
build=build/app
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

adapter_attached() {
    local product
    for product in /sys/bus/usb/devices/*/product; do
        [ -r "$product" ] || continue
        case "$(cat "$product")" in
            "Fendral Serial Link" | "FT232R USB UART") return 0 ;;
        esac
    done
    return 1
}

if adapter_attached; then
    exec "$build/src/app/qt/korvo-updater"
else
    echo "No Korvo adapter attached: starting on the emulated board."
    exec "$build/src/app/qt/korvo-updater-demo"
fi
