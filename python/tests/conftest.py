"""Test media made with the ffmpeg tool once per session, the reference answers of the tool, and
the service under test ($VORELAV_SERVICE, set by ctest; else the build tree's)."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

FFMPEG = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
SINE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"]

# name: (ffmpeg arguments before the output, frames carry alpha)
RECIPES = {
    "h264_aac.mp4": (
        ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", *SINE, "-ac", "2",
         "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac"],
        False,
    ),
    "mpeg4_bframes.avi": (
        ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "mpeg4", "-bf", "2", "-g", "12",
         "-q:v", "4"],
        False,
    ),
    # 101 x 3 bytes: rows padded to 304 bytes.
    "odd_101x10.mkv": (
        ["-f", "lavfi", "-i", "testsrc=size=101x10:rate=25:duration=1", "-c:v", "ffv1", "-pix_fmt", "yuv420p"],
        False,
    ),
    "alpha_png.mkv": (
        ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1,format=rgba,colorchannelmixer=aa=0.7",
         "-c:v", "png"],
        True,
    ),
    "audio_only.m4a": ([*SINE, "-ac", "2", "-c:a", "aac"], False),
}
VIDEO = [name for name in RECIPES if not name.endswith(".m4a")]


def run(args: list[str]) -> bytes:
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def make_files(folder: Path, recipes: dict[str, list[str]], inputs: tuple[str, ...] = ()) -> dict[str, Path]:
    """Each recipe's file, made by the ffmpeg tool in `folder` from `inputs` and the recipe's arguments."""
    files = {}
    for name, args in recipes.items():
        files[name] = folder / name
        run([*FFMPEG, *inputs, *args, str(files[name])])
    return files


@pytest.fixture(scope="session")
def service() -> str:
    path = os.environ.get("VORELAV_SERVICE") or str(ROOT / "build" / "bin" / "VorelAvSvc")
    assert os.path.isfile(path), f"no service executable at {path}: build the tree first"
    os.environ["VORELAV_SERVICE"] = path
    return path


@pytest.fixture(scope="session")
def media(tmp_path_factory) -> dict[str, Path]:
    folder = tmp_path_factory.mktemp("media")
    files = make_files(folder, {name: args for name, (args, _) in RECIPES.items()})
    (folder / "notes.txt").write_text("not a media file\n")
    files["notes.txt"] = folder / "notes.txt"
    os.mkfifo(folder / "fifo")  # nobody writes it: opening it for reading would block
    files["fifo"] = folder / "fifo"
    return files


def reference_md5(path: Path) -> list[str]:
    """Per-frame MD5s of the tool's decode in the service's pixel layout, rows unpadded."""
    alpha = RECIPES[path.name][1]
    out = run([*FFMPEG, "-i", str(path), "-map", "0:v:0", "-fps_mode", "passthrough",
               "-pix_fmt", "bgra" if alpha else "bgr24", "-sws_flags", "bicubic+accurate_rnd", "-f", "framemd5", "-"])
    return [line.rsplit(",", 1)[1].strip() for line in out.decode().splitlines() if line and not line.startswith("#")]


def reference_s16(path: Path) -> bytes:
    return run([*FFMPEG, "-i", str(path), "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"])


def probe(path: Path, entry: str) -> str:
    return run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", f"stream={entry}",
                "-of", "default=nw=1:nk=1", str(path)]).decode().strip()


def children(process: int | str = "self") -> set[int]:
    """Process ids of the children of `process` (this one by default) that have not been reaped
    (zombies included)."""
    pids: set[int] = set()
    for task in Path(f"/proc/{process}/task").iterdir():
        try:
            text = (task / "children").read_text().split()
        except FileNotFoundError:
            continue  # a thread that ended meanwhile
        pids.update(int(pid) for pid in text)
    return pids
