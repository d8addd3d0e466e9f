#!/usr/bin/env python3
"""korvo-flash write --all on 1, 2, 4 and 8 boards at once, through the Linux backend.

For each number of boards N, N board emulators (korvo-board-emulator), each on a
pseudo-terminal of its own paced at 125,000 bit/s 8N1 with a 2 ms adapter latency timer, sit
behind N fake FTDI adapters (korvo-fake-adapter, umockdev) with serial numbers KORVO001, ...;
korvo-flash as built runs `write --all --json` on them, each board on its own thread.

Measured for each N:
- the wall time of the whole korvo-flash process (from its start to its exit), and its ratio to
  the wall time with one board in the same run: boards that do not slow each other give 1.00;
- each board's flash time from its emulator's trace, from the first byte of the first "WF" in
  to the last byte of the last "RF" answer out, and each board's time as korvo-flash's summary
  gives it;
- korvo-flash's CPU time (user + system, from wait4 on korvo-flash itself, not the fake adapter
  around it) over N and over the whole run's wall time: the share of a core each board costs;
- the emulators' CPU time, which shares the same cores, to see where the machine runs out;
- that every board's flash equals the image at the end.
The targets printed beside the figures: a ratio of at most 1.01, at most 2 % of a core a board.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from shipped_bench import (BLOCKS, BenchError, Emulator, built_programs, flash_time,  # noqa: E402
                           run_main, unscrambled_image)

ROOT = Path(__file__).resolve().parents[2]
HEADER_BYTES = 8
BLOCK_BYTES = 2048
TIMEOUT_S = 300
RATIO_TARGET = 1.01
CPU_TARGET = 0.02


def measure(result_file, command):
    """Runs `command` as a child, and writes its wall time and CPU time (from wait4) to
    `result_file` as JSON; exits with the child's exit code. The benchmark runs itself this
    way under the fake adapter, so that what is measured is korvo-flash alone."""
    start = time.monotonic()
    child = subprocess.Popen(command)
    # Ctrl-C and SIGTERM are the measured program's to take (a station stops on them).
    for stop in (signal.SIGINT, signal.SIGTERM):
        signal.signal(stop, lambda number, _: child.send_signal(number))
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    Path(result_file).write_text(json.dumps({"wall": wall, "user": usage.ru_utime,
                                             "system": usage.ru_stime}))
    return child.returncode


def serial(index):
    return f"KORVO{index + 1:03d}"


def check_flash(flash_file, image):
    if not Path(flash_file).exists():
        return False
    flash = Path(flash_file).read_bytes()
    return flash[:BLOCK_BYTES * BLOCKS] == image[HEADER_BYTES:HEADER_BYTES + BLOCK_BYTES * BLOCKS]


def finish_emulator(board):
    """Waits for an emulator that has exited on its close; its CPU seconds, or None when it had
    to be stopped."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(board.process.pid, os.WNOHANG)
        if pid != 0:
            board.process.returncode = os.waitstatus_to_exitcode(status)
            return usage.ru_utime + usage.ru_stime
        time.sleep(0.02)
    board.process.terminate()
    board.process.wait()
    return None


