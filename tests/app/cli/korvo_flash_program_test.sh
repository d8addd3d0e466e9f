#!/usr/bin/env bash
# Cases for the korvo-flash program as a user runs it: through the Linux backend, which finds a
# fake FTDI adapter (korvo-fake-adapter, umockdev) through udev and opens its tty, the board
# emulator's pseudo-terminal; Ctrl-C as the real signal.
# Usage: korvo_flash_program_test.sh CASE KORVO_FLASH FAKE_ADAPTER BOARD_EMULATOR KORVO_IMAGE
#        COMMITTED_FIRMWARE KORVO_FLASH_DEMO
set -u

case_name=$1
korvo_flash=$2
fake_adapter=$3
emulator=$4
korvo_image=$5
committed=$6
korvo_flash_demo=$7

work=$(mktemp -d)
# The record goes to this run's own state folder, never the user's.
export XDG_STATE_HOME="$work/state"
unset KORVO_FLASH_RECORD
emulator_pid=
other_pids=
cleanup() {
    [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null
    for pid in $other_pids; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Starts the emulator with the given options; its port in $port.
start_board() {
    mkfifo "$work/port"
    "$emulator" "$@" >"$work/port" &
    emulator_pid=$!
    read -r port <"$work/port"
    [ -n "$port" ] || { echo "the emulator gave no port" >&2; exit 1; }
}

# Stops the emulator; it writes its flash on the way out when --flash-out was given.
stop_board() {
    kill "$emulator_pid"
    wait "$emulator_pid"
    emulator_pid=
}

# korvo-flash on the fake adapter leading to $port; stdout in $work/out, stderr in $work/err,
# exit code in $rc.
run() {
    "$fake_adapter" "$port" -- "$korvo_flash" "$@" >"$work/out" 2>"$work/err"
    rc=$?
}

expect_rc() {
    [ "$rc" = "$1" ] || fail "$2: exit code $rc, expected $1; stderr: $(cat "$work/err")"
}

# Waits up to 20 seconds for the background process $1 to end; its exit code in $rc, or "hung"
# after it is killed.
wait_ended() {
    for _ in $(seq 200); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$1" 2>/dev/null; then
        kill -KILL "$1"
        wait "$1"
        rc=hung
    else
        wait "$1"
        rc=$?
    fi
}

# True when blocks 0 to 62 of the flash file $1 equal those of the plain image $2.
flash_holds() {
    cmp -s <(head -c $((63 * 2048)) "$1") <(tail -c +9 "$2" | head -c $((63 * 2048)))
}

case $case_name in
info_json)
    start_board
    run --json info
    expect_rc 0 "info --json"
    tail -n 1 "$work/out" | grep -q '^{"event":"result","command":"info","outcome":"done","exit_code":0' ||
        fail "the last line is not the result: $(tail -n 1 "$work/out")"
    grep -qE '^\{"event":"versions","board":"1.7","image":"1.8","image_sha256":"[0-9a-f]{64}"\}$' \
        "$work/out" ||
        fail "no versions event: $(cat "$work/out")"
    ;;
write_verify_backup_restore)
    "$korvo_image" unscramble "$committed" "$work/image.bin" >/dev/null ||
        { echo "korvo-image unscramble failed" >&2; exit 1; }
    start_board --flash-out "$work/flash.bin"
    run write
    expect_rc 0 write
    grep -q "Flash Complete!" "$work/err" || fail "write did not say Flash Complete!"
    run verify
    expect_rc 0 verify
    run backup "$work/backup.bin"
    expect_rc 0 backup
    run backup "$work/backup.bin"
    expect_rc 5 "backup over an existing file"
    run restore "$work/backup.bin"
    expect_rc 0 restore
    stop_board
    flash_holds "$work/flash.bin" "$work/image.bin" || fail "the board does not hold the image"
    flash_holds "$work/flash.bin" "$work/backup.bin" || fail "the backup is not the board's"
    ;;
other_product_name)
    start_board
    "$fake_adapter" --product "FT232R USB UART" "$port" -- "$korvo_flash" info >"$work/out" \
        2>"$work/err"
    rc=$?
    expect_rc 0 "info on an FT232R USB UART"
    "$fake_adapter" --product "Another Adapter" "$port" -- "$korvo_flash" info >"$work/out" \
        2>"$work/err"
    rc=$?
    expect_rc 3 "info on another adapter"
    grep -q "Serial Link interface not found!" "$work/err" || fail "no adapter: $(cat "$work/err")"
    ;;
ctrl_c_during_backup)
    start_board --pace
    "$fake_adapter" "$port" -- "$korvo_flash" backup "$work/backup.bin" >"$work/out" \
        2>"$work/err" &
    launcher=$!
    sleep 3  # start-up takes a quarter second; a backup at the wire's pace, ten
    kill -INT "$launcher"
    wait "$launcher"
    rc=$?
    expect_rc 130 "Ctrl-C during backup"
    grep -q "Stopped by Ctrl-C." "$work/err" || fail "it did not stop by itself: $(cat "$work/err")"
    [ -z "$(ls -A "$work" | grep -v -e '^port$' -e '^out$' -e '^err$' -e '^state$')" ] ||
        fail "files left behind: $(ls -A "$work")"
    ;;
