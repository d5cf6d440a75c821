#!/usr/bin/python3
"""Contact sheets of a folder of videos on a Dask cluster: for every file, one PNG picture with a
grid of frames, one every N seconds, and one CSV row of its properties (or of the error that kept
it from being opened), with Dask's progress bar.

    python3 examples/python/dask_contact_sheets.py VIDEOS -o SHEETS              # a LocalCluster
    python3 examples/python/dask_contact_sheets.py VIDEOS -o SHEETS --scheduler tcp://host:8786

The workers decode, pick the frames and draw the sheets; the client writes SHEETS/<name>.png and
SHEETS/properties.csv. On a cluster every worker host needs the service installed and the videos
under the same path as the client sees them. Needs Dask, distributed, pandas and Pillow
(python3-dask python3-distributed python3-pandas python3-pil on Debian).
"""

from __future__ import annotations

import argparse
import functools
import io
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))  # the module of this tree, when it is not installed

import dask.bag  # noqa: E402
import distributed  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image, ImageDraw  # noqa: E402

import vorelav.dask  # noqa: E402


def every(seconds: float, limit: int, count: int, fps: float) -> list[int]:
    """Frame numbers of one frame every `seconds`, at most `limit` of them, spread over the file."""
    step = max(1, round(fps * seconds)) if fps > 0 else max(1, count // limit)
    numbers = list(range(0, count, step))
    if len(numbers) > limit:
        numbers = [numbers[i * len(numbers) // limit] for i in range(limit)]
    return numbers


def pick(seconds: float, limit: int, reader) -> list[int]:
    return every(seconds, limit, len(reader), reader.fps)


def sheet(frames: np.ndarray, properties: tuple[int, float], seconds: float, limit: int, columns: int,
          width: int) -> bytes:
    """A PNG picture of `frames` (BGR or BGRA) in a grid, each labelled with its time."""
    count, fps = properties
    numbers = every(seconds, limit, count, fps)
    height, frame_width = frames.shape[1:3]
    tile_height = max(1, round(height * width / frame_width))
    label = 14
    rows = -(-len(frames) // columns)
    picture = Image.new("RGB", (columns * width, rows * (tile_height + label)), "black")
    draw = ImageDraw.Draw(picture)
    for i, (frame, number) in enumerate(zip(frames, numbers)):
        rgb = np.ascontiguousarray(frame[:, :, 2::-1])  # BGR(A) -> RGB
        tile = Image.fromarray(rgb).resize((width, tile_height), Image.BILINEAR)
        x, y = (i % columns) * width, (i // columns) * (tile_height + label)
        picture.paste(tile, (x, y))
        at = number / fps if fps > 0 else 0.0
        draw.text((x + 2, y + tile_height + 1), f"{int(at // 60)}:{at % 60:04.1f}", fill="white")
    out = io.BytesIO()
    picture.save(out, "PNG")
    return out.getvalue()


def write_whole(path: Path, data: bytes) -> None:
    """Writes under a hidden name in the same folder and renames: the file appears whole or not."""
    temporary = path.with_name(f".{path.name}.part")
    temporary.write_bytes(data)
    os.replace(temporary, path)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=Path, help="a folder of videos (every file in it is tried)")
    parser.add_argument("-o", "--output", type=Path, required=True, help="folder for the sheets and properties.csv")
    parser.add_argument("--every", type=float, default=10.0, help="seconds between two frames of a sheet (10)")
    parser.add_argument("--frames", type=int, default=48, help="at most this many frames per sheet (48)")
    parser.add_argument("--columns", type=int, default=6)
    parser.add_argument("--width", type=int, default=240, help="width of one frame in the sheet, pixels")
    parser.add_argument("--scheduler", help="address of a running scheduler (else a LocalCluster)")
    parser.add_argument("--workers", type=int, default=min(4, os.cpu_count() or 1), help="LocalCluster's workers")
    parser.add_argument("--service", help="the service executable on the workers (else found as VideoReader does)")
    args = parser.parse_args()

    paths = sorted(path for path in args.folder.iterdir() if not path.name.startswith("."))
    args.output.mkdir(parents=True, exist_ok=True)
    if args.scheduler:
        client = distributed.Client(args.scheduler)
    else:
        # One thread per worker: each worker process has one service, so processes are the unit.
        client = distributed.Client(distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                                             dashboard_address=None))
    with client:
        vorelav.dask.register(client, service=args.service)
        print(f"{len(paths)} files on {len(client.scheduler_info()['workers'])} workers", file=sys.stderr)

        table = vorelav.dask.probe(paths, files_per_partition=4).persist()
        distributed.progress(table)
        table = table.compute()
        table.to_csv(args.output / "properties.csv", index=False)
        good = table[table["error"].isna()]
        for _, row in table[table["error"].notna()].iterrows():
            print(f"\n{row['error']}", file=sys.stderr)

        if len(good):
            # One task per file reads its frames and draws its sheet on the worker: only PNGs travel.
            chosen = functools.partial(pick, args.every, args.frames)
            frames = vorelav.dask.read_frames(good["path"], frames=chosen)
            properties = dask.bag.from_sequence(list(zip(good["frames"], good["fps"])), npartitions=len(good))
            pictures = frames.map(sheet, properties, args.every, args.frames, args.columns, args.width).to_delayed()
            futures = client.compute(pictures)
            print(file=sys.stderr)
            distributed.progress(futures)
            for future, path in zip(futures, good["path"]):
                (picture,) = future.result()  # a partition: the one file's sheet
                write_whole(args.output / f"{Path(path).name}.png", picture)
        print(f"\n{len(good)} sheets and properties.csv ({len(table)} rows) in {args.output}", file=sys.stderr)
    return 0 if len(good) == len(table) else 1


if __name__ == "__main__":
    sys.exit(main())