def run_boards(paths, work, image, count):
    """One korvo-flash write --all on `count` boards; the figures of that run."""
    boards = []
    try:
        for index in range(count):
            flash_out = work / f"flash-{serial(index)}.bin"
            if flash_out.exists():
                flash_out.unlink()
            boards.append(Emulator(paths["emulator"], flash_out))
        adapters = []
        for index, board in enumerate(boards):
            adapters += ["--serial", serial(index), board.port]
        measured = work / "measured.json"
        if measured.exists():
            measured.unlink()
        launcher = subprocess.Popen(
            [paths["fake_adapter"]] + adapters +
            ["--", sys.executable, str(Path(__file__).resolve()), "--measure", str(measured),
             "--", paths["cli"], "write", "--all", "--json"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            out, err = launcher.communicate(timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            launcher.kill()
            launcher.communicate()
            raise BenchError(f"korvo-flash write --all on {count} boards did not end within "
                             f"{TIMEOUT_S} s")
        if launcher.returncode != 0:
            raise BenchError(f"korvo-flash write --all on {count} boards ended with "
                             f"{launcher.returncode}: {err.strip()}")
        events = [json.loads(line) for line in out.splitlines() if line.strip()]
        summary = [e for e in events if e.get("event") == "result" and "boards" in e]
        if not summary:
            raise BenchError("korvo-flash gave no overall result")
        board_seconds = {b["serial"]: b["seconds"] for b in summary[-1]["boards"]
                         if b["outcome"] == "done"}
        flash_seconds = []
        for board in boards:
            _, trace = board.wait_for("answered", "R", BLOCKS)
            flash_seconds.append(flash_time(trace))
        emulator_cpu = [finish_emulator(board) for board in boards]
    finally:
        for board in boards:
            if board.process.poll() is None:
                board.process.terminate()
                board.process.wait()
    own = json.loads(measured.read_text())
    equal = sum(check_flash(work / f"flash-{serial(i)}.bin", image) for i in range(count))
    return {"boards": count, "wall": own["wall"], "cpu": own["user"] + own["system"],
            "user": own["user"], "system": own["system"],
            "done": len(board_seconds), "board_seconds": list(board_seconds.values()),
            "flash_seconds": flash_seconds, "equal": equal,
            "emulator_cpu": sum(c for c in emulator_cpu if c is not None)}


def report(result, single_wall):
    n = result["boards"]
    ratio = result["wall"] / single_wall
    per_board = result["cpu"] / n / result["wall"]
    flashes = result["flash_seconds"]
    seconds = result["board_seconds"]
    print(f"  {n} board{'s' if n > 1 else ''}: korvo-flash {result['wall']:.3f} s, "
          f"ratio to 1 board {ratio:.4f} (target <= {RATIO_TARGET}: "
          f"{'met' if ratio <= RATIO_TARGET else 'NOT met'}); CPU {result['cpu']:.3f} s "
          f"(user {result['user']:.3f}, system {result['system']:.3f}) = "
          f"{100 * per_board:.2f} % of a core a board (target <= {100 * CPU_TARGET:.0f} %: "
          f"{'met' if per_board <= CPU_TARGET else 'NOT met'}); boards done "
          f"{result['done']}/{n}, equal to the image {result['equal']}/{n}")
    print(f"    flash per board (emulator trace, first WF to last RF answer): "
          f"{min(flashes):.3f} to {max(flashes):.3f} s; per board in korvo-flash's summary: "
          f"{min(seconds, default=0):.3f} to {max(seconds, default=0):.3f} s; emulators' CPU "
          f"{result['emulator_cpu']:.3f} s ({100 * result['emulator_cpu'] / result['wall']:.1f} "
          f"% of a core in all)")
    sys.stdout.flush()


def quiet_enough(limit):
    """Waits up to a minute for the 1-minute load average to drop to `limit`; prints it."""
    deadline = time.monotonic() + 60
    while True:
        load = float(Path("/proc/loadavg").read_text().split()[0])
        if load <= limit or time.monotonic() > deadline:
            return load
        time.sleep(5)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--measure":
        # Run by the benchmark itself under the fake adapter: --measure FILE -- COMMAND...
        return measure(sys.argv[2], sys.argv[4:])
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build/release"),
                        help="the build folder (default build/release)")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--boards", default="1,2,4,8",
                        help="the numbers of boards, comma-separated (default 1,2,4,8); the "
                             "ratios are to the first")
    parser.add_argument("--quick", action="store_true",
                        help="only see that it works: 1 and 2 boards, one run")
    parser.add_argument("--max-load", type=float, default=0.5,
                        help="before each measured write, wait up to a minute for the 1-minute "
                             "load average to fall to this (default 0.5)")
    args = parser.parse_args()
    counts = [1, 2] if args.quick else [int(n) for n in args.boards.split(",")]
    runs = 1 if args.quick else args.runs
    paths = built_programs(args.build, ["emulator", "fake_adapter", "cli", "image_tool"])
    failures = 0
    with tempfile.TemporaryDirectory(prefix="korvo-multi-bench-") as folder:
        work = Path(folder)
        image = unscrambled_image(paths["image_tool"], work)
        for run in range(1, runs + 1):
            print(f"run {run}:")
            single_wall = None
            for count in counts:
                load = quiet_enough(args.max_load) if not args.quick else None
                if load is not None:
                    print(f"  load average before {count} board{'s' if count > 1 else ''}: "
                          f"{load:.2f}")
                result = run_boards(paths, work, image, count)
                single_wall = single_wall or result["wall"]
                report(result, single_wall)
                failures += (result["done"] != count) + (result["equal"] != count)
    print(f"cores (nproc): {os.cpu_count()}")
    if failures:
        print("multi_board_bench: a board did not end done and equal to the image",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    run_main("multi_board_bench", main)
