"""AudioReader through the real service: audio-only MP3, Opus, FLAC and WAV files and the audio
of a video file, every read exact against the ffmpeg tool's decode to 16-bit samples."""

from __future__ import annotations

import random

import numpy as np
import pytest

import vorelav
from conftest import FFMPEG, make_files, reference_s16, run

SWEEP = ["-f", "lavfi", "-i",
         "aevalsrc=0.4*sin(2*PI*(200+150*t)*t)|0.3*sin(1000*2*PI*t)+0.1*sin(2*PI*(3000+200*t)*t):s=48000:d=6"]
FILES = {
    "sweep.mp3": [*SWEEP, "-c:a", "libmp3lame"],
    "sweep.opus": [*SWEEP, "-c:a", "libopus"],
    "sweep.flac": [*SWEEP, "-c:a", "flac"],
    "sweep.wav": [*SWEEP, "-c:a", "pcm_s16le"],
    "sweep_video.mp4": ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=6", *SWEEP,
                        "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"],
}


@pytest.fixture(scope="module")
def audio_files(tmp_path_factory):
    made = make_files(tmp_path_factory.mktemp("audio"), FILES)
    return {name: (path, np.frombuffer(reference_s16(path), dtype="<i2").reshape(-1, 2)) for name, path in made.items()}


@pytest.mark.parametrize("name", FILES)
def test_reads_equal_the_tools_decode(service, audio_files, name):
    path, reference = audio_files[name]
    frames = len(reference)
    with vorelav.AudioReader(path) as audio:
        assert (audio.rate, audio.channels) == (48000, 2)
        assert audio.frames == frames
        assert audio.duration == frames / 48000
        whole = audio.read()
        assert whole.dtype == np.int16 and whole.shape == (frames, 2)
        np.testing.assert_array_equal(whole, reference)
        np.testing.assert_array_equal(audio.read(1.5, 2.25), reference[72000:108000])
        # The first frames, across packet edges, backwards, random ones (seed printed), the very
        # end, past it.
        seed = random.randrange(2**32)
        print("random windows of seed", seed)
        rng = random.Random(seed)
        windows = [(0, 1), (1151, 3), (960, 2000), (200000, 1), (5, 100), (frames - 10, 10), (frames - 10, 500),
                   (frames, 5), (frames + 48000, 5)]
        windows += [(rng.randrange(frames), rng.randrange(1, 40000)) for _ in range(4)]
        for first, count in windows:
            np.testing.assert_array_equal(audio.read_frames(first, count), reference[first : first + count],
                                          err_msg=f"{first} + {count}")
        assert audio.read(frames / 48000 + 1).shape == (0, 2)
        floats = audio.read_frames(1000, 2000, dtype="float32")
        assert floats.dtype == np.float32
        np.testing.assert_array_equal(floats, reference[1000:3000].astype(np.float32) / 32768)
        assert floats.min() >= -1 and floats.max() < 1


def test_audio_files_that_a_video_reader_refuses(service, audio_files, media):
    path, _ = audio_files["sweep.mp3"]
    with pytest.raises(vorelav.ServiceError, match="no video stream"):
        vorelav.VideoReader(path)
    with pytest.raises(vorelav.ServiceError, match="no audio stream") as raised:
        vorelav.AudioReader(media["mpeg4_bframes.avi"])
    assert raised.value.status == 0x80004003
    with vorelav.AudioReader(path) as audio:
        for bad in [lambda: audio.read(2.0, 1.0), lambda: audio.read(-1.0), lambda: audio.read_frames(-1, 5),
                    lambda: audio.read_frames(0, 5, dtype="float64")]:
            with pytest.raises(ValueError):
                bad()
        with pytest.raises(TypeError):
            audio.read_frames(1.5, 5)
    assert audio.closed


def test_a_stream_longer_than_the_whole_block(service, tmp_path):
    # 47 minutes of 8 channels beside a small video: 135,360,000 sample frames, 2.17 GB of samples
    # (silence in FLAC). The whole block refuses it by the status's name; windows read it.
    path = tmp_path / "long_8ch.mkv"
    run([*FFMPEG, "-f", "lavfi", "-i", "color=size=32x32:rate=1:duration=2820", "-f", "lavfi", "-i",
         "anullsrc=r=48000:cl=7.1", "-t", "2820", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "flac",
         "-compression_level", "0", str(path)])
    with vorelav.VideoReader(path) as reader:
        with pytest.raises(vorelav.ServiceError, match=r"AudioReader reads it by windows\): E_AUDIO_TOO_LARGE \(0x80070216\)"):
            reader.audio()
    with vorelav.AudioReader(path) as audio:
        assert audio.channels == 8
        end = audio.read_frames(135360000 - 1000, 5000)
        np.testing.assert_array_equal(end, np.zeros((1000, 8), dtype=np.int16))
        assert audio.frames == 135360000
