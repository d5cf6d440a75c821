"""Frame layouts, sizes, conversions and orientations chosen by VideoReader, through the real
service, exact against the ffmpeg tool with the same pixel format, scale, flags and autorotate."""

from __future__ import annotations

import hashlib
import struct

import numpy as np
import pytest

import vorelav
from conftest import FFMPEG, make_files, run

SOURCE = ["-f", "lavfi", "-i", "testsrc2=size=90x52:rate=25", "-frames:v", "3"]
SOURCES = {
    "h264.mp4": ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"],
    "h264_10bit.mp4": ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p10le"],
    "ffv1_12bit.mov": ["-c:v", "ffv1", "-pix_fmt", "yuv420p12le"],
    "prores_alpha.mov": ["-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"],
}
ONE = 0x10000
# The display matrix's a, b, c, d of each turn, as MP4's track header holds them.
TURNS = {"cw90": (0, ONE, -ONE, 0), "180": (-ONE, 0, 0, -ONE), "cw270": (0, -ONE, ONE, 0),
         "hflip": (-ONE, 0, 0, ONE), "transpose": (0, ONE, ONE, 0)}


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pixels")
    made = {}
    for name, source in make_files(folder, SOURCES, tuple(SOURCE)).items():
        data = bytearray(source.read_bytes())
        # The matrix starts 44 bytes after the "tkhd" tag of a version 0 track header.
        at = data.find(b"tkhd") + 44
        for turn, (a, b, c, d) in TURNS.items():
            data[at:at + 8] = struct.pack(">ii", a, b)
            data[at + 12:at + 20] = struct.pack(">ii", c, d)
            made[(name, turn)] = folder / f"{turn}_{name}"
            made[(name, turn)].write_bytes(data)
    return made


def tool_md5(path, options: list[str], autorotate: bool = True) -> list[str]:
    out = run([*FFMPEG, *([] if autorotate else ["-noautorotate"]), "-i", str(path), "-map", "0:v:0",
               "-fps_mode", "passthrough", *options, "-f", "framemd5", "-"])
    return [line.rsplit(",", 1)[1].strip() for line in out.decode().splitlines() if line and not line.startswith("#")]


def md5(frame: np.ndarray) -> str:
    return hashlib.md5(np.ascontiguousarray(frame).tobytes()).hexdigest()


EXACT = ["-sws_flags", "bicubic+accurate_rnd"]
CASES = [
    # source, turn, reader options, the tool's options, dtype, shape
    ("h264.mp4", "cw90", dict(pixel_format="rgb", orientation="display"), ["-pix_fmt", "rgb24", *EXACT],
     np.uint8, (90, 52, 3)),
    ("h264.mp4", "180", dict(pixel_format="gray", orientation="display"), ["-pix_fmt", "gray", *EXACT],
     np.uint8, (52, 90, 1)),
    ("h264.mp4", "cw90", dict(size=(45, 26)), ["-vf", "scale=45:26", "-pix_fmt", "bgr24", *EXACT],
     np.uint8, (26, 45, 3)),
    ("h264.mp4", "hflip", dict(orientation="display", conversion="fast", size=(30, 17)),
     ["-vf", "scale=30:17", "-pix_fmt", "bgr24", "-sws_flags", "bicubic"], np.uint8, (17, 30, 3)),
    ("h264_10bit.mp4", "cw270", dict(pixel_format="rgb48", orientation="display"), ["-pix_fmt", "rgb48le", *EXACT],
     np.uint16, (90, 52, 3)),
    ("ffv1_12bit.mov", "transpose", dict(pixel_format="bgr48", orientation="display"),
     ["-pix_fmt", "bgr48le", *EXACT], np.uint16, (90, 52, 3)),
    ("prores_alpha.mov", "cw90", dict(pixel_format="rgb48", orientation="display", size=(40, 60)),
     ["-vf", "scale=40:60", "-pix_fmt", "rgba64le", *EXACT], np.uint16, (60, 40, 4)),
    ("prores_alpha.mov", "180", dict(pixel_format="rgb"), ["-pix_fmt", "rgba", *EXACT], np.uint8, (52, 90, 4)),
]


@pytest.mark.parametrize("source,turn,options,tool,dtype,shape", CASES,
                         ids=[f"{c[0]}-{c[1]}-{'-'.join(f'{k}={v}' for k, v in c[2].items())}" for c in CASES])
def test_frames_equal_the_tools(service, files, source, turn, options, tool, dtype, shape):
    path = files[(source, turn)]
    reference = tool_md5(path, tool, autorotate=options.get("orientation") == "display")
    assert len(reference) == 3
    with vorelav.VideoReader(path, **options) as reader:
        assert reader.shape == shape
        assert reader.dtype == dtype
        assert (reader.height, reader.width) == shape[:2]
        assert reader.bits_per_pixel == shape[2] * 8 * np.dtype(dtype).itemsize
        single = [reader[n] for n in (2, 0, 1)]  # fetched one by one, out of order
        assert [md5(frame) for frame in single] == [reference[2], reference[0], reference[1]]
        batch = reader[0:3]  # decoded ahead
        assert batch.dtype == dtype and batch.shape == (3, *shape)
        assert [md5(frame) for frame in batch] == reference


def test_bad_choices_are_refused_before_the_service_starts(files):
    path = files[("h264.mp4", "cw90")]
    for options in (dict(pixel_format="yuv"), dict(orientation="upright"), dict(conversion="quick"),
                    dict(size=(0, 10)), dict(size=(70000, 10)), dict(size=10), dict(size=("a", 2))):
        with pytest.raises(ValueError):
            vorelav.VideoReader(path, **options)
