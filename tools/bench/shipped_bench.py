#!/usr/bin/env python3
"""Speed of the updater as shipped beside a plain client.

Each run flashes two board emulators, each on a pseudo-terminal of its own paced at 125,000
bit/s 8N1 with a 2 ms adapter latency timer, at the same time (so that whatever else the machine
runs weighs on both alike; --apart flashes one after the other): one with reference_client.py
(blocking select and read, no window), one with korvo-updater itself, in its Qt window under
Xvfb, over its Linux backend on a fake FTDI adapter (korvo-fake-adapter, umockdev), driven by
mouse clicks on the window (xdotool). No accessibility bridge runs: no session bus, NO_AT_BRIDGE=1,
QT_ACCESSIBILITY=0, and the run fails if an at-spi process appears.

Both flashes are timed alike, from the emulator's trace: from the first byte of the first "WF"
reaching the board to the last byte of the last "RF" answer leaving it. The updater's CPU time
(utime + stime from /proc) is sampled at the click on "Flash Device" and when that last answer
byte has gone; the reference client measures its own. Each flash is checked against the image.
"""

import argparse
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WINDOW_TITLE = "^Korvo Firmware Updater"
# Button centres in the window, from their places in twips (15 to a pixel) in window_layout.h.
FIND_DEVICE_XY = (168, 232)  # left 1613, top 3240, width 1815, height 495
FLASH_DEVICE_XY = (100, 232)  # left 773, top 3240, width 1455, height 495
BLOCKS = 63
BLOCK_BYTES = 2048
HEADER_BYTES = 8
# Byte times per block on the wire: "WF", 3 address bytes and the data echoed, "OK"; "RF", 3
# address bytes and 2 length bytes echoed, the block; and for each command its first byte's own
# way to the board before its echo can start.
BYTES_PER_BLOCK = (5 + BLOCK_BYTES + 2) + (7 + BLOCK_BYTES) + 2
BYTE_TIME_S = 10 / 125_000
STEP_TIMEOUT_S = 20
# After a click on "Flash Device", the board hears from the updater within this time; until the
# device check has shown the button, a click there lands on the window's bare background.
FLASH_CLICK_ANSWER_S = 1
QUIET_S = 1.5  # no word on the line for this long: the updater has finished
FLASH_TIMEOUT_S = 120
CLOCK_TICK_S = 1 / os.sysconf("SC_CLK_TCK")


class BenchError(Exception):
    pass


# The programs a benchmark runs, by name, as the build folder holds them.
BUILT_PROGRAMS = {"emulator": "tools/board-emulator/korvo-board-emulator",
                  "fake_adapter": "tools/fake-adapter/korvo-fake-adapter",
                  "cli": "src/app/cli/korvo-flash",
                  "updater": "src/app/qt/korvo-updater",
                  "image_tool": "tools/korvo-image/korvo-image"}


def built_programs(build, names):
    """The paths of the programs `names` in the build folder `build`; each must exist."""
    paths = {name: Path(build) / BUILT_PROGRAMS[name] for name in names}
    for path in paths.values():
        if not path.exists():
            raise BenchError(f"{path} is missing: build the project first")
    return paths


def unscrambled_image(image_tool, work):
    """The carried firmware image as the board must end up holding it, unscrambled in `work`."""
    subprocess.run([image_tool, "unscramble", ROOT / "resources/firmware.scrambled",
                    work / "image.bin"], check=True, capture_output=True)
    return (work / "image.bin").read_bytes()


def run_main(name, main):
    """Runs a benchmark's main and exits with its code; a BenchError ends it with its message."""
    try:
        sys.exit(main())
    except BenchError as error:
        print(f"{name}: {error}", file=sys.stderr)
        sys.exit(1)


