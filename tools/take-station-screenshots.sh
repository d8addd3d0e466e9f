#!/usr/bin/env bash
# Takes the station's screen as a terminal shows it, as text (tmux capture-pane): korvo-flash
# station --limit 3 on four fake FTDI adapters (korvo-fake-adapter, umockdev), three with a
# paced board emulator behind them and one with no board (a silent emulator), in a tmux window
# 100 x 12. One capture in the middle of the run, and one at the end with the totals.
#
# Usage: tools/take-station-screenshots.sh [--build DIR] OUTDIR
#   --build  the build folder with korvo-flash, korvo-board-emulator and korvo-fake-adapter
#            (default build/release)
# Writes OUTDIR/station-running.txt and OUTDIR/station-done.txt. Needs tmux.
set -euo pipefail

usage() {
    sed -n '7,10p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build/release"
outdir=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="$(cd "${2:?}" && pwd)"; shift 2 ;;
        -h | --help) usage ;;
        -*) echo "unknown option: $1" >&2; usage ;;
        *) outdir="$1"; shift ;;
    esac
done
[ -n "$outdir" ] || usage
command -v tmux >/dev/null || { echo "tmux is missing" >&2; exit 1; }
emulator="$build/tools/board-emulator/korvo-board-emulator"
fake="$build/tools/fake-adapter/korvo-fake-adapter"
flash="$build/src/app/cli/korvo-flash"
for program in "$emulator" "$fake" "$flash"; do
    [ -x "$program" ] || { echo "$program is missing: build the project first" >&2; exit 1; }
done
mkdir -p "$outdir"
outdir="$(cd "$outdir" && pwd)"

work="$(mktemp -d)"
session="korvo-station-$$"
pids=()
cleanup() {
    tmux kill-session -t "$session" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Each emulator prints its terminal's path first.
start_board() {
    "$emulator" "$@" > "$work/board-${#pids[@]}.txt" &
    pids+=("$!")
    local file="$work/board-$((${#pids[@]} - 1)).txt"
    for _ in $(seq 50); do
        [ -s "$file" ] && break
        sleep 0.1
    done
    head -n 1 "$file"
}
adapters=()
serial=1
for arguments in "--pace --latency 2" "--pace --latency 2" "--pace --latency 2" "--silent"; do
    # shellcheck disable=SC2086
    port="$(start_board $arguments)"
    adapters+=(--serial "$(printf 'FT%06d' "$serial")" "$port")
    serial=$((serial + 1))
done

tmux new-session -d -s "$session" -x 100 -y 12 \
    "XDG_STATE_HOME='$work' '$fake' ${adapters[*]} -- '$flash' station --limit 3; sleep 600"
sleep 10
tmux capture-pane -p -t "$session" > "$outdir/station-running.txt"
for _ in $(seq 120); do
    tmux capture-pane -p -t "$session" | grep -q "^korvo-flash: done" && break
    sleep 1
done
sleep 1
tmux capture-pane -p -t "$session" > "$outdir/station-done.txt"
echo "wrote $outdir/station-running.txt and $outdir/station-done.txt"
