#!/usr/bin/env python3
"""Times python3's plistlib on the document that report_bench parses.

    bench/plistlib_floor.py <build>/bench/report_bench

plistlib is the property-list reader a user would otherwise reach for; the figure
printed here is the floor report_bench's BM_ParseProfilerOutput is measured against.
"""
import os
import plistlib
import subprocess
import sys
import tempfile
import time


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "profiler.xml")
        subprocess.run([sys.argv[1], "--write-document", path], check=True)
        with open(path, "rb") as f:
            data = f.read()
    # Best of several rounds, like a benchmark's minimum: the machine is shared.
    best = float("inf")
    for _ in range(7):
        start = time.perf_counter()
        plistlib.loads(data)
        best = min(best, time.perf_counter() - start)
    megabytes = len(data) / (1024 * 1024)
    print(f"plistlib.loads: {len(data)} bytes in {best * 1000:.1f} ms = {megabytes / best:.1f} MiB/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