ctrl_c_during_write)
    "$korvo_image" unscramble "$committed" "$work/image.bin" >/dev/null ||
        { echo "korvo-image unscramble failed" >&2; exit 1; }
    start_board --pace --flash-out "$work/flash.bin"
    "$fake_adapter" "$port" -- "$korvo_flash" write >"$work/out" 2>"$work/err" &
    launcher=$!
    sleep 3  # the update is under way: 21 seconds at the wire's pace
    kill -INT "$launcher"
    wait "$launcher"
    rc=$?
    expect_rc 0 "Ctrl-C during write"
    grep -q "it finishes first" "$work/err" || fail "it did not say that the update goes on"
    stop_board
    flash_holds "$work/flash.bin" "$work/image.bin" || fail "the board does not hold the image"
    ;;
killed_during_write)
    # SIGKILL in the middle of a write: the board's row stays, read back as interrupted, and
    # the record is whole. The record starts in the state folder, which does not exist yet.
    start_board --pace
    # The label is this case's own: only its processes are killed, never another case's.
    label="killed-$$-$RANDOM"
    "$fake_adapter" "$port" -- "$korvo_flash" write --label "$label" >"$work/out" 2>"$work/err" &
    launcher=$!
    sleep 3
    pids=$(pgrep -f -- "--label $label")
    [ -n "$pids" ] || fail "no korvo-flash to kill"
    kill -KILL $pids
    wait "$launcher"
    # Until the killed processes are reaped, they still show as running.
    for _ in $(seq 100); do
        alive=
        for pid in $pids; do [ -e "/proc/$pid" ] && alive=1; done
        [ -z "$alive" ] && break
        sleep 0.1
    done
    record="$work/state/korvo-flash/record.sqlite3"
    [ -f "$record" ] || fail "no record at $record"
    "$korvo_flash" record --json --label "$label" >"$work/rows" 2>"$work/err" ||
        fail "record failed: $(cat "$work/err")"
    [ "$(wc -l <"$work/rows")" -eq 1 ] || fail "not one row: $(cat "$work/rows")"
    grep -q '"outcome":"interrupted"' "$work/rows" || fail "not interrupted: $(cat "$work/rows")"
    [ "$(sqlite3 "$record" 'PRAGMA integrity_check')" = ok ] || fail "the record is damaged"
    rm -rf "$work/state"
    ;;
reader_gone_during_write)
    # The demo program (the same program on an emulated board at the wire's pace): under the
    # fake adapter, umockdev leaves SIGPIPE ignored for whatever it runs.
    "$korvo_flash_demo" write --json 2>"$work/err" | head -n 1 >"$work/out"
    rc=${PIPESTATUS[0]}
    expect_rc 0 "write with its reader gone after one line"
    grep -q "Flash Complete!" "$work/err" || fail "the write did not complete: $(cat "$work/err")"
    ;;
several_adapters)
    # Three fake adapters, each with its serial number and its own emulator.
    "$korvo_image" unscramble "$committed" "$work/image.bin" >/dev/null ||
        { echo "korvo-image unscramble failed" >&2; exit 1; }
    adapters=()
    for n in 1 2 3; do
        mkfifo "$work/port$n"
        "$emulator" --flash-out "$work/flash$n.bin" >"$work/port$n" &
        other_pids="$other_pids $!"
        read -r board_port <"$work/port$n"
        adapters+=(--serial "KORVO00$n" "$board_port")
    done
    runs() {
        "$fake_adapter" "${adapters[@]}" -- "$korvo_flash" "$@" >"$work/out" 2>"$work/err"
        rc=$?
    }
    runs list
    expect_rc 0 list
    [ "$(cut -d' ' -f1 "$work/out" | tr '\n' ' ')" = "KORVO001 KORVO002 KORVO003 " ] ||
        fail "list: $(cat "$work/out")"
    runs info
    expect_rc 2 "info with several adapters"
    grep -q "several adapters are attached" "$work/err" || fail "no refusal: $(cat "$work/err")"
    runs info --serial KORVO002
    expect_rc 0 "info --serial KORVO002"
    runs info --serial KORVO009
    expect_rc 3 "info --serial KORVO009"
    runs write --all
    expect_rc 0 "write --all"
    [ "$(grep -c '  done  ' "$work/out")" = 3 ] || fail "summary: $(cat "$work/out")"
    runs verify --all --json
    expect_rc 0 "verify --all"
    [ "$(grep -c '"event":"result","serial":"KORVO00[123]","command":"verify","outcome":"equal"' \
        "$work/out")" = 3 ] || fail "verify --all --json: $(cat "$work/out")"
    for pid in $other_pids; do kill "$pid"; wait "$pid"; done
    other_pids=
    for n in 1 2 3; do
        flash_holds "$work/flash$n.bin" "$work/image.bin" || fail "board $n does not hold the image"
    done
    ;;
