"""WorkerService: the one service of a worker process (a Dask worker, or any process that runs many
tasks), started on first use, kept across the tasks that read the same file and across files, and
restarted when it died. Needs numpy alone; vorelav.dask attaches one to each Dask worker."""

from __future__ import annotations

import contextlib
import os
import threading
from typing import Iterator, Optional

from . import protocol as p
from .reader import VideoReader
from .service import Service, ServiceError, find_service

# The reader's keyword arguments that set the service's time-outs rather than the file's reading.
TIMEOUTS = {"timeout": 10.0, "open_timeout": 120.0, "connect_timeout": 10.0}
# How long ending the service waits for a task that is using it before it kills the service.
CLOSE_WAIT_SECONDS = 2.0


class SharedService(Service):
    """A service that outlives the readers opened on it: a reader's close() (its shutdown call)
    closes only the reader's file; end() ends the process. Only the process that started it
    talks to it: a forked child that inherited it leaves it alone."""

    def __init__(self, executable: str, connect_timeout: float):
        self.owner = os.getpid()
        super().__init__(executable, connect_timeout, TIMEOUTS["timeout"], TIMEOUTS["open_timeout"])

    def alive(self) -> bool:
        return self.owner == os.getpid() and self.running and self._process.poll() is None

    def shutdown(self) -> None:
        if not self.alive():
            return
        self.unmap()
        try:
            self.request(p.Command.Close)
        except ServiceError:
            pass  # it died: the next use finds it dead and starts another

    def end(self) -> None:
        if self.owner != os.getpid():
            return
        super().shutdown()
        # alive() may have reaped a service that died between two tasks, which Service.shutdown
        # then takes for one that ended by itself: a killed one left its region's name.
        if self._process.returncode != p.EXIT_AFTER_DISCONNECT:
            try:
                os.unlink(f"/dev/shm/{self.instance}")
            except OSError:
                pass

    def kill(self) -> None:
        """Kills the process from another thread than the one using it; that thread sees it die."""
        if self.owner == os.getpid() and self._process.poll() is None:
            self._process.kill()


class WorkerService:
    """The service of one worker and the file it has open.

    `with worker.reader(path, **options) as reader:` gives a VideoReader of `path` opened on the
    worker's service, the same one as the last task's when path and options are the same. Tasks
    of several threads take turns. A task that finds the service dead (ServiceError: the service
    died or stopped answering) fails with that error, and the next task starts a new service.
    `options` are VideoReader's: `numbering` and the other reading options, the time-outs, and
    `service` (the executable; the worker's default when None)."""

    def __init__(self, service: Optional[os.PathLike | str] = None, **timeouts: float):
        unknown = set(timeouts) - set(TIMEOUTS)
        if unknown:
            raise TypeError(f"unknown time-out {', '.join(sorted(unknown))}")
        self.executable = service
        self.timeouts = {**TIMEOUTS, **timeouts}
        self.started: list[int] = []  # process ids of the services this worker started, in turn
        self._lock = threading.Lock()
        self._service: Optional[SharedService] = None
        self._reader: Optional[VideoReader] = None
        self._key: tuple = ()
        self._closed = False  # ended with its worker: no service is started any more

    @property
    def service_pid(self) -> int:
        """The process id of the running service, 0 when none runs."""
        service = self._service
        return service.pid if service is not None and service.alive() else 0

    @contextlib.contextmanager
    def reader(self, path: os.PathLike | str, **options) -> Iterator[VideoReader]:
        with self._lock:
            try:
                yield self._reader_for(os.path.abspath(path), options)
            except ServiceError:
                if self._service is not None and not self._service.alive():
                    self._forget()
                raise

    def request(self, command: p.Command, argument: bytes = b"") -> tuple[int, int]:
        """A request to the service about the file open in the current `reader` block."""
        return self._service.request(command, argument)

    def _reader_for(self, path: str, options: dict) -> VideoReader:
        if self._closed:
            # A task still queued while the worker closes: a service started now could outlive it.
            raise ServiceError(f"{path}: the worker is closing, its service ended: {p.status_text(p.ERROR_BROKEN_PIPE)}",
                               p.ERROR_BROKEN_PIPE, path)
        executable = find_service(options.pop("service", None) or self.executable)
        timeouts = {name: options.pop(name, value) for name, value in self.timeouts.items()}
        key = (path, executable, sorted(options.items()))
        if self._reader is not None and self._key == key and self._service.alive():
            self._apply(timeouts)
            return self._reader
        self._close_file()
        if self._service is not None and (not self._service.alive() or self._service.executable != executable):
            self._service.end()
            self._forget()
        if self._service is None:
            self._service = SharedService(executable, timeouts["connect_timeout"])
            self.started.append(self._service.pid)
        self._apply(timeouts)
        self._service.path = path
        self._reader = VideoReader(path, service=self._service, **options)
        self._key = key
        return self._reader

    def _apply(self, timeouts: dict) -> None:
        self._service.reply_timeout = timeouts["timeout"]
        self._service.long_timeout = timeouts["open_timeout"]

    def _close_file(self) -> None:
        reader, self._reader, self._key = self._reader, None, ()
        if reader is not None:
            reader.close()

    def _forget(self) -> None:
        self._reader, self._key, self._service = None, (), None

    def close(self) -> None:
        """Ends the service and reaps it; later tasks fail with ServiceError (ERROR_BROKEN_PIPE).
        A task still using it after CLOSE_WAIT_SECONDS sees its service killed (ServiceError); its
        thread reaps it."""
        self._closed = True
        if self._lock.acquire(timeout=CLOSE_WAIT_SECONDS):
            try:
                service = self._service
                self._forget()
                if service is not None:
                    service.end()
            finally:
                self._lock.release()
        elif self._service is not None:
            self._service.kill()


_process_lock = threading.Lock()
_process_service: Optional[WorkerService] = None


def process_service() -> WorkerService:
    """The WorkerService of this process, for tasks that run outside a Dask worker (the threaded
    or multiprocessing scheduler); its service ends when the process exits."""
    global _process_service
    with _process_lock:
        if _process_service is None:
            import atexit

            _process_service = WorkerService()
            atexit.register(_process_service.close)
        return _process_service


def _forget_in_child() -> None:
    # A forked child starts its own service when it needs one; the parent's stays the parent's.
    global _process_service, _process_lock
    _process_service = None
    _process_lock = threading.Lock()


os.register_at_fork(after_in_child=_forget_in_child)
