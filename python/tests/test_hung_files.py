"""A file on a file system that stops answering: the reader's own check of the file gives up after
the reply time-out, and a service stuck in the kernel beyond a kill is reaped once it ends; either
way the caller gets ServiceError within its time-outs."""

from __future__ import annotations

import os
import threading
import time

import pytest

import vorelav
from vorelav import protocol
from vorelav.service import KILL_WAIT_SECONDS
from conftest import children
from hungfs import HungFileSystem

# Above every time-out of the readers below (1 s) and the kill's wait (5 s), with a margin for a
# loaded machine; a reader still blocked then is blocked for good.
BLOCKED_SECONDS = 30


@pytest.fixture
def hung_folder(tmp_path):
    folder = tmp_path / "mount"
    folder.mkdir()
    return str(folder)


def mount(folder: str, silent: bool) -> HungFileSystem:
    try:
        return HungFileSystem(folder, silent)
    except OSError as error:
        pytest.skip(f"a FUSE file system cannot be mounted here ({error.strerror}): it needs root and /dev/fuse")


def construct(path: str, **timeouts) -> BaseException | None:
    """What VideoReader(path) raises, on a thread of its own so that a blocked constructor fails the
    test instead of hanging it; None when it succeeded (the reader is closed at once)."""
    outcome: list[BaseException | None] = []

    def run() -> None:
        try:
            vorelav.VideoReader(path, **timeouts).close()
            outcome.append(None)
        except BaseException as error:  # noqa: BLE001 - handed to the test
            outcome.append(error)

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join(BLOCKED_SECONDS)
    assert outcome, f"VideoReader({path!r}) still blocked after {BLOCKED_SECONDS} s"
    return outcome[0]


def blocking_stat(monkeypatch, path: str, release: threading.Event) -> None:
    """os.stat of `path` blocks until `release` is set, as on a hung mount; other paths are stat'ed."""
    real_stat = os.stat

    def stat(target, *args, **kwargs):
        if os.fspath(target) == path:
            release.wait()
        return real_stat(target, *args, **kwargs)

    monkeypatch.setattr(os, "stat", stat)


@pytest.mark.parametrize("stand_in", ["fuse", "stat patched"])
def test_the_readers_check_of_a_file_on_a_hung_file_system_gives_up(service, hung_folder, monkeypatch, stand_in):
    release = threading.Event()
    if stand_in == "fuse":
        hung = mount(hung_folder, silent=True)
        path = hung.path()
    else:
        path = os.path.join(hung_folder, "movie.mkv")
        blocking_stat(monkeypatch, path, release)
    before = children()
    start = time.monotonic()
    try:
        error = construct(path, timeout=1.0, open_timeout=1.0, connect_timeout=1.0)
    finally:
        release.set()
        if stand_in == "fuse":
            hung.end()
    print(f"gave up after {time.monotonic() - start:.2f} s")
    assert isinstance(error, vorelav.ServiceError), repr(error)
    assert error.status == protocol.WAIT_TIMEOUT
    assert error.path == path
    assert str(error) == f"{path}: its file system did not answer within 1 s: WAIT_TIMEOUT (0x80070102)"
    assert children() == before  # no service was started for it


def test_a_service_stuck_on_a_hung_file_system_raises_service_error_and_is_reaped(service, hung_folder):
    # The file answers stat, so the reader's check passes; the service's own check of it (statfs)
    # is taken by the file system and never answered: the service then waits in the kernel where
    # a kill does not reach it, until the file system is aborted.
    hung = mount(hung_folder, silent=False)
    before = children()
    start = time.monotonic()
    try:
        error = construct(hung.path(), timeout=1.0, open_timeout=1.0, connect_timeout=10.0)
        elapsed = time.monotonic() - start
        stuck = children() - before
    finally:
        hung.end()
    assert isinstance(error, vorelav.ServiceError), repr(error)
    assert error.status == protocol.WAIT_TIMEOUT
    assert "did not answer Open within 1 s (killed, not ended yet: it is reaped once it ends)" in str(error)
    assert len(stuck) == 1, "the service that the kill did not end is left to be reaped"
    # One reply time-out and one wait for the kill (the reader's close does not wait again), with
    # a margin of 4 s for a loaded machine.
    assert elapsed < 1.0 + KILL_WAIT_SECONDS + 4, elapsed
    # Aborted, the file system lets the killed service end; the reader reaps it.
    deadline = time.monotonic() + BLOCKED_SECONDS
    while children() != before and time.monotonic() < deadline:
        time.sleep(0.05)
    assert children() == before
    pid = stuck.pop()
    assert not os.path.exists(f"/dev/shm/{os.path.basename(service)}.{pid}")
