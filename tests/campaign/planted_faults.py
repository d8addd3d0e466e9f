#!/usr/bin/env python3
"""Plants known faults into copies of the updater's sources, one at a time, builds the fault
campaign on each and checks that the campaign fails on it: the proof that the campaign catches
what it exists to catch.

Usage: planted_faults.py SOURCE_ROOT WORK_DIR [--only NAME]
"""
import argparse
import os
import shutil
import subprocess
import sys

SOURCES = [
    "src/app/updater_controller.cpp", "src/update/device_check.cpp", "src/update/flash_sequence.cpp",
    "src/protocol/loader_protocol.cpp", "src/protocol/loader_tracker.cpp",
    "src/link/serial_link.cpp", "src/board/loader_model.cpp", "src/board/emulated_board.cpp",
    "src/image/firmware_image.cpp", "tests/support/fake_window.cpp",
    "tests/campaign/update_scenario.cpp", "tests/campaign/fault_campaign.cpp",
]

# name: (file, text as it stands, text with the fault, campaign mode, scenarios to try)
FAULTS = {
    "read-back compares 2,047 bytes": (
        "src/protocol/loader_protocol.cpp",
        "std::memcmp(m_state.ReadBackBuffer.data(), m_state.BlockBuffer.data(), wanted)",
        "std::memcmp(m_state.ReadBackBuffer.data(), m_state.BlockBuffer.data(), wanted - 1)",
        "mixed", 20000),
    "the budget is not reset for each block": (
        "src/update/flash_sequence.cpp",
        "    m_state.RetriesLeft = kAttemptsPerBlock;\n",
        "    if (m_state.RetriesLeft <= 0) {\n        m_state.RetriesLeft = kAttemptsPerBlock;\n    }\n",
        "mixed", 20000),
    "the boot block goes first": (
        "src/update/flash_sequence.cpp",
        "        SelectBlock(block);\n        window.SetProgressValue(block - 1);\n",
        "        SelectBlock(block - 1);\n        window.SetProgressValue(block - 1);\n",
        "mixed", 100),
    "the echo count is one short": (
        "src/link/serial_link.cpp",
        "m_state.RxCount = m_state.TxCount;",
        "m_state.RxCount = m_state.TxCount - 1;",
        "single", 100),
    "a write after a failure box": (
        "src/update/flash_sequence.cpp",
        "            Report(outcome, false);\n            return;\n        }\n    }\n\n    window.SetProgressValue",
        "            Report(outcome, false);\n        }\n    }\n\n    window.SetProgressValue",
        "mixed", 20000),
    "the echo is not compared": (
        "src/link/serial_link.cpp",
        "    return m_received == n &&",
        "    return true || m_received == n ||",
        "single", 20000),
}


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("work")
    parser.add_argument("--only")
    args = parser.parse_args()
    cxx = os.environ.get("CXX", "c++")
    flags = ["-std=c++20", "-O1", "-pthread", "-w"]

    # The sources as they stand, compiled once; each planted fault recompiles its own file.
    base = os.path.join(args.work, "base")
    shutil.rmtree(base, ignore_errors=True)
    for folder in ("src", "tests/support", "tests/campaign"):
        shutil.copytree(os.path.join(args.root, folder), os.path.join(base, folder))
    includes = ["-I" + os.path.join(base, d) for d in ("src", "tests/support", "tests/campaign")]
    objects = {}
    for source in SOURCES:
        obj = os.path.join(base, source.replace("/", "_") + ".o")
        run([cxx, *flags, *includes, "-c", os.path.join(base, source), "-o", obj])
        objects[source] = obj

    missed = []
    for name, (source, before, after, mode, scenarios) in FAULTS.items():
        if args.only and args.only != name:
            continue
        path = os.path.join(base, source)
        with open(path) as f:
            text = f.read()
        if text.count(before) != 1:
            print(f"{name}: the code it plants into has changed; update this script")
            missed.append(name)
            continue
        planted = os.path.join(args.work, "planted.cpp")
        with open(planted, "w") as f:
            f.write(text.replace(before, after))
        obj = os.path.join(args.work, "planted.o")
        program = os.path.join(args.work, "fault_campaign")
        run([cxx, *flags, *includes, "-I" + os.path.dirname(path), "-c", planted, "-o", obj])
        others = [o for s, o in objects.items() if s != source]
        run([cxx, "-pthread", *others, obj, "-o", program])
        result = subprocess.run(
            [program, "--mode", mode, "--scenarios", str(scenarios), "--seed", "1", "--jobs", "2",
             "--until-failure"], capture_output=True, text=True)
        summary = [l for l in result.stdout.splitlines() if l.startswith("scenarios run")]
        summary += result.stderr.splitlines()[:1]
        caught = result.returncode != 0
        print(f"{name}: {'caught' if caught else 'NOT CAUGHT'} ({summary[-1] if summary else '?'})")
        if caught:
            first = [l for l in result.stdout.splitlines() if l.startswith("  ")][:1]
            if first:
                print("   " + first[0].strip())
        else:
            missed.append(name)
    print(f"{len(FAULTS) - len(missed) if not args.only else 1 - len(missed)} passed, "
          f"{len(missed)} failed")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
