#!/usr/bin/env python3
"""Times python3's plistlib and the report's parser on the same document, in one run.

    bench/plistlib_floor.py <build>/bench/report_bench

plistlib is the property-list reader a user would otherwise reach for; it is the floor
report_bench's BM_ParseProfilerOutput is measured against. Both are timed here, one
after the other, each as the best of several rounds (the machine is shared), and the
ratio is printed with them.
"""
import json
import os
import plistlib
import subprocess
import sys
import tempfile
import time


def plistlib_seconds(data: bytes) -> float:
    best = float("inf")
    for _ in range(7):
        start = time.perf_counter()
        plistlib.loads(data)
        best = min(best, time.perf_counter() - start)
    return best


def parser_seconds(bench: str) -> float:
    result = subprocess.run(
        [bench, "--benchmark_filter=^BM_ParseProfilerOutput$", "--benchmark_format=json",
         "--benchmark_repetitions=7", "--benchmark_report_aggregates_only=false"],
        check=True, capture_output=True, text=True)
    runs = [b for b in json.loads(result.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    # real_time is in the benchmark's unit, milliseconds.
    return min(b["real_time"] for b in runs) / 1000


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "profiler.xml")
        subprocess.run([sys.argv[1], "--write-document", path], check=True)
        with open(path, "rb") as f:
            data = f.read()
    megabytes = len(data) / (1024 * 1024)
    floor = plistlib_seconds(data)
    ours = parser_seconds(sys.argv[1])
    print(f"load average: {os.getloadavg()[0]:.1f}")
    print(f"plistlib.loads:      {len(data)} bytes in {floor * 1000:.1f} ms = "
          f"{megabytes / floor:.1f} MiB/s")
    print(f"parseProfilerOutput: {len(data)} bytes in {ours * 1000:.1f} ms = "
          f"{megabytes / ours:.1f} MiB/s")
    print(f"parseProfilerOutput is {floor / ours:.1f}x plistlib")
    return 0


if __name__ == "__main__":
    sys.exit(main())
