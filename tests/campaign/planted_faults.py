#!/usr/bin/env python3
"""Plants known faults into a copy of the repository, one at a time, builds the fault campaign on
each through CMake (the project's own fault_campaign target) and checks that the campaign fails on
it: the proof that the campaign catches what it exists to catch.

Usage: planted_faults.py SOURCE_ROOT WORK_DIR [--only NAME]

The compiler is CXX's (c++ by default); CMAKE_CXX_COMPILER_LAUNCHER (ccache, say) is used if set.
"""
import argparse
import os
import shutil
import subprocess
import sys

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


def copy_repository(root, copy):
    """The repository's files (as git lists them, untracked ones included; without git, all but
    the build folders) copied to `copy`."""
    shutil.rmtree(copy, ignore_errors=True)
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True)
    if listed.returncode != 0:
        shutil.copytree(root, copy, ignore=shutil.ignore_patterns(".git", "build*"))
        return
    for name in listed.stdout.decode().split("\0"):
        source = os.path.join(root, name)
        if name and os.path.isfile(source):  # a file deleted but not yet committed is skipped
            os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
            shutil.copy2(source, os.path.join(copy, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("work")
    parser.add_argument("--only")
    args = parser.parse_args()

    # The repository as it stands, configured and built once; each planted fault then rebuilds
    # only what its file touches.
    source_root = os.path.join(args.work, "source")
    build = os.path.join(args.work, "build")
    copy_repository(os.path.abspath(args.root), source_root)
    shutil.rmtree(build, ignore_errors=True)
    configure = ["cmake", "-S", source_root, "-B", build, "-DCMAKE_BUILD_TYPE=",
                 "-DCMAKE_CXX_FLAGS=-O1", "-DCMAKE_CXX_COMPILER=" + os.environ.get("CXX", "c++")]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    run(configure, stdout=subprocess.DEVNULL)
    program = os.path.join(build, "tests", "campaign", "fault_campaign")

    def build_campaign():
        run(["cmake", "--build", build, "--target", "fault_campaign", "-j", "2"],
            stdout=subprocess.DEVNULL)

    build_campaign()

    missed = []
    for name, (source, before, after, mode, scenarios) in FAULTS.items():
        if args.only and args.only != name:
            continue
        path = os.path.join(source_root, source)
        with open(path) as f:
            text = f.read()
        if text.count(before) != 1:
            print(f"{name}: the code it plants into has changed; update this script")
            missed.append(name)
            continue
        try:
            with open(path, "w") as f:
                f.write(text.replace(before, after))
            build_campaign()
        finally:
            with open(path, "w") as f:
                f.write(text)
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
