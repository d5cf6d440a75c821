"""Errors carry the status and the file; the service never outlives its reader, also when the
reader fails, is only garbage-collected, or the service dies or stops answering."""

from __future__ import annotations

import gc
import os
import signal
import socket
import time

import pytest

import vorelav
from vorelav import protocol
from conftest import children


def gone(pid: int) -> bool:
    return pid not in children() and not os.path.exists(f"/proc/{pid}")


@pytest.mark.parametrize(
    "name, status, words",
    [
        ("notes.txt", protocol.E_FAIL, "not a media file the service can open"),
        ("fifo", protocol.ERROR_BAD_FILE_TYPE, "not a regular file, the service refused it"),
        ("audio_only.m4a", protocol.E_POINTER, "has no video stream (opened as audio only)"),
    ],
)
def test_refused_files_raise_with_status_and_name_and_leave_no_service(service, media, name, status, words):
    before = children()
    with pytest.raises(vorelav.ServiceError) as caught:
        vorelav.VideoReader(media[name])
    assert caught.value.status == status
    assert caught.value.path == str(media[name])
    assert str(caught.value) == f"{media[name]}: {words}: {protocol.status_text(status)}"
    assert children() == before


def test_missing_service_and_missing_file(service, media, tmp_path):
    with pytest.raises(vorelav.ServiceError) as caught:
        vorelav.VideoReader(media["h264_aac.mp4"], service=tmp_path / "NoSuchService")
    assert caught.value.status == protocol.ERROR_FILE_NOT_FOUND
    assert "NoSuchService" in str(caught.value)
    with pytest.raises(FileNotFoundError):
        vorelav.VideoReader(tmp_path / "missing.mp4")


def test_service_ends_on_close_with_exception_and_collection(service, media):
    path = media["h264_aac.mp4"]
    reader = vorelav.VideoReader(path)
    pid = reader.service_pid
    assert pid in children()
    reader.close()
    assert gone(pid) and reader.closed
    reader.close()  # again: nothing to do
    with pytest.raises(vorelav.ServiceError):
        reader[0]

    with pytest.raises(RuntimeError):
        with vorelav.VideoReader(path) as reader:
            pid = reader.service_pid
            reader[0]
            raise RuntimeError("the caller fails")
    assert gone(pid)

    reader = vorelav.VideoReader(path)
    pid = reader.service_pid
    iterator = iter(reader)
    next(iterator)  # decode-ahead running, the iterator holds the reader
    del reader, iterator
    gc.collect()
    assert gone(pid)


@pytest.mark.parametrize("signal_number, status", [(signal.SIGKILL, protocol.ERROR_BROKEN_PIPE),
                                                    (signal.SIGSTOP, protocol.WAIT_TIMEOUT)])
def test_a_dead_or_hanging_service_raises_and_is_reaped(service, media, signal_number, status):
    path = media["h264_aac.mp4"]
    with vorelav.VideoReader(path, timeout=2.0) as reader:
        pid = reader.service_pid
        region = f"/dev/shm/{os.path.basename(service)}.{pid}"
        assert os.path.exists(region)
        frames = iter(reader)
        next(frames)
        os.kill(pid, signal_number)
        start = time.monotonic()
        with pytest.raises(vorelav.ServiceError) as caught:
            for _ in frames:
                pass
        # The reply time-out, with a margin for a loaded machine.
        assert time.monotonic() - start < 10
        assert caught.value.status == status
        assert str(path) in str(caught.value)
        assert gone(pid)
        # It could not remove its shared memory name; the reader did.
        assert not os.path.exists(region)
        with pytest.raises(vorelav.ServiceError):
            reader[0]


def test_a_server_of_another_user_is_not_taken_for_the_service():
    from vorelav.service import peer_is_own_user

    own, other_end = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    with own, other_end:
        assert peer_is_own_user(own)
    if os.geteuid() != 0:
        pytest.skip("a server of another user needs root to start one")
    address = b"\0vorelav-test-other-user-%d" % os.getpid()
    ready_read, ready_write = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(ready_read)
            os.setgid(65534)
            os.setuid(65534)
            server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            server.bind(address)
            server.listen(1)
            server.settimeout(10)
            os.write(ready_write, b"x")
            server.accept()[0].recv(1)
        finally:
            os._exit(0)
    os.close(ready_write)
    try:
        assert os.read(ready_read, 1) == b"x"
        client = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        with client:
            client.connect(address)
            assert not peer_is_own_user(client)
    finally:
        os.close(ready_read)
        os.waitpid(child, 0)
