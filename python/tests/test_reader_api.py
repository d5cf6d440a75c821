"""The reader as Python code expects a sequence and a file to behave: integer indexing, batches
by list or array, ValueError once closed, and pickling as path and options."""

from __future__ import annotations

import hashlib
import multiprocessing
import operator
import pickle
import shutil

import numpy as np
import pytest

import vorelav
from conftest import children, reference_md5


def md5(frame: np.ndarray) -> str:
    return hashlib.md5(np.ascontiguousarray(frame).tobytes()).hexdigest()


def test_indexing_takes_integers_and_batches_take_lists_and_arrays(service, media):
    path = media["h264_aac.mp4"]
    expected = reference_md5(path)
    with vorelav.VideoReader(path) as reader:
        for bad in (2.7, "1", 1.0, None, b"\x01"):
            with pytest.raises(TypeError):
                reader[bad]
            with pytest.raises(TypeError):
                reader.get_batch([0, bad])
        assert md5(reader[np.int64(3)]) == expected[3]
        for key in ([4, -1, 4], (0, 9), np.array([7, 2]), np.arange(10, 13, dtype=np.int32), range(1, 3)):
            batch = reader[key]
            assert batch.shape == (len(key), *reader.shape), key
            assert [md5(f) for f in batch] == [expected[n] for n in key], key
        assert reader[[]].shape == (0, *reader.shape)
        with pytest.raises(TypeError):
            reader[np.array([1.5])]
        with pytest.raises(IndexError):
            reader[[0, len(expected)]]


def test_every_read_after_close_raises_value_error(service, media):
    reader = vorelav.VideoReader(media["h264_aac.mp4"])
    reader.close()
    reads = {
        "index": lambda: reader[0],
        "slice": lambda: reader[0:3],
        "batch by list": lambda: reader[[0, 1]],
        "get_batch": lambda: reader.get_batch([0]),
        "iteration": lambda: next(iter(reader)),
        "audio": reader.audio,
    }
    for name, read in reads.items():
        with pytest.raises(ValueError, match="closed reader"):
            read()
        with pytest.raises(vorelav.ServiceError):  # what such a read raised before: still caught
            read()
    assert reader.closed


def test_a_pickled_reader_opens_the_file_again_on_first_use(service, media):
    path = media["h264_aac.mp4"]
    expected = reference_md5(path)
    with vorelav.VideoReader(path, numbering="pictures", timeout=7.0) as reader:
        before = children()
        copy = pickle.loads(pickle.dumps(reader))
        assert children() == before, "unpickling started a service"
        assert "first use" in repr(copy) and not copy.closed
        again = pickle.loads(pickle.dumps(copy))  # a copy not used yet pickles too, without starting
        assert children() == before
        assert md5(copy[5]) == expected[5]
        assert copy.service_pid != reader.service_pid and copy.numbering == "pictures"
        assert (len(copy), copy.shape) == (len(reader), reader.shape)
        copy.close()
        with pytest.raises(ValueError):
            copy[0]
        again.close()  # never used: nothing to end
        assert children() == before
        with pytest.raises(ValueError):
            again[0]


def test_a_pickled_reader_whose_first_use_failed_tries_again(service, media, tmp_path):
    path = tmp_path / "moved.mp4"
    shutil.copy(media["h264_aac.mp4"], path)
    with vorelav.VideoReader(path) as reader:
        copy = pickle.loads(pickle.dumps(reader))
    before = children()
    path.rename(tmp_path / "away.mp4")
    for refusal in (FileNotFoundError, vorelav.ServiceError):  # before and after its service started
        with pytest.raises(refusal):
            len(copy)
        assert children() == before
        shutil.copy(media["notes.txt"], path)
    (tmp_path / "away.mp4").rename(path)
    assert md5(copy[-1]) == reference_md5(media["h264_aac.mp4"])[-1]
    copy.close()
    assert children() == before


def test_readers_travel_to_a_spawn_pool(service, media):
    path = media["h264_aac.mp4"]
    expected = reference_md5(path)
    numbers = [0, 17, len(expected) - 1]
    with vorelav.VideoReader(path) as reader:
        with multiprocessing.get_context("spawn").Pool(2) as pool:
            frames = pool.starmap(operator.getitem, [(reader, n) for n in numbers])
            pids = pool.map(operator.attrgetter("service_pid"), [reader, reader])
        assert [md5(f) for f in frames] == [expected[n] for n in numbers]
        assert reader.service_pid not in pids
