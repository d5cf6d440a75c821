"""A reader shared by threads, a reader inherited by a forked child, and a path that runs through
a link: every frame is the frame asked for, of the file the kernel names."""

from __future__ import annotations

import hashlib
import os
import random
import threading

import numpy as np
import pytest

import vorelav
from vorelav import protocol
from conftest import reference_md5


def md5(frame: np.ndarray) -> str:
    return hashlib.md5(np.ascontiguousarray(frame).tobytes()).hexdigest()


def test_threads_sharing_a_reader_get_the_frames_they_ask_for(service, media):
    path = media["h264_aac.mp4"]
    expected = reference_md5(path)
    seed = random.randrange(1 << 30)
    print(f"seed {seed}")
    wrong: list[tuple[str, int]] = []
    errors: list[BaseException] = []
    with vorelav.VideoReader(path) as reader:

        def reads(name: str, numbers: list[int]) -> None:
            try:
                for number in numbers:
                    if md5(reader[number]) != expected[number]:
                        wrong.append((name, number))
            except BaseException as error:  # noqa: BLE001 - reported by the test
                errors.append(error)

        def iterates() -> None:
            try:
                for number, frame in enumerate(reader):
                    if md5(frame) != expected[number]:
                        wrong.append(("in order", number))
            except BaseException as error:  # noqa: BLE001
                errors.append(error)

        chooser = random.Random(seed)
        threads = [threading.Thread(target=reads, args=(f"random {i}", chooser.choices(range(len(expected)), k=60)))
                   for i in range(3)]
        threads.append(threading.Thread(target=iterates))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert errors == []
        assert wrong == []
        assert md5(reader[7]) == expected[7]


def test_a_forked_child_cannot_use_its_parents_reader_and_the_parent_goes_on(service, media):
    path = media["h264_aac.mp4"]
    expected = reference_md5(path)
    with vorelav.VideoReader(path) as reader:
        region = f"/dev/shm/{os.path.basename(service)}.{reader.service_pid}"
        assert md5(reader[3]) == expected[3]
        report_read, report_write = os.pipe()
        child = os.fork()
        if child == 0:
            code = 1
            try:
                os.close(report_read)
                try:
                    reader[4]
                    os.write(report_write, b"read a frame")
                except vorelav.ServiceError as error:
                    os.write(report_write, f"{error.status:08X} {error}".encode())
                # What garbage collection or the end of a `with` block does in the child.
                reader.close()
                code = 0
            finally:
                os._exit(code)
        os.close(report_write)
        with os.fdopen(report_read, "rb") as report:
            said = report.read().decode()
        _, status = os.waitpid(child, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        assert f"the service belongs to process {os.getpid()}: a forked child cannot use it" in said, said
        assert said.startswith(f"{protocol.ERROR_PIPE_NOT_CONNECTED:08X} "), said
        # The child's close left the parent's service, its pipe and its shared memory alone.
        assert not reader.closed and os.path.exists(region)
        assert [md5(f) for f in reader.get_batch([5, 0, 9])] == [expected[5], expected[0], expected[9]]
        assert [md5(f) for f in reader[10:14]] == expected[10:14]


def test_a_path_through_a_link_and_dot_dot_opens_what_the_kernel_opens(service, media, tmp_path, monkeypatch):
    # here/link -> there/inner, so "link/../clip.mkv" is there/clip.mkv to the kernel; a path
    # tidied up as text would name here/clip.mkv instead.
    here, there = tmp_path / "here", tmp_path / "there"
    (there / "inner").mkdir(parents=True)
    here.mkdir()
    (here / "link").symlink_to(there / "inner")
    os.symlink(media["odd_101x10.mkv"], there / "clip.mkv")
    os.symlink(media["alpha_png.mkv"], here / "clip.mkv")
    monkeypatch.chdir(here)
    with vorelav.VideoReader("link/../clip.mkv") as reader:
        assert reader.shape == (10, 101, 3)
        assert md5(reader[0]) == reference_md5(media["odd_101x10.mkv"])[0]
