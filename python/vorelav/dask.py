"""Many files on a Dask cluster: lazy frame arrays, frames of many files, and a table of their
properties, each task decoded by the service of the worker that runs it.

    import distributed, vorelav.dask
    client = distributed.Client("tcp://scheduler:8786")      # or distributed.LocalCluster()
    vorelav.dask.register(client)                             # optional: the builders do it
    frames = vorelav.dask.video_array("/data/movie.mkv", chunk_frames=64)
    brightness = frames[::30].mean(axis=(1, 2, 3)).compute()
    table = vorelav.dask.probe(paths).compute()               # one row per file, errors in a column
    sheets = vorelav.dask.read_frames(paths, frames=slice(0, None, 250)).compute()

Every worker process runs one service (VorelAvSvc must be installed on every worker host, found
as VideoReader finds it), started by its first task, kept across its tasks, ended when the worker
closes; a `distributed` worker plugin does that. A task that finds its service dead fails with a
ServiceError carrying the status, so that Dask's retries (`compute(retries=n)`) run it again on a
new service. Paths are read by the workers: relative ones are made absolute here. Without a
`distributed` client the same graphs run on Dask's local schedulers, with one service per process.

Needs Dask (`python3-dask`, `python3-distributed`, `python3-pandas` on Debian); `import vorelav`
alone needs numpy only.
"""

from __future__ import annotations

import os
import weakref
from typing import Callable, Iterable, Optional, Sequence, Union

import numpy as np

try:
    import dask
    import dask.array as da
    import dask.bag as db
    import dask.dataframe as dd
    import distributed
    import pandas as pd
    from dask.array.core import getter_nofancy
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph
    from distributed.diagnostics.plugin import WorkerPlugin
except ImportError as error:  # pragma: no cover - the message is the point
    raise ImportError(
        f"vorelav.dask needs Dask, distributed and pandas ({error}); on Debian: "
        "apt-get install python3-dask python3-distributed python3-pandas"
    ) from error

from . import protocol as p
from .reader import VideoReader
from .service import ServiceError
from .worker_service import WorkerService, process_service

PLUGIN_NAME = "vorelav"

# Frames of a file: None (all), a slice, frame numbers, or a function of the open reader giving
# either of those.
Frames = Union[None, slice, Sequence[int], Callable[[VideoReader], Union[slice, Sequence[int]]]]


class VorelAvPlugin(WorkerPlugin):
    """Gives every worker its WorkerService (one service per worker, started by the first task
    that needs it) and ends that service when the worker closes. `service` is the executable,
    found as VideoReader finds it when None; `timeouts` are VideoReader's defaults for the
    worker's readers (timeout, open_timeout, connect_timeout)."""

    name = PLUGIN_NAME

    def __init__(self, service: Optional[os.PathLike | str] = None, **timeouts: float):
        self.service = os.fspath(service) if service is not None else None
        self.timeouts = timeouts
        self.worker_service: Optional[WorkerService] = None

    def setup(self, worker) -> None:
        self.worker_service = WorkerService(self.service, **self.timeouts)

    def teardown(self, worker) -> None:
        if self.worker_service is not None:
            self.worker_service.close()


# Clients whose scheduler already has the plugin: registering again would end running services.
_registered: "weakref.WeakSet[distributed.Client]" = weakref.WeakSet()


def register(client: Optional["distributed.Client"] = None, service: Optional[os.PathLike | str] = None,
             **timeouts: float) -> None:
    """Registers the worker plugin with the scheduler of `client` (the default client when None),
    for the workers there and every worker that joins or restarts later. The builders below call
    it with no arguments once per client; call it first to choose the service or the time-outs."""
    client = client or distributed.default_client()
    client.register_worker_plugin(VorelAvPlugin(service, **timeouts), name=PLUGIN_NAME)
    _registered.add(client)


def _register_default_client() -> None:
    try:
        client = distributed.default_client()
    except ValueError:
        return  # no distributed client: the local schedulers use one service per process
    if client not in _registered:
        register(client)


