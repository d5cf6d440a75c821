"""One running service process as its host sees it: the process, its pipe and, while a file is
open, its shared memory. Every request waits a bounded time for its reply; a service that does
not answer in time, dies or answers nonsense is killed if need be, reaped, and its shared memory
name removed, and the request raises ServiceError."""

from __future__ import annotations

import contextlib
import mmap
import os
import select
import shutil
import socket
import struct
import subprocess
import threading
import time
from pathlib import Path
from typing import Iterator, Optional

import numpy as np

from . import protocol as p

# Once the pipe is closed the service exits at once; after this long it is killed.
EXIT_GRACE_SECONDS = 3.0
# A killed process is gone within this time; waiting longer would only hide a stuck kernel.
KILL_WAIT_SECONDS = 5.0


class ServiceError(Exception):
    """A failure reported by the service or of the service: `status` is the status (unsigned
    32-bit, 0x80004005 for E_FAIL), `path` the media file it concerns (None before one is named)."""

    def __init__(self, message: str, status: int, path: Optional[str] = None):
        super().__init__(message)
        self.status = status
        self.path = path

    def __reduce__(self):
        # Status and path survive pickling, so that an error raised in another process (a Dask
        # worker) reaches its caller whole.
        return (type(self), (str(self), self.status, self.path))


def service_candidates() -> list[Path]:
    """The places, in order, where `find_service` looks for VorelAvSvc when neither `service=` nor
    $VORELAV_SERVICE names it, before PATH: beside this package, the bin folder of the tree it is
    installed in (PREFIX/lib/python3/dist-packages/vorelav -> PREFIX/bin, a venv's
    lib/python3.11/site-packages/vorelav -> its bin), and, run from a source checkout
    (CHECKOUT/python/vorelav), the checkout's build/bin."""
    here = Path(__file__).resolve().parent
    candidates = [here / p.SERVICE_FILE_NAME]
    candidates += [parent / "bin" / p.SERVICE_FILE_NAME for parent in list(here.parents)[:4]]
    checkout = here.parent.parent
    if here.parent.name == "python" and (checkout / "CMakeLists.txt").is_file() and (here.parent / "CMakeLists.txt").is_file():
        candidates.append(checkout / "build" / "bin" / p.SERVICE_FILE_NAME)
    return list(dict.fromkeys(candidates))


def find_service(service: Optional[os.PathLike | str] = None) -> str:
    """The service executable: `service` when given, else $VORELAV_SERVICE, else the first of
    `service_candidates()` that is an executable file, else the one on PATH. ServiceError
    (ERROR_FILE_NOT_FOUND) naming every place looked in when there is none."""
    if service is not None:
        return os.fspath(service)
    if os.environ.get("VORELAV_SERVICE"):
        return os.environ["VORELAV_SERVICE"]
    candidates = service_candidates()
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    on_path = shutil.which(p.SERVICE_FILE_NAME)
    if on_path:
        return on_path
    looked = ", ".join(map(str, candidates))
    raise ServiceError(
        f"service not found: {p.SERVICE_FILE_NAME} is not named by $VORELAV_SERVICE, nor in {looked}, nor on PATH "
        "(give its path with service= or $VORELAV_SERVICE)",
        p.ERROR_FILE_NOT_FOUND,
    )


def _exit_text(code: Optional[int]) -> str:
    if code is None:
        return "killed, not ended yet: it is reaped once it ends"
    if code < 0:
        return f"killed by signal {-code}"
    return f"exit code {code}"


def peer_is_own_user(sock: socket.socket) -> bool:
    """True when the process at the other end of a connected Unix socket runs as our effective user."""
    creds = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    _pid, uid, _gid = struct.unpack("3i", creds)
    return uid == os.geteuid()


def _reap_later(process: subprocess.Popen, instance: str) -> None:
    """Waits for a killed service that has not ended yet (a process in a wait of the kernel that a
    kill does not break, such as a read from a file system that stopped answering), reaps it and
    removes its shared memory name."""
    process.wait()
    if process.returncode != p.EXIT_AFTER_DISCONNECT:
        _remove_region_name(instance)


def _remove_region_name(instance: str) -> None:
    try:
        os.unlink(f"/dev/shm/{instance}")
    except OSError:
        pass


