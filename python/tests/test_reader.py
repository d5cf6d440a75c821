"""Frames, properties and audio through the real service, against the ffmpeg tool's answers."""

from __future__ import annotations

import hashlib
import random

import numpy as np
import pytest

import vorelav
from conftest import RECIPES, VIDEO, probe, reference_md5, reference_s16


def md5(frame: np.ndarray) -> str:
    return hashlib.md5(np.ascontiguousarray(frame).tobytes()).hexdigest()


@pytest.mark.parametrize("name", VIDEO)
def test_every_frame_in_order_equals_the_tools_and_properties_agree(service, media, name):
    path = media[name]
    expected = reference_md5(path)
    alpha = RECIPES[name][1]
    width, height = (int(v) for v in probe(path, "width,height").split())
    with vorelav.VideoReader(path) as reader:
        assert reader.shape == (height, width, 4 if alpha else 3)
        assert reader.bits_per_pixel == (32 if alpha else 24)
        assert len(reader) == reader.frame_count == len(expected)
        assert reader.fps == pytest.approx(25.0)
        tag = int(probe(path, "codec_tag"), 16)
        assert reader.codec_tag == (tag.to_bytes(4, "little").decode("latin-1") if tag else "")
        frames = list(reader)  # decode-ahead
        assert [md5(f) for f in frames] == expected
        first = frames[0]
        assert first.dtype == np.uint8 and first.flags.c_contiguous and first.flags.owndata


def test_batches_slices_and_negative_numbers(service, media):
    path = media["h264_aac.mp4"]
    expected = reference_md5(path)
    seed = random.randrange(1 << 30)
    print(f"seed {seed}")
    numbers = random.Random(seed).sample(range(len(expected)), 20) + [-1, -len(expected), 7, 7]
    with vorelav.VideoReader(path) as reader:
        batch = reader.get_batch(numbers)
        assert batch.shape == (len(numbers), *reader.shape)
        assert [md5(f) for f in batch] == [expected[n] for n in numbers]
        for key in (slice(3, 30, 4), slice(None, 5), slice(40, None), slice(None, None, -7), slice(45, 10, -3)):
            assert [md5(f) for f in reader[key]] == expected[key], key
        assert reader[5:5].shape == (0, *reader.shape)
        assert md5(reader[-2]) == expected[-2]
        # A frame handed out is the caller's: later fetches do not change it.
        kept = reader[0]
        reader[1]
        assert md5(kept) == expected[0]
        for bad in (len(expected), -len(expected) - 1):
            with pytest.raises(IndexError):
                reader[bad]
            with pytest.raises(IndexError):
                reader.get_batch([0, bad])
        assert md5(reader[1]) == expected[1]  # still usable after the refusals


def test_audio_equals_the_tools_s16_and_none_without_audio(service, media):
    path = media["h264_aac.mp4"]
    with vorelav.VideoReader(path) as reader:
        samples, rate = reader.audio()
        assert rate == 48000
        assert samples.dtype == np.int16 and samples.shape[1] == 2
        assert samples.tobytes() == reference_s16(path)
        # The audio leaves the frames as they were.
        assert md5(reader[3]) == reference_md5(path)[3]
    with vorelav.VideoReader(media["odd_101x10.mkv"]) as reader:
        assert reader.audio() is None
