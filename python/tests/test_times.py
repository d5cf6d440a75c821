"""Frame times and stream facts of VideoReader against ffprobe, on files made at test time: every
picture's time by picture and by time (variable rate, a late start, B-frames), times read in
pieces, the frames at given seconds, and codec, rate, duration and rotation (90/180/270)."""

from __future__ import annotations

import json
import subprocess
from fractions import Fraction

import numpy as np
import pytest

import vorelav
from conftest import FFMPEG, run

TESTSRC = ["-f", "lavfi", "-i"]
H264 = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"]
# name: ffmpeg arguments before the output; files made from another name it with "{name}".
RECIPES = {
    "bframes.mp4": [*TESTSRC, "testsrc2=size=160x120:rate=25:duration=2", *H264, "-bf", "3", "-g", "12"],
    "vfr.mp4": [*TESTSRC, "testsrc2=size=160x120:rate=30:duration=4,select='lt(t\\,2)+not(mod(n\\,3))'",
                "-fps_mode", "vfr", *H264, "-bf", "3", "-g", "30"],
    "offset.ts": ["-i", "{bframes.mp4}", "-c", "copy", "-output_ts_offset", "10"],
    "rotate90.mp4": ["-i", "{bframes.mp4}", "-c", "copy", "-metadata:s:v:0", "rotate=90"],
    "rotate180.mp4": ["-i", "{bframes.mp4}", "-c", "copy", "-metadata:s:v:0", "rotate=180"],
    "rotate270.mp4": ["-i", "{bframes.mp4}", "-c", "copy", "-metadata:s:v:0", "rotate=270"],
    "hi10_2997.mkv": [*TESTSRC, "testsrc2=size=160x120:rate=30000/1001:duration=2", "-c:v", "libx264",
                      "-preset", "veryfast", "-bf", "2", "-pix_fmt", "yuv420p10le", "-colorspace", "bt709"],
    "vp9_opus.webm": [*TESTSRC, "testsrc2=size=160x120:rate=25:duration=2", *TESTSRC, "sine=duration=2",
                      "-c:v", "libvpx-vp9", "-b:v", "200k", "-c:a", "libopus"],
}


@pytest.fixture(scope="module")
def files(tmp_path_factory) -> dict:
    folder = tmp_path_factory.mktemp("times")
    made = {}
    for name, args in RECIPES.items():
        made[name] = folder / name
        args = [str(made[a[1:-1]]) if a.startswith("{") else a for a in args]
        run([*FFMPEG, *args, str(made[name])])
    return made


def probe(path, entries: str, kind: str = "v") -> dict:
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", f"{kind}:0", "-show_entries", entries,
                          "-of", "json", str(path)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def picture_times(path) -> np.ndarray:
    frames = probe(path, "frame=best_effort_timestamp_time")["frames"]
    return np.sort(np.array([float(f["best_effort_timestamp_time"]) for f in frames]))


def stream(path, kind: str = "v") -> dict:
    streams = probe(path, "stream", kind)["streams"]
    return streams[0] if streams else {}


@pytest.mark.parametrize("name", list(RECIPES))
def test_times_are_ffprobes_by_picture_and_by_time(service, files, name):
    pictures = picture_times(files[name])
    with vorelav.VideoReader(files[name], numbering="pictures") as reader:
        times = reader.times
        assert times.dtype == np.float64 and len(times) == len(reader)
        np.testing.assert_array_equal(times, pictures)
        np.testing.assert_array_equal(reader.get_times(len(reader) - 2, 2), pictures[-2:])
        with pytest.raises(IndexError):
            reader.get_times(len(reader) - 1, 2)
    with vorelav.VideoReader(files[name]) as reader:
        times = reader.times
        assert len(times) == len(reader) and times[0] == pictures[0]
        assert np.all(np.diff(times) > 0)
        assert np.isin(pictures, times).all()


@pytest.mark.parametrize("name", list(RECIPES))
def test_facts_are_ffprobes(service, files, name):
    video, audio = stream(files[name]), stream(files[name], "a")
    side = probe(files[name], "stream_side_data=rotation")["streams"][0].get("side_data_list", [])
    with vorelav.VideoReader(files[name]) as reader:
        assert reader.codec == video["codec_name"]
        assert reader.frame_rate == Fraction(video["r_frame_rate"])
        assert reader.fps == pytest.approx(float(reader.frame_rate), rel=1e-7)
        assert reader.rotation == (side[0]["rotation"] if side else 0)
        if "duration" in video:
            assert reader.duration == pytest.approx(float(video["duration"]), abs=5e-7)
        else:  # WebM states no duration per stream: the frames' duration
            assert reader.facts["duration"] is None
            assert reader.duration == pytest.approx(len(reader) / float(reader.frame_rate))
        assert reader.facts["audio_codec"] == audio.get("codec_name")
        if audio:
            assert reader.facts["audio_time_base"] == tuple(map(int, audio["time_base"].split("/")))
        expected_matrix = video.get("color_space")
        assert reader.facts["colour_matrix"] == (None if expected_matrix in (None, "unknown") else expected_matrix)


def test_times_of_more_frames_than_one_request_carries(service, tmp_path):
    # 126,000 frames of 16x16: their times take more than the region's 1,000,000 bytes.
    path = tmp_path / "long.mkv"
    run([*FFMPEG, "-f", "lavfi", "-i", "color=size=16x16:rate=30:duration=4200", "-c:v", "libx264",
         "-preset", "ultrafast", "-g", "3000", str(path)])
    with vorelav.VideoReader(path) as reader:
        assert len(reader) == 126000
        np.testing.assert_array_equal(reader.times, picture_times(path))


def test_frames_at_seconds(service, files):
    with vorelav.VideoReader(files["vfr.mp4"], numbering="pictures") as reader:
        times = reader.times
        # A picture's own time, a moment after it, a moment before the next.
        picks = [0, 1, 59, 60, 79]
        seconds = [times[k] for k in picks] + [times[60] + 0.01, times[61] - 0.001]
        expected = reader.get_batch([*picks, 60, 60])
        np.testing.assert_array_equal(reader.get_frames_at(seconds), expected)
        np.testing.assert_array_equal(reader.get_frames_at(times[79]), reader[79])
        np.testing.assert_array_equal(reader.get_frames_at(-1.0), reader[0])  # before the first: frame 0
        with pytest.raises(IndexError):
            reader.get_frames_at(times[-1] + 1.0)