class Service:
    """A started service. Its requests are serialised (`serialised()`, which a caller also holds
    around a request and the reading of the shared memory it fills). It belongs to the process that
    started it: in a forked child every request raises ServiceError, and ending it there only
    closes the child's copies of the pipe and the mapping."""

    def __init__(self, executable: str, connect_timeout: float, reply_timeout: float, long_timeout: float):
        self.lock = threading.RLock()
        self.owner = os.getpid()
        self.executable = executable
        self.reply_timeout = reply_timeout
        self.long_timeout = long_timeout
        self.path: Optional[str] = None  # the media file named in messages
        self._process: Optional[subprocess.Popen] = None
        self._left_to_reaper = False  # killed but not ended: a thread reaps it when it ends
        self._socket: Optional[socket.socket] = None
        self._region: Optional[mmap.mmap] = None
        self.region: Optional[np.ndarray] = None  # the mapping as bytes, while a file is open
        self.frame: Optional[np.ndarray] = None  # the mapping as one frame (height, width, channels)
        self.instance = ""
        self._start(connect_timeout)

    # -- process and pipe ---------------------------------------------------------------------

    def _start(self, connect_timeout: float) -> None:
        if not (os.path.isfile(self.executable) and os.access(self.executable, os.X_OK)):
            raise ServiceError(
                f"service not found: {self.executable} (give its path with service=)", p.ERROR_FILE_NOT_FOUND
            )
        # The service ends with this process; named as its launcher, it also ends when this process
        # dies before the service runs far enough to watch its parent.
        launcher = {**os.environ, "VORELAV_PARENT_PID": str(os.getpid())}
        self._process = subprocess.Popen([self.executable], stdin=subprocess.DEVNULL, close_fds=True, env=launcher)
        # The service names itself after its own executable file, links resolved.
        self.instance = f"{os.path.basename(os.path.realpath(self.executable))}.{self._process.pid}"
        address = b"\0" + (p.PIPE_PREFIX + self.instance).encode()
        deadline = time.monotonic() + connect_timeout
        pause = 0.001
        while True:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET | socket.SOCK_CLOEXEC)
            try:
                sock.connect(address)
            except (FileNotFoundError, ConnectionRefusedError, BlockingIOError):
                # Nobody listens yet, or the name is bound but not listening yet: worth waiting for.
                sock.close()
            except OSError as error:
                sock.close()
                self._abandon("refused the connection", p.ERROR_BROKEN_PIPE, grace=0.2, detail=str(error))
            else:
                # Anybody may bind the predictable name first: only a server of our own user is ours.
                if not peer_is_own_user(sock):
                    sock.close()
                    self._abandon("pipe is held by a process of another user", p.ERROR_ACCESS_DENIED, grace=0)
                self._socket = sock
                return
            if self._process.poll() is not None:
                self._abandon("ended before accepting the connection", p.ERROR_BROKEN_PIPE, grace=0)
            if time.monotonic() >= deadline:
                self._abandon(f"did not accept the connection within {connect_timeout:g} s", p.WAIT_TIMEOUT, grace=0)
            time.sleep(pause)
            pause = min(pause * 2, 0.05)

    @property
    def pid(self) -> int:
        return self._process.pid if self._process else 0

    @property
    def running(self) -> bool:
        return self._socket is not None

    def request(self, command: p.Command, argument: bytes = b"", timeout: Optional[float] = None) -> tuple[int, int]:
        """Sends one request and returns (status, value); value is 0 for a 4-byte reply. Raises
        ServiceError when the service does not answer within `timeout` (the reply time-out when
        None), dies, or gives a reply of the wrong size; also in a forked child."""
        with self.serialised():
            return self._request(command, argument, timeout)

    @contextlib.contextmanager
    def serialised(self) -> Iterator[None]:
        """Holds the lock for a request, or for requests and the reading of the shared memory they
        fill. ServiceError in a process other than the one that started the service: a forked
        child shares the pipe, and its requests would take the replies of its parent's (the check
        comes first, since a thread of the parent may have held the lock at the fork)."""
        if os.getpid() != self.owner:
            raise ServiceError(
                f"{self._where()}the service belongs to process {self.owner}: a forked child cannot use it "
                f"(open a reader of its own in the child): {p.status_text(p.ERROR_PIPE_NOT_CONNECTED)}",
                p.ERROR_PIPE_NOT_CONNECTED,
                self.path,
            )
        with self.lock:
            yield

    def _request(self, command: p.Command, argument: bytes, timeout: Optional[float]) -> tuple[int, int]:
        if self._socket is None:
            raise ServiceError(f"{self._where()}the service is not running", p.ERROR_BROKEN_PIPE, self.path)
        name = command.name
        expected = p.COMMANDS[command].reply_bytes
        timeout = self.reply_timeout if timeout is None else timeout
        try:
            self._socket.send(p.le32(command) + argument, socket.MSG_NOSIGNAL)
        except OSError:
            self._abandon(f"died before {name}", p.ERROR_BROKEN_PIPE, grace=0.2)
        poller = select.poll()
        poller.register(self._socket, select.POLLIN)
        if not poller.poll(max(0, int(timeout * 1000))):
            self._abandon(f"did not answer {name} within {timeout:g} s", p.WAIT_TIMEOUT, grace=0)
        try:
            reply = self._socket.recv(2 * p.VALUE_REPLY_BYTES)
        except OSError:
            reply = b""
        if not reply:
            self._abandon(f"died during {name}", p.ERROR_BROKEN_PIPE, grace=0.2)
        if len(reply) != expected:
            self._abandon(f"gave a malformed reply to {name} ({len(reply)} bytes)", p.ERROR_INVALID_DATA, grace=0)
        status = p.read_le32(reply)
        value = p.read_le32(reply, p.STATUS_REPLY_BYTES) if expected == p.VALUE_REPLY_BYTES else 0
        return status, value

    def _where(self) -> str:
        return f"{self.path}: " if self.path else ""

    def _abandon(self, reason: str, status: int, grace: float, detail: str = "") -> None:
        """Ends a service that failed its host and raises ServiceError."""
        self._end(grace)
        code = self._process.returncode if self._process else None
        text = f"{self._where()}the service {reason} ({_exit_text(code)}"
        text += f", {detail})" if detail else ")"
        raise ServiceError(f"{text}: {p.status_text(status)}", status, self.path)

    def _end(self, grace: float) -> None:
        """Closes the pipe, gives the service `grace` seconds to exit, kills it after that, and
        reaps it. A service that was killed, or died, had no chance to remove its shared memory
        name; its name carries its own process id, so nobody else uses it. One that a kill does not
        end within KILL_WAIT_SECONDS is left to a thread that reaps it when it ends. In a forked
        child only the child's copies of the pipe and the mapping are closed."""
        self.unmap()
        if self._socket is not None:
            self._socket.close()
            self._socket = None
        process = self._process
        if process is None or process.returncode is not None or self._left_to_reaper or os.getpid() != self.owner:
            return
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            process.kill()
            try:
                process.wait(timeout=KILL_WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                threading.Thread(target=_reap_later, args=(process, self.instance), daemon=True,
                                 name=f"reap {self.instance}").start()
                self._left_to_reaper = True
                return
        if process.returncode != p.EXIT_AFTER_DISCONNECT:
            _remove_region_name(self.instance)

    def shutdown(self) -> None:
        """Ends the service and reaps it; nothing is left running. Safe to call again."""
        if os.getpid() != self.owner:
            self._end(0)
            return
        with self.lock:
            self._end(EXIT_GRACE_SECONDS)

    # -- shared memory ------------------------------------------------------------------------

    def map(self) -> None:
        """Maps the region the service made for the file just opened (read-only)."""
        self.unmap()
        fd = os.open(f"/dev/shm/{self.instance}", os.O_RDONLY | os.O_CLOEXEC)
        try:
            size = os.fstat(fd).st_size
            self._region = mmap.mmap(fd, size, mmap.MAP_SHARED, mmap.PROT_READ)
        finally:
            os.close(fd)
        self.region = np.frombuffer(self._region, dtype=np.uint8)

    def shape_frames(self, width: int, height: int, bits_per_pixel: int) -> None:
        """Views the mapping as one frame: rows `stride` bytes apart, the padding left out.
        ServiceError when the mapping cannot hold such a frame."""
        wide = bits_per_pixel in (48, 64)  # 16 bits per channel
        channels = bits_per_pixel // (16 if wide else 8)
        stride = p.frame_stride(width, bits_per_pixel)
        if (width <= 0 or height <= 0 or bits_per_pixel not in (8, 24, 32, 48, 64) or self.region is None
                or stride * height > self.region.size):
            raise ServiceError(
                f"{self._where()}the service reported a frame its shared memory cannot hold "
                f"({width}x{height}, {bits_per_pixel} bits): {p.status_text(p.ERROR_INVALID_DATA)}",
                p.ERROR_INVALID_DATA,
                self.path,
            )
        rows = self.region[: stride * height]
        if wide:
            rows = rows.view("<u2")
        rows = rows.reshape(height, stride // (2 if wide else 1))
        self.frame = rows[:, : width * channels].reshape(height, width, channels)

    def unmap(self) -> None:
        self.frame = None
        self.region = None
        if self._region is not None:
            try:
                self._region.close()
            except BufferError:
                pass  # a view of it is still alive; the mapping goes with the last one
            self._region = None
