#!/usr/bin/env python3
"""Speed of korvo-flash's backup and verify beside a plain client.

Each run reads blocks 0 to 62 of two board emulators at the same time, each on a pseudo-terminal
of its own paced at 125,000 bit/s 8N1 with a 2 ms adapter latency timer: one with
reference_client.py --read-back (blocking select and read), one with korvo-flash as shipped,
over its Linux backend on a fake FTDI adapter (korvo-fake-adapter, umockdev). korvo-flash runs
`backup FILE`, then `verify --image` with an image equal to the emulator's erased flash, so
that both read each block once.

Both are timed alike, from the emulator's trace: from the first byte of the first "RF" reaching
the board to the last byte of the last "RF" answer leaving it. The wire floor is 63 reads of
7 echoed command bytes and 2,048 answer bytes at 80 us a byte. korvo-flash's CPU time is its
whole run's (start-up, device check and read-back, from wait4) over that read-back time, so it
errs high; the reference client measures its own over its reads.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from shipped_bench import BenchError, Emulator, built_programs, run_main  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
BLOCKS = 63
BLOCK_BYTES = 2048
BYTES_PER_READ = 7 + BLOCK_BYTES
BYTE_TIME_S = 10 / 125_000
TIMEOUT_S = 120


def read_time(events):
    """First byte of the first "RF" in to the last byte of the last "RF" answer out."""
    begin = next(t for t, event, command in events if (event, command) == ("begin", "R"))
    end = [t for t, event, command in events if (event, command) == ("answered", "R")][-1]
    return end - begin


def run_once(paths, work, command):
    cli_board = Emulator(paths["emulator"], work / "cli-flash.bin")
    reference_board = Emulator(paths["emulator"], work / "reference-flash.bin")
    backup = work / "backup.bin"
    if backup.exists():
        backup.unlink()
    arguments = {"backup": ["backup", str(backup)],
                 "verify": ["verify", "--image", str(work / "erased.bin")]}[command]
    launcher = subprocess.Popen([paths["fake_adapter"], cli_board.port, "--", paths["cli"]] +
                                arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    reference = subprocess.Popen(
        [sys.executable, str(ROOT / "tools/bench/reference_client.py"), reference_board.port,
         str(work / "erased.bin"), "--read-back"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + TIMEOUT_S
        while True:
            pid, status, usage = os.wait4(launcher.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() > deadline:
                launcher.kill()
                raise BenchError(f"korvo-flash {command} did not end within {TIMEOUT_S} s")
            time.sleep(0.05)
        launcher.returncode = os.waitstatus_to_exitcode(status)
        if launcher.returncode != 0:
            raise BenchError(f"korvo-flash {command} ended with {launcher.returncode}: "
                             f"{launcher.stderr.read().decode().strip()}")
        out, err = reference.communicate(timeout=TIMEOUT_S)
        if reference.returncode != 0:
            raise BenchError(f"reference client failed: {err.strip()}")
        _, cli_events = cli_board.wait_for("answered", "R", BLOCKS)
        _, reference_events = reference_board.wait_for("answered", "R", BLOCKS)
    finally:
        for process in (launcher, reference):
            if process.poll() is None:
                process.kill()
        cli_board.finish()
        reference_board.finish()
    cli_wall = read_time(cli_events)
    own = json.loads(out)
    return {"cli": cli_wall, "cli_cpu": (usage.ru_utime + usage.ru_stime) / cli_wall,
            "reference": read_time(reference_events), "reference_cpu": own["cpu"] / own["wall"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build/release"),
                        help="the build folder (default build/release)")
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    paths = built_programs(args.build, ["emulator", "fake_adapter", "cli"])
    floor = BLOCKS * BYTES_PER_READ * BYTE_TIME_S
    print(f"wire floor ({BLOCKS} reads x {BYTES_PER_READ} byte times of "
          f"{BYTE_TIME_S * 1e6:.0f} us): {floor:.3f} s")
    with tempfile.TemporaryDirectory(prefix="korvo-read-bench-") as folder:
        work = Path(folder)
        # A plain image of version 1.7 whose blocks are the emulator's erased flash.
        (work / "erased.bin").write_bytes(b"FW\x00\x17\x00\x00\x00\x00" +
                                          b"\xff" * (64 * BLOCK_BYTES))
        for run in range(1, args.runs + 1):
            for command in ("backup", "verify"):
                result = run_once(paths, work, command)
                print(f"run {run}, {command}: korvo-flash {result['cli']:.3f} s "
                      f"({result['cli'] / floor:.4f} x floor, CPU "
                      f"{100 * result['cli_cpu']:.1f} %), reference client "
                      f"{result['reference']:.3f} s ({result['reference'] / floor:.4f} x "
                      f"floor, CPU {100 * result['reference_cpu']:.1f} %), korvo-flash / "
                      f"reference {result['cli'] / result['reference']:.4f}")
                sys.stdout.flush()
    print(f"cores (nproc): {os.cpu_count()}")
    return 0


if __name__ == "__main__":
    run_main("read_back_bench", main)