endless_inputs)
    # Nothing but a regular file is read as an image: each of these is refused at once, before
    # any adapter is looked for.
    mkfifo "$work/pipe.bin"
    truncate -s 3G "$work/huge.bin"
    for args in "write --image /dev/zero" "restore /dev/zero" "info --image /dev/zero" \
                "verify --image /dev/urandom" "restore $work/pipe.bin" \
                "write --image $work/huge.bin"; do
        # shellcheck disable=SC2086
        "$korvo_flash" $args --json >"$work/out" 2>"$work/err" &
        wait_ended $!
        expect_rc 5 "$args"
        grep -q '"outcome":"image_refused","exit_code":5' "$work/out" ||
            fail "$args: $(cat "$work/out")"
    done
    ;;
signal_while_waiting_for_a_reader)
    # The trace goes to a pipe that nobody reads: the wait for a reader ends at the signal, with
    # the signal's exit code.
    mkfifo "$work/trace"
    for signal in INT TERM HUP; do
        "$korvo_flash" --trace "$work/trace" info --json >"$work/out" 2>"$work/err" &
        pid=$!
        sleep 1
        kill -"$signal" "$pid"
        wait_ended "$pid"
        expected=$((128 + $(kill -l "$signal")))
        expect_rc "$expected" "SIG$signal while the trace waits for a reader"
        grep -q "\"outcome\":\"interrupted\",\"exit_code\":$expected" "$work/out" ||
            fail "SIG$signal: not ended by itself: $(cat "$work/out")"
    done
    ;;
station_signal_while_waiting_for_a_label)
    # The station found a board and waits for its label on a stdin that stays open and says
    # nothing: the signal ends it within a second or so, the board not started.
    for signal in INT TERM; do
        start_board
        mkfifo "$work/stdin"
        sleep 600 >"$work/stdin" &
        holder=$!
        "$fake_adapter" "$port" -- "$korvo_flash" station --label-prompt --no-record --json \
            <"$work/stdin" >"$work/out" 2>"$work/err" &
        launcher=$!
        for _ in $(seq 300); do
            grep -q "label of this board" "$work/err" && break
            sleep 0.1
        done
        grep -q "label of this board" "$work/err" || fail "SIG$signal: no prompt: $(cat "$work/err")"
        child=$(pgrep -P "$launcher" | head -n 1)
        started=$(date +%s%N)
        kill -"$signal" "${child:-$launcher}"
        wait_ended "$launcher"
        took=$((($(date +%s%N) - started) / 1000000))
        expect_rc 0 "SIG$signal while the station waits for a label"
        [ "$took" -lt 3000 ] || fail "SIG$signal: the station took $took ms to end"
        grep -q "no label came; the board was not started" "$work/err" ||
            fail "SIG$signal: $(cat "$work/err")"
        kill "$holder" 2>/dev/null
        wait "$holder" 2>/dev/null
        stop_board
        rm -f "$work/port" "$work/stdin"
    done
    ;;
signals_during_backup)
    for signal in TERM HUP; do
        start_board --pace
        "$fake_adapter" "$port" -- "$korvo_flash" backup "$work/backup.bin" >"$work/out" \
            2>"$work/err" &
        launcher=$!
        sleep 3  # start-up takes a quarter second; a backup at the wire's pace, ten
        # The fake adapter passes on only SIGINT and SIGTERM: the signal goes to korvo-flash.
        child=$(pgrep -P "$launcher" | head -n 1)
        [ -n "$child" ] || fail "no korvo-flash under the fake adapter"
        kill -"$signal" "${child:-$launcher}"
        wait_ended "$launcher"
        expect_rc $((128 + $(kill -l "$signal"))) "SIG$signal during backup"
        grep -q "Stopped by SIG$signal" "$work/err" ||
            fail "SIG$signal: it did not stop by itself: $(cat "$work/err")"
        [ ! -e "$work/backup.bin" ] && [ -z "$(ls -A "$work" | grep korvo-flash)" ] ||
            fail "files left behind: $(ls -A "$work")"
        stop_board
        rm -f "$work/port"
    done
    ;;
second_ctrl_c_during_write)
    "$korvo_image" unscramble "$committed" "$work/image.bin" >/dev/null ||
        { echo "korvo-image unscramble failed" >&2; exit 1; }
    start_board --pace --flash-out "$work/flash.bin"
    "$fake_adapter" "$port" -- "$korvo_flash" write >"$work/out" 2>"$work/err" &
    launcher=$!
    sleep 3  # the update is under way: 21 seconds at the wire's pace
    kill -INT "$launcher"
    sleep 3
    kill -INT "$launcher"
    wait "$launcher"
    rc=$?
    expect_rc 0 "two Ctrl-C during write"
    [ "$(grep -c "it finishes first" "$work/err")" = 2 ] ||
        fail "not answered at each press: $(cat "$work/err")"
    grep "it finishes first" "$work/err" | tail -n 1 | grep -Eq "About [0-9]+:[0-9]{2} left\.$" ||
        fail "the second answer gives no time left: $(cat "$work/err")"
    stop_board
    flash_holds "$work/flash.bin" "$work/image.bin" || fail "the board does not hold the image"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

[ "$failures" = 0 ]
