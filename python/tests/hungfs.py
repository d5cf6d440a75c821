"""A file system that stops answering, as a hung network or FUSE mount does: a FUSE mount made
straight on /dev/fuse (root only) whose daemon is this test. `silent` answers nothing, so even
stat of a name in it blocks; otherwise stat of FILE_NAME is answered (a regular file) and every
open, read and statfs is taken from the kernel and never answered, which leaves the caller in an
uninterruptible wait that not even SIGKILL ends. `end()` aborts the connection: every waiting
call then fails and the stuck processes go on."""

from __future__ import annotations

import ctypes
import errno
import os
import select
import stat
import struct
import threading

FILE_NAME = "movie.mkv"

IN_HEADER = struct.Struct("<IIQQIIIHH")  # len, opcode, unique, nodeid, uid, gid, pid, extlen, pad
OUT_HEADER = struct.Struct("<IiQ")  # len, error, unique
ATTR = struct.Struct("<6Q10I")  # ino, size, blocks, a/m/ctime, their nsec, mode, nlink, uid, gid, rdev, blksize, flags
LOOKUP, FORGET, GETATTR, INIT, INTERRUPT, BATCH_FORGET = 1, 2, 3, 26, 36, 42
HUNG = {14, 15, 17, 27}  # OPEN, READ, STATFS, OPENDIR
ROOT_NODE, FILE_NODE = 1, 2


class HungFileSystem:
    """Mounted on `folder`; raises OSError when this process may not mount it."""

    def __init__(self, folder: str, silent: bool):
        self.folder = folder
        self._fd = os.open("/dev/fuse", os.O_RDWR | os.O_NONBLOCK | os.O_CLOEXEC)
        libc = ctypes.CDLL(None, use_errno=True)
        options = f"fd={self._fd},rootmode=40000,user_id={os.geteuid()},group_id={os.getegid()}".encode()
        if libc.mount(b"vorelav-hung", folder.encode(), b"fuse", 0, options) != 0:
            error = ctypes.get_errno()
            os.close(self._fd)
            raise OSError(error, os.strerror(error), folder)
        self._libc = libc
        self._stop_read, self._stop_write = os.pipe()
        self._thread = None
        if not silent:
            self._thread = threading.Thread(target=self._serve, daemon=True, name="hung-fs")
            self._thread.start()

    def path(self, name: str = FILE_NAME) -> str:
        return os.path.join(self.folder, name)

    def end(self) -> None:
        """Aborts the connection (closing the last descriptor of /dev/fuse does) and unmounts."""
        if self._fd < 0:
            return
        os.write(self._stop_write, b"x")
        if self._thread is not None:
            self._thread.join()
        os.close(self._fd)
        self._fd = -1
        os.close(self._stop_read)
        os.close(self._stop_write)
        self._libc.umount2(self.folder.encode(), 2)  # MNT_DETACH

    def _serve(self) -> None:
        poller = select.poll()
        poller.register(self._fd, select.POLLIN)
        poller.register(self._stop_read, select.POLLIN)
        while True:
            ready = dict(poller.poll())
            if self._stop_read in ready:
                return
            try:
                request = os.read(self._fd, 1 << 20 | 4096)
            except BlockingIOError:
                continue
            self._answer(request)

    def _answer(self, request: bytes) -> None:
        _, opcode, unique, node = IN_HEADER.unpack_from(request)[:4]
        body = request[IN_HEADER.size :]
        if opcode in HUNG or opcode in (FORGET, BATCH_FORGET, INTERRUPT):
            return  # taken and never answered (the forgets and interrupts want no answer)
        if opcode == INIT:
            _major, minor = struct.unpack_from("<II", body)
            self._reply(unique, 0, struct.pack("<IIIIHHIIHHI7I", 7, minor, 0, 0, 16, 12, 1 << 16, 1, 1, 0, 0, *[0] * 7))
        elif opcode == LOOKUP and node == ROOT_NODE and body.rstrip(b"\0") == FILE_NAME.encode():
            self._reply(unique, 0, struct.pack("<4Q2I", FILE_NODE, 0, 0, 0, 0, 0) + self._attr(FILE_NODE))
        elif opcode == GETATTR and node in (ROOT_NODE, FILE_NODE):
            self._reply(unique, 0, struct.pack("<QII", 0, 0, 0) + self._attr(node))
        elif opcode == LOOKUP:
            self._reply(unique, -errno.ENOENT)
        else:
            self._reply(unique, -errno.ENOSYS)

    @staticmethod
    def _attr(node: int) -> bytes:
        mode = (stat.S_IFDIR | 0o755) if node == ROOT_NODE else (stat.S_IFREG | 0o644)
        return ATTR.pack(node, 1 << 20, 2048, 0, 0, 0, 0, 0, 0, mode, 1, os.geteuid(), os.getegid(), 0, 4096, 0)

    def _reply(self, unique: int, error: int, payload: bytes = b"") -> None:
        os.write(self._fd, OUT_HEADER.pack(OUT_HEADER.size + len(payload), error, unique) + payload)
