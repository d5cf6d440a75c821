#!/usr/bin/python3
"""Frames of many files through vorelav.dask.read_frames on LocalClusters of 1, 2 and 4 worker
processes (one thread and one service each), beside a plain loop over VideoReader in this process,
in one run: frames per second and the ratio to one worker (target: 4 workers >= 3x one worker on a
machine of 4 cores or more).

The loop and the clusters take turns, one pass each per round (--rounds), and each ratio is taken
within its round; a pass reads every frame of every file (`read_frames(paths).map(len).sum()`, so
that the frames stay on the workers, as the loop's stay in its process). The files (--files of --seconds, 640x360 H.264 at 25 fps) are made
once in $VOREL_BENCH_CACHE (else $TMPDIR/vorel-bench-cache). The machine's load average is
printed before and after: on a shared machine other work takes cores from the workers.

Usage: /usr/bin/python3 bench/DaskFrames_bench.py [--files N] [--seconds S] [--rounds N] [--workers 1,2,4]
"""

from __future__ import annotations

import argparse
import logging
import os
import resource
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))

import distributed  # noqa: E402

import vorelav  # noqa: E402
import vorelav.dask  # noqa: E402

TARGET = 3.0  # 4 workers against one


def sample_files(count: int, seconds: int) -> list[Path]:
    cache = Path(os.environ.get("VOREL_BENCH_CACHE") or os.path.join(os.environ.get("TMPDIR", "/tmp"), "vorel-bench-cache"))
    cache.mkdir(parents=True, exist_ok=True)
    paths = []
    for i in range(count):
        path = cache / f"dask-h264-640x360-{seconds}s-{i}.mp4"
        if not path.exists():
            partial = path.with_name(f".{path.name}.part.mp4")
            subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            f"testsrc2=size=640x360:rate=25:duration={seconds},hue=h={i * 20}", "-c:v", "libx264",
                            "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p", str(partial)], check=True)
            os.replace(partial, path)
        paths.append(path)
    return paths


def cpu_seconds() -> float:
    """Processor time of this process and of its reaped children (the readers' services)."""
    own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def loop_pass(paths: list[Path], service: str) -> tuple[int, float, float]:
    """Every frame of every file through one VideoReader at a time, in this process: the frames,
    the seconds, and the cores the reader and its services kept busy on average."""
    start, cpu = time.perf_counter(), cpu_seconds()
    frames = 0
    for path in paths:
        with vorelav.VideoReader(path, service=service) as reader:
            frames += len(reader[:])
    seconds = time.perf_counter() - start
    return frames, seconds, (cpu_seconds() - cpu) / seconds


def start_cluster(paths: list[Path], service: str, workers: int) -> distributed.Client:
    cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=logging.ERROR)
    client = distributed.Client(cluster, set_as_default=False)
    vorelav.dask.register(client, service=service)
    # Starts every worker's service and opens the files once, as the loop's warm-up pass does.
    client.compute(vorelav.dask.probe(paths, files_per_partition=1)).result()
    return client


def cluster_pass(client: distributed.Client, paths: list[Path], turn: int) -> float:
    # The files in another order each pass: a graph of its own, not the last pass's results.
    order = paths[turn:] + paths[:turn]
    start = time.perf_counter()
    frames = client.compute(vorelav.dask.read_frames(order).map(len).sum()).result()
    return frames / (time.perf_counter() - start)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--seconds", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--bin", type=Path, default=ROOT / "build" / "bin")
    args = parser.parse_args()
    service = str(args.bin / "VorelAvSvc")
    os.environ["VORELAV_SERVICE"] = service
    os.environ["PYTHONPATH"] = os.pathsep.join([str(ROOT / "python"), os.environ.get("PYTHONPATH", "")])
    paths = sample_files(args.files, args.seconds)
    counts = [int(n) for n in args.workers.split(",")]

    clients = {n: start_cluster(paths, service, n) for n in counts}  # idle between their passes
    load_before = os.getloadavg()[0]
    loop_pass(paths, service)  # warm-up: the files in the page cache
    # Rounds of one pass each, in turn, so that a change of the machine's load hits every figure;
    # the ratios are taken within a round.
    loop, cores = [], []
    clusters: dict[int, list[float]] = {n: [] for n in counts}
    for turn in range(args.rounds):
        frames, seconds, busy = loop_pass(paths, service)
        loop.append(frames / seconds)
        cores.append(busy)
        for n in counts:
            clusters[n].append(cluster_pass(clients[n], paths, turn))
    load_after = os.getloadavg()[0]

    for client in clients.values():
        cluster = client.cluster
        client.close()
        cluster.close()

    def ratios(n: int) -> list[float]:
        return [fps / base for fps, base in zip(clusters[n], clusters[counts[0]])]

    print(f"{len(paths)} files x {args.seconds} s of 640x360 H.264 ({frames} frames a pass), {args.rounds} rounds "
          f"of one pass each in turn; {os.cpu_count()} cores, load average {load_before:.2f} before, "
          f"{load_after:.2f} after\n")
    print(f"{'reader':<32}{'fps':>8}{'ratio':>7}  {'ratio range':<13}  fps of the passes")
    print("-" * 90)
    print(f"{'VideoReader loop, one process':<32}{statistics.median(loop):>8.1f}{'':>7}  {'':<13}  "
          + " ".join(f"{v:.1f}" for v in loop))
    for n in counts:
        low, high = min(ratios(n)), max(ratios(n))
        name = f"read_frames, {n} worker" + ("s" if n > 1 else "")
        print(f"{name:<32}{statistics.median(clusters[n]):>8.1f}{statistics.median(ratios(n)):>7.2f}  "
              f"{f'{low:.2f}-{high:.2f}':<13}  " + " ".join(f"{v:.1f}" for v in clusters[n]))
    print(f"\none reader and its service keep {statistics.median(cores):.1f} cores busy (the service decodes "
          f"and converts with threads of its own): n workers need about n times that many free cores")
    if 4 in clusters and counts[0] == 1:
        ratio = statistics.median(ratios(4))
        enough = (os.cpu_count() or 1) >= 4
        verdict = ("met" if ratio >= TARGET else "NOT met") if enough else "not applicable under 4 cores"
        print(f"4 workers / 1 worker (median of the rounds' ratios): {ratio:.2f}, target >= {TARGET:g}: {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
