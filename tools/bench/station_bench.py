#!/usr/bin/env python3
"""korvo-flash station through the Linux backend: what an idle station costs, and how soon a
board that starts answering is flashed.

Idle: N board emulators (korvo-board-emulator --silent: an adapter with no board behind it) sit
behind N fake FTDI adapters (korvo-fake-adapter, umockdev); `korvo-flash station --no-record`
watches them for a number of seconds, each slot asking its adapter about once a second whether a
board answers, and is then stopped with SIGINT. Measured: korvo-flash's CPU time (user + system,
from wait4 on korvo-flash itself) over that wall time, as a share of one core.

Start: one adapter whose tty node is a link in /dev/shm, first to a silent emulator (no board at
the cable's end); a few seconds later, at a random point of the station's probing, the link is
moved to a fresh paced emulator (125,000 bit/s, 2 ms latency timer): the board is plugged in.
Measured: from that moment to the first byte of the board's first "WF" (its emulator's trace, on
the same monotonic clock); the station stops itself after the board (--limit 1). Repeated
--starts times.

The targets printed beside the figures: at most 1 % of a core for 16 idle slots, a flash begun
within 1.5 s of the board answering.
"""

import argparse
import json
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from multi_board_bench import measure, quiet_enough  # noqa: E402
from shipped_bench import BenchError, built_programs, run_main  # noqa: E402

IDLE_CPU_TARGET = 0.01
START_TARGET_S = 1.5
TIMEOUT_S = 120


class Board:
    """A board emulator on a pseudo-terminal of its own, which stays when the port is closed;
    with `trace`, its trace lines (time, event, command letter) are collected."""

    def __init__(self, program, arguments):
        self.process = subprocess.Popen([program] + arguments, stdout=subprocess.PIPE, text=True)
        self.port = self.process.stdout.readline().strip()
        if not self.port.startswith("/dev/"):
            raise BenchError("the board emulator gave no port")
        self.events = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            words = line.split()
            if len(words) == 3:
                with self.lock:
                    self.events.append((float(words[0]), words[1], words[2]))

    def first(self, event, command):
        with self.lock:
            return next((t for t, e, c in self.events if (e, c) == (event, command)), None)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.terminate()
            self.process.wait()


def station(paths, ports, measured, extra):
    """korvo-flash station on adapters whose ttys are `ports`, measured by wait4 under the fake
    adapter."""
    adapters = []
    for index, port in enumerate(ports):
        adapters += ["--serial", f"KORVO{index + 1:03d}", str(port)]
    if measured.exists():
        measured.unlink()
    return subprocess.Popen(
        [paths["fake_adapter"]] + adapters +
        ["--", sys.executable, str(Path(__file__).resolve().parent / "multi_board_bench.py"),
         "--measure", str(measured), "--", paths["cli"], "station", "--json", "--no-record"] +
        extra,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def idle(paths, work, slots, seconds):
    boards = [Board(paths["emulator"], ["--silent"]) for _ in range(slots)]
    try:
        measured = work / "idle.json"
        launcher = station(paths, [board.port for board in boards], measured, [])
        time.sleep(seconds)
        launcher.send_signal(signal.SIGINT)
        out, err = launcher.communicate(timeout=TIMEOUT_S)
    finally:
        for board in boards:
            board.stop()
    slot_events = [e for e in (json.loads(line) for line in out.splitlines() if line.strip())
                   if e.get("event") == "slot"]
    if len(slot_events) < slots:
        raise BenchError(f"the station saw {len(slot_events)} of {slots} adapters: {err.strip()}")
    own = json.loads(measured.read_text())
    cpu = own["user"] + own["system"]
    share = cpu / own["wall"]
    print(f"  idle, {slots} slots, {own['wall']:.1f} s: CPU {cpu:.3f} s (user {own['user']:.3f}, "
          f"system {own['system']:.3f}) = {100 * share:.3f} % of a core (target <= "
          f"{100 * IDLE_CPU_TARGET:.0f} %: {'met' if share <= IDLE_CPU_TARGET else 'NOT met'})")
    sys.stdout.flush()
    return share <= IDLE_CPU_TARGET


def start(paths, work, rng):
    nobody = Board(paths["emulator"], ["--silent"])
    board = Board(paths["emulator"], ["--pace", "--latency", "2", "--trace"])
    link = Path(f"/dev/shm/korvo-station-bench-{os.getpid()}")
    moved = link.with_name(link.name + ".next")
    try:
        for path in (link, moved):
            if path.is_symlink():
                path.unlink()
        os.symlink(nobody.port, link)
        measured = work / "start.json"
        launcher = station(paths, [link], measured, ["--limit", "1"])
        time.sleep(3 + rng.random() * 2)
        os.symlink(board.port, moved)
        answering = time.monotonic()
        os.replace(moved, link)
        deadline = time.monotonic() + TIMEOUT_S
        while board.first("begin", "W") is None and time.monotonic() < deadline:
            time.sleep(0.01)
        began = board.first("begin", "W")
        out, err = launcher.communicate(timeout=TIMEOUT_S)
    finally:
        board.stop()
        nobody.stop()
        for path in (link, moved):
            if path.is_symlink():
                path.unlink()
    if began is None:
        raise BenchError(f"the board's write never began: {err.strip()}")
    results = [json.loads(line) for line in out.splitlines() if line.strip()]
    if not results or results[-1].get("done") != 1:
        raise BenchError(f"the station did not end with the board done: {err.strip()}")
    return began - answering


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release",
                        help="the build folder (default build/release)")
    parser.add_argument("--slots", type=int, default=16, help="idle slots (default 16)")
    parser.add_argument("--seconds", type=float, default=30,
                        help="how long the idle station runs (default 30)")
    parser.add_argument("--starts", type=int, default=5,
                        help="boards started (default 5; 0: only the idle station)")
    parser.add_argument("--seed", type=int, default=1, help="for the moments the boards answer")
    parser.add_argument("--quick", action="store_true",
                        help="only see that it works: 2 slots for 3 s, one start")
    parser.add_argument("--max-load", type=float, default=0.5,
                        help="before each measure, wait up to a minute for the 1-minute load "
                             "average to fall to this (default 0.5)")
    args = parser.parse_args()
    if args.quick:
        args.slots, args.seconds, args.starts = 2, 3, 1
    paths = built_programs(args.build, ["emulator", "fake_adapter", "cli"])
    rng = random.Random(args.seed)
    ok = True
    with tempfile.TemporaryDirectory(prefix="korvo-station-bench-") as folder:
        work = Path(folder)
        if not args.quick:
            print(f"  load average before: {quiet_enough(args.max_load):.2f}")
        ok &= idle(paths, work, args.slots, args.seconds)
        delays = []
        for _ in range(args.starts):
            if not args.quick:
                quiet_enough(args.max_load)
            delays.append(start(paths, work, rng))
        if delays:
            print(f"  start, {len(delays)} boards: from answering to the first \"WF\" "
                  f"{min(delays):.3f} to {max(delays):.3f} s, median "
                  f"{statistics.median(delays):.3f} s (target <= {START_TARGET_S} s: "
                  f"{'met' if max(delays) <= START_TARGET_S else 'NOT met'})")
            ok &= max(delays) <= START_TARGET_S
    print(f"cores (nproc): {os.cpu_count()}")
    return 0 if ok else 1


if __name__ == "__main__":
    run_main("station_bench", main)
