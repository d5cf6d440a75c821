#!/usr/bin/python3
"""Sequential playback through the Python reader beside the C++ client, on the same file in the
same run: frames per second each host receives (decode-ahead with 8 buffers, every frame copied
out of the shared memory), and their ratio against the target of 0.9, met yes or NO.

The C++ figure is `vorelav bench`'s sequential playback; the rounds of the two hosts alternate so
that a change of the machine's load hits both. The file is the playback benchmark's 1080p sample
(made once by build/bin/Playback_bench or this script) unless --file names another.

Usage: /usr/bin/python3 bench/PythonReader_bench.py [--file PATH] [--frames N] [--rounds N] [--bin DIR]
"""

from __future__ import annotations

import argparse
import itertools
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))

import vorelav  # noqa: E402

TARGET = 0.9


def sample_path() -> Path:
    """The playback benchmark's sample (bench/BenchSample.h), made when missing."""
    cache = os.environ.get("VOREL_BENCH_CACHE") or os.path.join(os.environ.get("TMPDIR", "/tmp"), "vorel-bench-cache")
    path = Path(cache) / "h264-1920x1080-10s.mp4"
    if not path.exists():
        print("making the sample with build/bin/Playback_bench ...", file=sys.stderr)
        subprocess.run([str(ROOT / "build" / "bin" / "Playback_bench"), "--fetches", "100"], check=True,
                       stdout=subprocess.DEVNULL)
    return path


def cpp_fps(tool: Path, service: Path, path: Path, frames: int) -> float:
    out = subprocess.run([str(tool), "bench", str(path), "--frames", str(frames), "--samples", "1",
                          "--service", str(service)], check=True, stdout=subprocess.PIPE, text=True).stdout
    match = re.search(r"^sequential playback\s+([\d.]+)\s+fps", out, re.M)
    if not match:
        raise SystemExit(f"no sequential playback figure in vorelav bench's output:\n{out}")
    return float(match.group(1))


def python_fps(service: Path, path: Path, frames: int) -> float:
    with vorelav.VideoReader(path, service=service) as reader:
        count = min(frames, len(reader))
        start = time.perf_counter()
        # The first `count` frames in order, each an array of its own, decoded ahead; the
        # iterator's end (StopDecodeAhead) is inside the time, as in the C++ measure.
        frames = itertools.islice(iter(reader), count)
        for _ in frames:
            pass
        del frames
        return count / (time.perf_counter() - start)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--file", type=Path)
    parser.add_argument("--frames", type=int, default=250)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--bin", type=Path, default=ROOT / "build" / "bin")
    args = parser.parse_args()
    path = args.file or sample_path()
    service, tool = args.bin / "VorelAvSvc", args.bin / "vorelav"

    cpp, python = [], []
    load_before = os.getloadavg()[0]
    for _ in range(args.rounds):
        cpp.append(cpp_fps(tool, service, path, args.frames))
        python.append(python_fps(service, path, args.frames))
    load_after = os.getloadavg()[0]

    c, py = statistics.median(cpp), statistics.median(python)
    ratio = py / c if c else 0.0
    print(f"{path}: {args.frames} frames in order, median of {args.rounds} alternating rounds; "
          f"load average {load_before:.2f} before, {load_after:.2f} after\n")
    print(f"{'host':<28}{'fps':>8}   rounds")
    print("-" * 60)
    print(f"{'C++ client (vorelav bench)':<28}{c:>8.1f}   " + " ".join(f"{v:.1f}" for v in cpp))
    print(f"{'Python reader':<28}{py:>8.1f}   " + " ".join(f"{v:.1f}" for v in python))
    print(f"{'ratio Python / C++':<28}{ratio:>8.2f}   target >= {TARGET}, met {'yes' if ratio >= TARGET else 'NO'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
