#!/usr/bin/env python3
"""A plain client of the Korvo update loader, for comparing the updater's speed with: blocking
select and read on the port, no window. Identifies the board, then writes and reads back blocks
1 to N-1 and then block 0, exactly as the updater does on the wire, and prints its timing. With
--read-back it writes nothing: it reads blocks 0 to N-1 back, as korvo-flash's backup and
verify do."""

import argparse
import json
import os
import select
import sys
import termios
import time
import tty

BLOCK_BYTES = 2048
HEADER_BYTES = 8
BLOCK_WORDS = BLOCK_BYTES // 4
ADDRESS_UNITS_PER_BLOCK = BLOCK_BYTES // 2
READ_TIMEOUT_S = 0.250
IDENTIFY_ANSWER_BYTES = 4
ACK = b"OK"


class LinkError(Exception):
    pass


def receive(fd, count):
    """Bytes until `count` have come; a wait of the read time-out with none ends it short."""
    got = bytearray()
    while len(got) < count:
        ready, _, _ = select.select([fd], [], [], READ_TIMEOUT_S)
        if not ready:
            raise LinkError(f"timed out with {len(got)} of {count} bytes")
        got += os.read(fd, count - len(got))
    return bytes(got)


def send(fd, data):
    """Writes all of `data` and takes back its echo."""
    view = memoryview(data)
    while view:
        select.select([], [fd], [])
        view = view[os.write(fd, view):]
    receive(fd, len(data))


def addressed(command, address):
    return command + bytes([(address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF])


def flash_block(fd, image, block):
    data = image[HEADER_BYTES + BLOCK_BYTES * block:HEADER_BYTES + BLOCK_BYTES * (block + 1)]
    address = ADDRESS_UNITS_PER_BLOCK * block
    termios.tcflush(fd, termios.TCIOFLUSH)
    send(fd, addressed(b"WF", address))
    send(fd, data)
    if receive(fd, len(ACK)) != ACK:
        raise LinkError(f"block {block}: no acknowledgement")
    termios.tcflush(fd, termios.TCIOFLUSH)
    send(fd, addressed(b"RF", address) + bytes([BLOCK_WORDS // 256, BLOCK_WORDS % 256]))
    if receive(fd, BLOCK_BYTES) != data:
        raise LinkError(f"block {block}: read back differently")


def read_block(fd, block):
    termios.tcflush(fd, termios.TCIOFLUSH)
    send(fd, addressed(b"RF", ADDRESS_UNITS_PER_BLOCK * block) +
         bytes([BLOCK_WORDS // 256, BLOCK_WORDS % 256]))
    return receive(fd, BLOCK_BYTES)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("port")
    parser.add_argument("image", help="the plain 131,080-byte image")
    parser.add_argument("--blocks", type=int, default=63, help="blocks to flash (default 63)")
    parser.add_argument("--read-back", action="store_true",
                        help="read blocks 0 to N-1 back instead of flashing")
    args = parser.parse_args()
    with open(args.image, "rb") as f:
        image = f.read()

    fd = os.open(args.port, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd)
        send(fd, b"GI")
        if receive(fd, IDENTIFY_ANSWER_BYTES)[:2] != b"JD":
            raise LinkError("not an update loader")
        start_wall = time.monotonic()
        start_cpu = os.times()
        if args.read_back:
            for block in range(args.blocks):
                read_block(fd, block)
        else:
            for block in list(range(1, args.blocks)) + [0]:
                flash_block(fd, image, block)
        end_wall = time.monotonic()
        end_cpu = os.times()
    except LinkError as error:
        print(f"reference client: {error}", file=sys.stderr)
        return 1
    finally:
        os.close(fd)
    cpu = (end_cpu.user + end_cpu.system) - (start_cpu.user + start_cpu.system)
    print(json.dumps({"wall": end_wall - start_wall, "cpu": cpu}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
