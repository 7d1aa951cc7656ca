#!/usr/bin/env python3
"""Writes the profiler outputs that used to blow up the parser into a folder.

    fuzz/make_profiler_bombs.py FOLDER

shared_references.bplist  400 bytes: arrays that each refer to the next one 14 times
nested_arrays.xml         2 000 000 nested <array> elements, 30 MB
true_values.xml           60 MiB of <true/> in one array

The folder serves as part of profiler_fuzz's corpus (run it with -max_len=67108864 so
that the big ones are read whole) and as input to bench/report_bombs/run.
"""
import os
import struct
import sys

HEADER = b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n'


def shared_references() -> bytes:
    depth, references = 21, 14
    out = bytearray(b"bplist00")
    offsets = []
    for i in range(depth + 1):
        offsets.append(len(out))
        if i == depth:
            out.append(0x09)  # true
        else:
            out.append(0xA0 | references)
            out += bytes([i + 1]) * references
    table = len(out)
    for offset in offsets:
        out += struct.pack(">H", offset)
    out += bytes(6) + bytes([2, 1]) + struct.pack(">QQQ", depth + 1, 0, table)
    return bytes(out)


def nested_arrays(count: int = 2_000_000) -> bytes:
    return HEADER + b"<array>" * count + b"</array>" * count + b"\n</plist>\n"


def true_values(size: int = 60 << 20) -> bytes:
    start = HEADER + b"<array>"
    return start + b"<true/>" * ((size - len(start)) // 7 + 1) + b"</array>\n</plist>\n"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, make in (("shared_references.bplist", shared_references),
                       ("nested_arrays.xml", nested_arrays), ("true_values.xml", true_values)):
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main())