def cpu_seconds(pid):
    """utime + stime of a process, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * CLOCK_TICK_S


def at_spi_processes():
    found = set()
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if (entry / "comm").read_text().startswith("at-spi"):
                    found.add(int(entry.name))
            except OSError:
                pass
    return found


class Emulator:
    """korvo-board-emulator with its trace read on a thread: (time, event, command letter)."""

    def __init__(self, program, flash_out):
        self.process = subprocess.Popen(
            [program, "--pace", "--latency", "2", "--trace", "--exit-on-close",
             "--flash-out", str(flash_out)],
            stdout=subprocess.PIPE, text=True)
        self.port = self.process.stdout.readline().strip()
        if not self.port.startswith("/dev/"):
            raise BenchError("the board emulator gave no port")
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            stamp, event, command = line.split()
            self.events.put((float(stamp), event, command))

    def wait_for(self, event, command, count=1, timeout=STEP_TIMEOUT_S):
        """Waits for the count-th such event; returns its time and every event until then."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            try:
                item = self.events.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise BenchError(f"no '{event} {command}' from the board within {timeout} s")
            seen.append(item)
            if item[1:] == (event, command):
                count -= 1
                if count == 0:
                    return item[0], seen

    def next_event(self, timeout):
        """The next event, or None when none comes within `timeout` seconds."""
        try:
            return self.events.get(timeout=timeout)
        except queue.Empty:
            return None

    def finish(self):
        try:
            return self.process.wait(timeout=STEP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            return self.process.wait()


def flash_time(events):
    """First byte of the first "WF" in to the last byte of the last "RF" answer out."""
    begin = next(t for t, event, command in events if (event, command) == ("begin", "W"))
    end = [t for t, event, command in events if (event, command) == ("answered", "R")][-1]
    return end - begin


def turnarounds(events):
    """Median, 90th percentile and longest times from an answer's last byte out to the next
    command's first byte in: after "OK" to "RF", and after a read-back to the next "WF" (the
    host's compare, progress, purge)."""
    gaps = {"W": [], "R": []}
    last = None
    for stamp, event, command in events:
        if event == "answered":
            last = (stamp, command)
        elif event == "begin" and last is not None and last[1] in gaps:
            gaps[last[1]].append(stamp - last[0])
            last = None
    return {answered: (sorted(times)[len(times) // 2], sorted(times)[len(times) * 9 // 10],
                       max(times)) if times else (0.0, 0.0, 0.0)
            for answered, times in gaps.items()}


def check_flash(flash_file, image, blocks):
    flash = Path(flash_file).read_bytes()
    # Blocks 0 to blocks - 1 were written, at the flash's start.
    if flash[:BLOCK_BYTES * blocks] != image[HEADER_BYTES:HEADER_BYTES + BLOCK_BYTES * blocks]:
        raise BenchError(f"{flash_file}: the board does not hold the image")


def xdotool(display, *args):
    try:
        result = subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                                capture_output=True, text=True, timeout=STEP_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise BenchError(f"xdotool {' '.join(args)}: no answer within {STEP_TIMEOUT_S} s")
    if result.returncode != 0:
        raise BenchError(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout


class ReferenceRun:
    """reference_client.py on an emulator of its own."""

    def __init__(self, paths, work, blocks):
        self.work = work
        self.blocks = blocks
        self.emulator = Emulator(paths["emulator"], work / "reference-flash.bin")
        self.paths = paths
        self.client = None

    def start(self):
        self.client = subprocess.Popen(
            [sys.executable, str(ROOT / "tools/bench/reference_client.py"), self.emulator.port,
             str(self.work / "image.bin"), "--blocks", str(self.blocks)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def finish(self, image):
        out, err = self.client.communicate(timeout=FLASH_TIMEOUT_S)
        if self.client.returncode != 0:
            raise BenchError(f"reference client failed: {err.strip()}")
        own = json.loads(out)
        _, events = self.emulator.wait_for("answered", "R", self.blocks)
        self.emulator.finish()
        check_flash(self.work / "reference-flash.bin", image, self.blocks)
        return {"wall": flash_time(events), "cpu": own["cpu"] / own["wall"],
                "turnarounds": turnarounds(events)}


class UpdaterRun:
    """korvo-updater in its window on a fake adapter leading to an emulator of its own."""

    def __init__(self, paths, work, display):
        self.work = work
        self.display = display
        self.emulator = Emulator(paths["emulator"], work / "updater-flash.bin")
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        env = {key: value for key, value in os.environ.items()
               if key not in ("DBUS_SESSION_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                              "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1",
                   QT_ACCESSIBILITY="0", XDG_RUNTIME_DIR=str(runtime),
                   ASAN_OPTIONS="verify_asan_link_order=0")
        self.launcher = subprocess.Popen(
            [paths["fake_adapter"], self.emulator.port, "--", paths["updater"]],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = None
        self.pid = None

    def click(self, xy):
        xdotool(self.display, "mousemove", "--window", self.window, *map(str, xy), "click", "1")

    def make_ready(self):
        """From start-up through "Find Device" to the ready state."""
        self.emulator.wait_for("answered", "G")  # start-up's identify
        self.window = xdotool(self.display, "search", "--sync", "--onlyvisible", "--name",
                              WINDOW_TITLE).split()[0]
        self.pid = updater_pid(self.launcher.pid)
        self.click(FIND_DEVICE_XY)
        self.emulator.wait_for("answered", "G")  # the device check's identify

    def flash(self):
        # The check goes on to load the image and show "Flash Device": the click is repeated
        # until the board hears the flash begin, and timed from the click that began it.
        deadline = time.monotonic() + STEP_TIMEOUT_S
        while True:
            cpu_start, wall_start = cpu_seconds(self.pid), time.monotonic()
            self.click(FLASH_DEVICE_XY)
            first = self.emulator.next_event(FLASH_CLICK_ANSWER_S)
            if first is not None:
                break
            if time.monotonic() > deadline:
                raise BenchError(f"a click on \"Flash Device\" began no flash within "
                                 f"{STEP_TIMEOUT_S} s")
        _, events = self.emulator.wait_for("answered", "R", BLOCKS, FLASH_TIMEOUT_S)
        events = [first] + events
        cpu_end, wall_end = cpu_seconds(self.pid), time.monotonic()
        # A read-back asked again (one that ran late on a loaded machine) adds an answer, so the
        # last one counted may come before the boot block's write: the flash is over only once
        # the board hears nothing more.
        while self.emulator.next_event(QUIET_S) is not None:
            pass
        return {"wall": flash_time(events),
                "cpu": (cpu_end - cpu_start) / (wall_end - wall_start),
                "click_to_end": wall_end - wall_start, "turnarounds": turnarounds(events)}

    def close(self):
        self.launcher.send_signal(signal.SIGTERM)  # passed on to the updater
        try:
            self.launcher.wait(timeout=STEP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.launcher.kill()
        self.emulator.finish()


def run_once(paths, work, image, display, reference_blocks, apart):
    """Both flashes, at the same time unless `apart`: then the machine's other load weighs on
    both alike."""
    updater_run = UpdaterRun(paths, work, display)
    reference_run = None
    try:
        updater_run.make_ready()
        if apart:
            reference_run = ReferenceRun(paths, work, reference_blocks)
            reference_run.start()
            reference = reference_run.finish(image)
            updater = updater_run.flash()
        else:
            reference_run = ReferenceRun(paths, work, reference_blocks)
            reference_run.start()
            updater = updater_run.flash()
            reference = reference_run.finish(image)
    finally:
        updater_run.close()
        if reference_run is not None and reference_run.client is not None:
            if reference_run.client.poll() is None:
                reference_run.client.kill()
            reference_run.emulator.finish()
    check_flash(work / "updater-flash.bin", image, BLOCKS)
    return reference, updater


def updater_pid(launcher_pid):
    children = Path(f"/proc/{launcher_pid}/task/{launcher_pid}/children").read_text().split()
    if not children:
        raise BenchError("korvo-fake-adapter runs no updater")
    return int(children[0])


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        raise BenchError("Xvfb did not start")
    return xvfb, ":" + number


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build/release"),
                        help="the build folder (default build/release)")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--updater", help="the updater program to measure (default the build "
                                          "folder's), e.g. an older build to compare with")
    parser.add_argument("--quick", action="store_true",
                        help="only see that it works: the reference client flashes 3 blocks "
                             "(the updater always flashes all 63); no ratios")
    parser.add_argument("--apart", action="store_true",
                        help="flash with the reference client first, then with the updater, "
                             "instead of both at the same time")
    args = parser.parse_args()
    paths = built_programs(args.build, ["emulator", "fake_adapter", "image_tool"] +
                           ([] if args.updater else ["updater"]))
    if args.updater:
        paths["updater"] = Path(args.updater)
        if not paths["updater"].exists():
            raise BenchError(f"{args.updater} is missing")
    for program in ("Xvfb", "xdotool"):
        if shutil.which(program) is None:
            raise BenchError(f"{program} is missing: run tools/install-deps.sh")
    reference_blocks = 3 if args.quick else BLOCKS

    a11y_before = at_spi_processes()
    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="korvo-bench-") as folder:
            work = Path(folder)
            image = unscrambled_image(paths["image_tool"], work)
            for run in range(1, args.runs + 1):
                reference, updater = run_once(paths, work, image, display, reference_blocks,
                                              args.apart)
                report(run, reference, updater, reference_blocks)
    finally:
        xvfb.terminate()
        xvfb.wait()
    if at_spi_processes() - a11y_before:
        raise BenchError("an at-spi process started during the runs")
    print(f"cores (nproc): {os.cpu_count()}")
    return 0


def report(run, reference, updater, reference_blocks):
    floor = BLOCKS * BYTES_PER_BLOCK * BYTE_TIME_S
    print(f"run {run}:")
    print(f"  wire floor ({BLOCKS} blocks x {BYTES_PER_BLOCK} byte times of "
          f"{BYTE_TIME_S * 1e6:.0f} us): {floor:.3f} s")
    print(f"  reference client: {reference['wall']:.3f} s for {reference_blocks} blocks, "
          f"CPU {100 * reference['cpu']:.1f} %")
    print(f"  korvo-updater:    {updater['wall']:.3f} s, CPU {100 * updater['cpu']:.1f} % "
          f"(click to last byte {updater['click_to_end']:.3f} s)")
    for name, result in (("reference client", reference), ("korvo-updater", updater)):
        gaps = result["turnarounds"]
        print(f"  {name} turnarounds (median / 90 % / longest): OK to RF "
              f"{' / '.join(f'{t * 1e3:.2f}' for t in gaps['W'])} ms, read-back to next WF "
              f"{' / '.join(f'{t * 1e3:.2f}' for t in gaps['R'])} ms")
    if reference_blocks == BLOCKS:
        print(f"  updater / reference: {updater['wall'] / reference['wall']:.4f}")
        print(f"  updater / floor: {updater['wall'] / floor:.4f}, "
              f"reference / floor: {reference['wall'] / floor:.4f}")
    sys.stdout.flush()


if __name__ == "__main__":
    run_main("shipped_bench", main)