def worker_service() -> WorkerService:
    """The WorkerService of the worker running the current task (the process's own outside a
    Dask worker). A worker that has no plugin yet (a graph computed on a scheduler that was not
    given it) gets one, ended with the worker all the same."""
    try:
        worker = distributed.get_worker()
    except ValueError:
        return process_service()
    plugin = worker.plugins.get(PLUGIN_NAME)
    if plugin is None:
        plugin = worker.plugins.setdefault(PLUGIN_NAME, VorelAvPlugin())
    if plugin.worker_service is None:
        plugin.setup(worker)
    return plugin.worker_service


def _absolute(path: os.PathLike | str) -> str:
    return os.path.abspath(os.fspath(path))


# -- properties ---------------------------------------------------------------------------------

# The table's columns, their types, and what a file that could not be opened has in them.
COLUMNS = {
    "path": "object",
    "error": "object",  # None, or the message of the error
    "status": "int64",  # 0, or the status of the error (ServiceError's, else a folded system error)
    "frames": "Int64",
    "width": "Int64",
    "height": "Int64",
    "channels": "Int64",  # 3 BGR, 4 BGRA
    "fps": "float64",
    "duration": "float64",  # frames / fps, seconds
    "codec_tag": "object",
    "numbering": "object",
    "audio_channels": "Int64",  # 0 without an audio stream
    "sample_rate": "Int64",
}
_OS_STATUSES = {2: p.ERROR_FILE_NOT_FOUND, 13: p.ERROR_ACCESS_DENIED}


def _audio_value(worker: WorkerService, command: p.Command) -> int:
    """An audio property of the open file, 0 when the file has no audio stream."""
    status, value = worker.request(command)
    return 0 if p.failed(status) else p.as_int32(value)


def _properties(path: str, options: dict) -> dict:
    """The row of one file; an error that concerns the file goes into the row."""
    row: dict = {"path": path, "error": None, "status": 0}
    worker = worker_service()
    try:
        with worker.reader(path, **options) as reader:
            row.update(frames=len(reader), width=reader.width, height=reader.height, channels=reader.shape[2],
                       fps=reader.fps, duration=len(reader) / reader.fps if reader.fps > 0 else float("nan"),
                       codec_tag=reader.codec_tag, numbering=reader.numbering,
                       audio_channels=_audio_value(worker, p.Command.GetChannels),
                       sample_rate=_audio_value(worker, p.Command.GetSampleRate))
    except ServiceError as error:
        row.update(error=str(error), status=error.status)
    except (OSError, ValueError) as error:
        row.update(error=str(error), status=_OS_STATUSES.get(getattr(error, "errno", None), p.E_FAIL))
    return row


def _table(rows: list[dict]) -> "pd.DataFrame":
    frame = pd.DataFrame(rows, columns=list(COLUMNS))
    return frame.astype(COLUMNS)


def _probe_part(paths: list[str], options: dict) -> "pd.DataFrame":
    return _table([_properties(path, options) for path in paths])


def probe(paths: Iterable[os.PathLike | str], files_per_partition: int = 8, **reader_options) -> "dd.DataFrame":
    """A lazy table of every file's properties, one row per path in the order given, in
    partitions of `files_per_partition` files (see COLUMNS). A file that cannot be opened (missing,
    not a media file, a folder, no video stream, a service that died or hung on it) has its error
    message and status in its row and no properties; the other rows are unaffected.
    `reader_options` are VideoReader's (numbering, time-outs)."""
    _register_default_client()
    paths = [_absolute(path) for path in paths]
    size = max(1, int(files_per_partition))
    parts = [dask.delayed(_probe_part, pure=False)(paths[i : i + size], reader_options)
             for i in range(0, len(paths), size)]
    meta = _table([])
    if not parts:
        return dd.from_pandas(meta, npartitions=1)
    return dd.from_delayed(parts, meta=meta, verify_meta=False)


# -- one file as an array -----------------------------------------------------------------------


class VideoSource:
    """What a `video_array` chunk reads from: the file's path and reader options, small enough to
    ship with every task (no reader travels); indexing it on a worker reads the frames there."""

    def __init__(self, path: str, options: dict, frame_count: int, frame_shape: tuple[int, int, int]):
        self.path = path
        self.options = options
        self.shape = (frame_count, *frame_shape)
        self.dtype = np.dtype(np.uint16 if options.get("pixel_format") in ("bgr48", "rgb48") else np.uint8)
        self.ndim = 4

    def __getitem__(self, key) -> np.ndarray:
        key = key if isinstance(key, tuple) else (key,)
        frames, rest = key[0], key[1:]
        with worker_service().reader(self.path, **self.options) as reader:
            if (len(reader), *reader.shape) != self.shape:
                raise ValueError(f"{self.path}: the file changed since its array was made: "
                                 f"{(len(reader), *reader.shape)} instead of {self.shape}")
            # A run of frames in order is decoded ahead by the reader.
            data = reader[frames] if isinstance(frames, slice) else reader[int(frames)]
        if not rest:
            return data
        return data[(slice(None), *rest)] if isinstance(frames, slice) else data[rest]


