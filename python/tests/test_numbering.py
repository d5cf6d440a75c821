"""Frame numbering by time and by picture on a variable-rate file, through the real service."""

from __future__ import annotations

import hashlib
import random

import numpy as np
import pytest

import vorelav
from conftest import FFMPEG, run

# 86 slots at 15 fps holding 26 pictures: pictures at slots 0, 5, ..., 25, every slot from 30 to
# 40, then every fifth slot; the AVI writes empty chunks between them.
AVI = ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15:duration=6,select='not(mod(n\\,5))+between(n\\,30\\,40)'",
       "-fps_mode", "vfr", "-c:v", "mpeg4", "-q:v", "4"]
# One recording with B-frames in Matroska, written as a stream; joined byte for byte to the same
# recording 0.96 s late, whose first picture shares the time of the first one's last, their
# timestamps cannot tell the pictures apart.
RECORDING = ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "libx264", "-preset",
             "veryfast", "-bf", "3", "-pix_fmt", "yuv420p", "-f", "matroska", "pipe:1"]
LATE = ["-output_ts_offset", "0.96"]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("numbering")
    made = {"avi": folder / "dropped.avi", "joined": folder / "joined.mkv"}
    run([*FFMPEG, *AVI, str(made["avi"])])
    recording = run([*FFMPEG, *RECORDING])
    made["joined"].write_bytes(recording + run([*FFMPEG, *RECORDING[:-3], *LATE, *RECORDING[-3:]]))
    return made


def pictures_md5(path) -> list[str]:
    out = run([*FFMPEG, "-i", str(path), "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt", "bgr24",
               "-sws_flags", "bicubic+accurate_rnd", "-f", "framemd5", "-"])
    return [line.rsplit(",", 1)[1].strip() for line in out.decode().splitlines() if line and not line.startswith("#")]


def md5(frame: np.ndarray) -> str:
    return hashlib.md5(np.ascontiguousarray(frame).tobytes()).hexdigest()


def test_by_picture_numbers_the_tools_pictures(service, files):
    expected = pictures_md5(files["avi"])
    assert len(expected) == 26
    with vorelav.VideoReader(files["avi"], numbering="pictures") as reader:
        assert reader.numbering == "pictures"
        assert len(reader) == reader.frame_count == 26
        assert reader.fps == pytest.approx(25 / (85 / 15), rel=1e-6)
        assert [md5(f) for f in reader] == expected  # decode-ahead
        seed = random.randrange(1 << 30)
        print(f"seed {seed}")
        numbers = random.Random(seed).sample(range(26), 12) + [-1, 0]
        assert [md5(f) for f in reader.get_batch(numbers)] == [expected[n] for n in numbers]
        assert [md5(f) for f in reader[::-3]] == expected[::-3]
        with pytest.raises(IndexError):
            reader[26]


def test_by_time_holds_each_picture_over_its_slots(service, files):
    expected = pictures_md5(files["avi"])
    with vorelav.VideoReader(files["avi"]) as reader:
        assert reader.numbering == "time"
        assert len(reader) == 86 and reader.fps == 15.0
        # Slot: the picture on screen then.
        for slot, picture in ((0, 0), (4, 0), (5, 1), (29, 5), (30, 6), (31, 7), (40, 16), (44, 16), (85, 25)):
            assert md5(reader[slot]) == expected[picture], slot


def test_numbering_choices(service, files):
    with pytest.raises(ValueError):
        vorelav.VideoReader(files["avi"], numbering="frames")
    with pytest.warns(RuntimeWarning, match="numbered by time"):
        reader = vorelav.VideoReader(files["joined"], numbering="pictures")
    with reader:
        assert reader.numbering == "time"


def test_a_shared_service_numbers_each_reader_as_it_asks(service, files):
    # The reader before chose by picture; the next one, by time as by default, must not inherit it.
    from vorelav.worker_service import SharedService
    shared = SharedService(service, 10.0)
    try:
        counts = []
        for numbering in ("pictures", "time", "pictures"):
            reader = vorelav.VideoReader(files["avi"], service=shared, numbering=numbering)
            counts.append((reader.numbering, reader.frame_count))
            reader.close()
        assert counts == [("pictures", 26), ("time", 86), ("pictures", 26)]
    finally:
        shared.end()