def video_array(path: os.PathLike | str, chunk_frames: int = 64, **reader_options) -> "da.Array":
    """The frames of one file as a lazy uint8 array (frames, height, width, channels), BGR or BGRA,
    one chunk per run of `chunk_frames` frames. The file's properties are read when the array is
    made (on the cluster when a distributed client is the default). Slices and reductions read only
    the frames they need: `arr[::30]` decodes every 30th frame. `reader_options` are VideoReader's
    (numbering, time-outs, and the reading options it takes); ServiceError when the file cannot be
    opened."""
    if chunk_frames < 1:
        raise ValueError(f"chunk_frames must be at least 1, not {chunk_frames}")
    _register_default_client()
    path = _absolute(path)
    row = dask.delayed(_properties, pure=False)(path, reader_options).compute()
    if row["error"] is not None:
        if row["status"] in _OS_STATUSES.values() and not os.path.exists(path):
            raise FileNotFoundError(2, "No such file or directory", path)
        raise ServiceError(row["error"], row["status"], path)
    source = VideoSource(path, reader_options, row["frames"], (row["height"], row["width"], row["channels"]))
    try:
        stat = os.stat(path)
        version = (stat.st_size, stat.st_mtime_ns)
    except OSError:
        version = ()  # a path only the workers see
    name = "vorelav-frames-" + tokenize(path, version, sorted(reader_options.items()), source.shape, chunk_frames)
    # Plain getter tasks, not a blockwise layer: Dask's optimisation then folds a later slice into
    # the getter's, so that a chunk task reads only the frames asked of it.
    original = "original-" + name
    graph: dict = {original: source}
    starts = range(0, source.shape[0], chunk_frames)
    whole = tuple(slice(0, extent) for extent in source.shape[1:])
    for i, start in enumerate(starts):
        stop = min(start + chunk_frames, source.shape[0])
        graph[(name, i, 0, 0, 0)] = (getter_nofancy, original, (slice(start, stop), *whole), False, False)
    chunks = (tuple(min(chunk_frames, source.shape[0] - start) for start in starts) or (0,),
              *((extent,) for extent in source.shape[1:]))
    return da.Array(HighLevelGraph.from_collections(name, graph, dependencies=()), name, chunks,
                    meta=np.empty((0, 0, 0, 0), dtype=source.dtype))


# -- frames of many files -----------------------------------------------------------------------


def _read_file(path: str, frames: Frames, options: dict) -> np.ndarray:
    with worker_service().reader(path, **options) as reader:
        chosen = frames(reader) if callable(frames) else frames
        if chosen is None:
            return reader[:]
        if isinstance(chosen, slice):
            return reader[chosen]
        return reader.get_batch(chosen)


def read_frames(paths: Iterable[os.PathLike | str], frames: Frames = None, **reader_options) -> "db.Bag":
    """The frames of many files as a lazy bag with one element per path, in the order given: a
    uint8 array (k, height, width, channels) of the frames chosen by `frames`, one task per file.
    `frames` is None (every frame, decoded ahead), a slice (`slice(0, None, 25)`), frame numbers
    (negative ones count from the end), or a function of the open VideoReader that returns either
    (`lambda r: range(0, len(r), round(r.fps * 10))` for a frame every 10 seconds). A file that
    cannot be read fails its task with ServiceError (FileNotFoundError, IndexError); use `probe`
    first to pick the files that open. `.map(f)` runs f on the worker beside the read, so that
    only f's results travel; `.to_delayed()` gives one delayed object per file."""
    _register_default_client()
    paths = [_absolute(path) for path in paths]
    if not paths:
        return db.from_sequence([], npartitions=1)
    return db.from_sequence(paths, npartitions=len(paths)).map(_read_file, frames, reader_options)
