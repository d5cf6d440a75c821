"""VideoReader: the frames and audio of one media file, decoded by a service process of its own."""

from __future__ import annotations

import errno
import fractions
import numbers
import operator
import os
import struct
import threading
import warnings
import weakref
from typing import Any, Iterable, Iterator, Optional, Sequence, Union, overload

import numpy as np

from . import protocol as p
from .service import Service, ServiceError, find_service

# The numberings a reader takes, by the name of what frame n counts.
NUMBERINGS = {"time": p.FrameNumbering.ByTime, "pictures": p.FrameNumbering.ByPicture}

# The frame choices a reader takes, by name.
PIXEL_FORMATS = {"bgr": p.PixelFormat.Bgr, "rgb": p.PixelFormat.Rgb, "gray": p.PixelFormat.Gray,
                 "bgr48": p.PixelFormat.Bgr48, "rgb48": p.PixelFormat.Rgb48}
ORIENTATIONS = {"coded": p.Orientation.Coded, "display": p.Orientation.Display}
CONVERSIONS = {"exact": p.Conversion.Exact, "fast": p.Conversion.Fast}


def _choice(name: str, value: str, names: dict) -> int:
    if value not in names:
        raise ValueError(f"{name} must be one of {', '.join(map(repr, names))}, not {value!r}")
    return int(names[value])


def _output_size(size) -> tuple[int, int]:
    if size is None:
        return (0, 0)
    try:
        width, height = (int(side) for side in size)
    except (TypeError, ValueError):
        raise ValueError(f"size must be None or (width, height), not {size!r}") from None
    if not (1 <= width <= 0xFFFF and 1 <= height <= 0xFFFF):
        raise ValueError(f"size must be (width, height) of 1 to 65535 pixels each, not {size!r}")
    return (width, height)


# The ring the service decodes ahead into while frames are read in order.
DECODE_AHEAD_BUFFERS = 8
INT32_MAX = 2**31 - 1

# What a reader is indexed with: a frame number, a slice, or a batch of frame numbers.
FrameNumbers = Union[Sequence[int], np.ndarray, range]


class ReaderClosedError(ServiceError, ValueError):
    """A read from a reader after its close(): a ValueError, as a read from a closed file is (and
    a ServiceError, ERROR_PIPE_NOT_CONNECTED, as it was before readers told the two apart)."""


def _open_failure(status: int) -> str:
    """What a refused Open means, in the tool's words: only the decoder's refusal (E_FAIL) says
    that the file is no media file."""
    if status == p.E_FAIL:
        return "not a media file the service can open"
    if status == p.ERROR_BAD_FILE_TYPE:
        return "not a regular file, the service refused it"
    return "cannot be opened by the service"


def _check_exists(path: str, timeout: float) -> None:
    """FileNotFoundError unless `path` names something, as os.path.exists decides; ServiceError
    (WAIT_TIMEOUT) when its file system does not answer within `timeout` seconds. The stat runs on
    a thread of its own, since a hung network or FUSE mount blocks it for ever; that thread is left
    to end when the file system answers."""
    result: list[bool] = []

    def check() -> None:
        try:
            os.stat(path)
            result.append(True)
        except (OSError, ValueError):
            result.append(False)

    checker = threading.Thread(target=check, daemon=True, name="vorelav stat")
    checker.start()
    checker.join(timeout)
    if not result:
        raise ServiceError(
            f"{path}: its file system did not answer within {timeout:g} s: {p.status_text(p.WAIT_TIMEOUT)}",
            p.WAIT_TIMEOUT,
            path,
        )
    if not result[0]:
        raise FileNotFoundError(2, "No such file or directory", path)


def _start_service(reader, path, service, timeout: float, open_timeout: float, connect_timeout: float) -> bytes:
    """Sets the reader's `path`, its `_service` (started) and the `_finalizer` that ends it; the
    path as the service is to open it."""
    reader.path = os.fspath(path)
    # Joined with the current folder, not normalised: "link/../movie.mkv" is then resolved by
    # the kernel as this process would open it, ".." after the link's target.
    encoded = os.fsencode(os.path.join(os.getcwd(), reader.path))
    if b"\0" in encoded:
        raise ValueError(f"{reader.path!r}: a path cannot hold a NUL character")
    _check_exists(reader.path, timeout)
    # A started Service (vorelav.dask's one per worker) is used as it is, with its own time-outs;
    # close() then calls its shutdown(), which for such a service closes only the file.
    reader._service = service if isinstance(service, Service) else Service(
        find_service(service), connect_timeout, timeout, open_timeout)
    reader._service.path = reader.path
    # The service ends with the reader, also when the reader is only garbage-collected or the
    # interpreter exits; the finalizer holds the service, never the reader.
    reader._finalizer = weakref.finalize(reader, reader._service.shutdown)
    return encoded


class _ServiceReader:
    """What a reader of one file through a service of its own is and does besides reading: its
    errors, its end, `with`. The reader sets `path`, `_service` and `_finalizer` (_start_service)."""

    # -- errors and plain values --------------------------------------------------------------

    def _error(self, what: str, status: int) -> ServiceError:
        return ServiceError(f"{self.path}: {what}: {p.status_text(status)}", status, self.path)

    def _value(self, status: int, value: int, what: str) -> int:
        if p.failed(status):
            raise self._error(f"cannot read the {what}", status)
        return value

    # -- life ---------------------------------------------------------------------------------

    def close(self) -> None:
        """Ends the service and reaps it. The reader cannot be used afterwards; safe to call again."""
        self._finalizer()

    @property
    def closed(self) -> bool:
        return not self._service.running

    @property
    def service_pid(self) -> int:
        """The process id of the service (also after it ended)."""
        return self._service.pid

    def __enter__(self):
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()


class VideoReader(_ServiceReader):
    """Frames of a video file as numpy arrays, decoded out of process.

    `VideoReader(path)` starts the service (see `find_service`), opens the file and reads its
    properties; `close()`, the end of a `with` block or garbage collection end the service. Frames
    are uint8 arrays (height, width, 3) in BGR order, or (height, width, 4) BGRA when the source has
    alpha, each a copy the caller owns.

    `pixel_format`: "bgr" (the default), "rgb" (RGB, RGBA with alpha), "gray" (height, width, 1),
    or "bgr48" and "rgb48": uint16 arrays with 16 bits per channel, a fourth for alpha, so that 10-
    and 12-bit sources keep their depth. `size=(width, height)` scales the frames (bicubic, as the
    ffmpeg tool's scale filter); `orientation="display"` turns and mirrors them upright by the
    stream's display matrix (width and height then are the upright picture's);
    `conversion="fast"` converts with bicubic without accurate rounding, several times cheaper.
    `reader.dtype` and `reader.shape` tell what a frame is.

    `numbering="time"` (the default): frame n is the picture on screen n frame durations after the
    first picture, `len(reader)` the number of such time slots and `fps` the stream's frame rate;
    a variable-rate file repeats pictures over the slots they last. `numbering="pictures"`: frame n
    is the n-th picture in presentation order, `len(reader)` the number of pictures and `fps` their
    average rate; opening then reads the file's packets once more to index the pictures. A file
    whose timestamps do not tell its pictures apart is numbered by time all the same, with a RuntimeWarning;
    `reader.numbering` tells which numbering the file got.

    Every request waits at most `timeout` seconds for its
    reply (`open_timeout` for opening the file and decoding the audio); a service that does not
    answer in time or dies raises ServiceError and is ended; so does checking that the file exists
    when its file system does not answer within `timeout`. Threads may share a reader: its requests
    are served one after the other. A reader belongs to the process that made it: in a forked child
    it raises ServiceError (open a reader of its own there), and the parent's goes on working.
    After `close()` every read raises ValueError (`ReaderClosedError`).

    A reader pickles as its path and options: the copy, in another process (a `multiprocessing`
    spawn pool, a cluster's worker), starts a service of its own and opens the file on first use.
    """

    width: int
    height: int
    bits_per_pixel: int
    frame_count: int
    fps: float
    codec_tag: str
    shape: tuple[int, int, int]
    numbering: str

    def __init__(
        self,
        path: os.PathLike | str,
        service: Optional[os.PathLike | str] = None,
        *,
        timeout: float = 10.0,
        open_timeout: float = 120.0,
        connect_timeout: float = 10.0,
        numbering: str = "time",
        pixel_format: str = "bgr",
        size: Optional[tuple[int, int]] = None,
        orientation: str = "coded",
        conversion: str = "exact",
    ) -> None:
        self.path = os.fspath(path)
        # What a pickled copy opens again: a started Service is this process's own, not passed on.
        self._options: dict[str, Any] = {
            "service": None if isinstance(service, Service) else service,
            "timeout": timeout, "open_timeout": open_timeout, "connect_timeout": connect_timeout,
            "numbering": numbering, "pixel_format": pixel_format, "size": size, "orientation": orientation,
            "conversion": conversion,
        }
        self._closed = False
        if numbering not in NUMBERINGS:
            raise ValueError(f"numbering must be one of {', '.join(map(repr, NUMBERINGS))}, not {numbering!r}")
        self.pixel_format = pixel_format
        self.orientation = orientation
        self.conversion = conversion
        width, height = _output_size(size)
        choices = [(p.Command.SetPixelFormat, _choice("pixel_format", pixel_format, PIXEL_FORMATS)),
                   (p.Command.SetOutputSize, p.output_size(width, height)),
                   (p.Command.SetConversion, _choice("conversion", conversion, CONVERSIONS)),
                   (p.Command.SetOrientation, _choice("orientation", orientation, ORIENTATIONS))]
        shared = isinstance(service, Service)
        encoded = _start_service(self, path, service, timeout, open_timeout, connect_timeout)
        # A new service has the defaults; a shared one keeps what the reader before chose.
        self._choices = [c for c in choices if shared or c[1] != 0]
        self._choose_numbering = shared or NUMBERINGS[numbering] != p.FrameNumbering.ByTime
        self._ahead_users = 0
        self._buffers_allocated = False
        try:
            self._open(encoded, numbering)
        except BaseException:
            self.close()
            raise

    def _open(self, encoded: bytes, numbering: str) -> None:
        if self._choose_numbering:
            status, _ = self._service.request(p.Command.SetFrameNumbering, p.le32(NUMBERINGS[numbering]))
            if p.failed(status):
                raise self._error("the frame numbering cannot be chosen", status)
        for command, value in self._choices:
            status, _ = self._service.request(command, p.le32(value))
            if p.failed(status):
                raise self._error(f"{command.name} cannot be chosen", status)
        status, _ = self._service.request(p.Command.Open, encoded + b"\0", self._service.long_timeout)
        if p.failed(status):
            raise self._error(_open_failure(status), status)
        self.numbering = numbering
        if status == p.NUMBERED_BY_TIME:
            self.numbering = "time"
            warnings.warn(f"{self.path}: its timestamps do not tell its pictures apart (some missing, or repeated): "
                          "frames are numbered by time", RuntimeWarning, stacklevel=3)
        try:
            self._service.map()
        except OSError as error:
            status = {errno.ENOENT: p.ERROR_FILE_NOT_FOUND, errno.EACCES: p.ERROR_ACCESS_DENIED}.get(error.errno, p.E_FAIL)
            raise self._error(f"opened, but the service's shared memory cannot be used ({error.strerror})", status)
        status, width = self._service.request(p.Command.GetWidth)
        if status == p.NO_STREAM:
            raise self._error("has no video stream (opened as audio only)", status)
        self.width = self._value(status, width, "width")
        self.height = self._int(p.Command.GetHeight, "height")
        self.bits_per_pixel = self._int(p.Command.GetBitsPerPixel, "bits per pixel")
        self.frame_count = self._int(p.Command.GetFrameCount, "frame count")
        status, rate = self._service.request(p.Command.GetFrameRate)
        self.fps = float(struct.unpack("<f", struct.pack("<I", self._value(status, rate, "frame rate")))[0])
        status, tag = self._service.request(p.Command.GetCodecTag)
        tag = self._value(status, tag, "codec tag")
        self.codec_tag = tag.to_bytes(4, "little").decode("latin-1") if tag else ""
        wide = self.bits_per_pixel in (48, 64)
        self.dtype = np.dtype(np.uint16 if wide else np.uint8)
        self.shape = (self.height, self.width, self.bits_per_pixel // (16 if wide else 8))
        self._service.shape_frames(self.width, self.height, self.bits_per_pixel)
        status, _ = self._service.request(p.Command.GetStreamFacts)
        self._value(status, 0, "stream facts")
        #: What the streams state, by name (see README, "Frame times and stream facts"); None for a
        #: fact the file does not state.
        self.facts = p.stream_facts(self._service.region)
        self._times: Optional[np.ndarray] = None

    def _int(self, command: p.Command, what: str) -> int:
        status, value = self._service.request(command)
        value = self._value(status, value, what)
        return p.as_int32(value)

    # -- life ---------------------------------------------------------------------------------

    def close(self) -> None:
        """Ends the service and reaps it. The reader cannot be used afterwards; safe to call again."""
        if "_pending" in self.__dict__:
            self.__dict__.pop("_pending")
            self.__dict__["_closed"] = True  # a copy never used started nothing
            return
        self._closed = True
        self._finalizer()

    def _check_open(self) -> None:
        if self._closed:
            raise ReaderClosedError(f"{self.path}: read from a closed reader", p.ERROR_PIPE_NOT_CONNECTED, self.path)

    # -- pickling: the path and options; the copy opens the file on first use -----------------

    def __reduce__(self) -> tuple[Any, ...]:
        pending = self.__dict__.get("_pending")
        return (_unpickled_reader, (self.path, dict(pending if pending is not None else self._options)))

    def __getattr__(self, name: str) -> Any:
        # Only attributes the reader lacks come here: those of an unpickled copy before its first
        # use, which opens the file (once, whichever thread comes first; again at the next use
        # when it failed).
        first_use = self.__dict__.get("_first_use")
        if first_use is None or name.startswith("__"):
            raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")
        with first_use:
            pending = self.__dict__.pop("_pending", None)
            if pending is not None:
                try:
                    VideoReader.__init__(self, self.__dict__["path"], **pending)
                except BaseException:
                    # As unpickled again: what the failed opening left (a closed service) goes.
                    kept = {key: self.__dict__[key] for key in ("path", "_first_use")}
                    self.__dict__.clear()
                    self.__dict__.update(kept, _pending=pending)
                    raise
        return object.__getattribute__(self, name)

    @property
    def closed(self) -> bool:
        if "_pending" in self.__dict__:
            return False
        return self._closed or not self._service.running

    def __repr__(self) -> str:
        if "_pending" in self.__dict__:
            return f"<VideoReader {self.path!r} opened on first use>"
        state = "closed" if self.closed else f"{len(self)} frames {self.width}x{self.height} {self.fps:g} fps"
        return f"<VideoReader {self.path!r} {state}>"

    # -- frames -------------------------------------------------------------------------------

    def __len__(self) -> int:
        return max(self.frame_count, 0)

    def _index(self, n: int) -> int:
        count = len(self)
        number = operator.index(n)  # TypeError for 2.7 or "1", as a list's index
        if number < 0:
            number += count
        if not 0 <= number < count:
            raise IndexError(f"frame {n} out of range: {self.path} has {count} frames")
        return number

    def _fetch_into(self, number: int, out: np.ndarray) -> None:
        # The frame stays in the shared memory until the next request: no other thread's comes
        # between the two.
        self._check_open()
        with self._service.serialised():
            status, _ = self._service.request(p.Command.Fetch, p.le32(number))
            if p.failed(status):
                raise self._error(f"frame {number} could not be decoded", status)
            np.copyto(out, self._service.frame)

    def _empty(self, count: Optional[int] = None) -> np.ndarray:
        shape = self.shape if count is None else (count, *self.shape)
        return np.empty(shape, dtype=self.dtype)

    @overload
    def __getitem__(self, key: int) -> np.ndarray: ...
    @overload
    def __getitem__(self, key: Union[slice, FrameNumbers]) -> np.ndarray: ...

    def __getitem__(self, key: Union[int, slice, FrameNumbers]) -> np.ndarray:
        """Frame n (uint8 (height, width, channels)); for a slice, or a list or array of frame
        numbers, the frames as one array (k, height, width, channels). Negative numbers count
        from the end; numbers are integers (operator.index): a float or a string is a TypeError."""
        self._check_open()
        if isinstance(key, (list, tuple, range)) or (isinstance(key, np.ndarray) and key.ndim > 0):
            return self.get_batch(key)
        if isinstance(key, slice):
            numbers = range(*key.indices(len(self)))
            if numbers.step > 0:
                batch = self._empty(len(numbers))
                for _ in self._in_order(numbers, batch):
                    pass
                return batch
            return self.get_batch(numbers)
        number = self._index(key)  # type: ignore[arg-type]
        frame = self._empty()
        self._fetch_into(number, frame)
        return frame

    def get_batch(self, numbers: Iterable[int]) -> np.ndarray:
        """The frames of `numbers` (negative ones count from the end), in the order given, as one
        array (k, height, width, channels)."""
        self._check_open()
        numbers = [self._index(n) for n in numbers]
        batch = self._empty(len(numbers))
        for i, number in enumerate(numbers):
            self._fetch_into(number, batch[i])
        return batch

    def __iter__(self) -> Iterator[np.ndarray]:
        """Every frame in order, decoded ahead by the service while the caller works."""
        return self._in_order(range(len(self)))

    def _in_order(self, numbers: Sequence[int], out: Optional[np.ndarray] = None) -> Iterator[np.ndarray]:
        self._start_ahead()
        try:
            for i, number in enumerate(numbers):
                frame = out[i] if out is not None else self._empty()
                self._fetch_into(number, frame)
                yield frame
        finally:
            self._stop_ahead()

    def _start_ahead(self) -> None:
        self._check_open()
        with self._service.serialised():
            self._ahead_users += 1
            if self._ahead_users > 1:
                return
            if not self._buffers_allocated:
                status, _ = self._service.request(p.Command.AllocateBuffers, p.le32(DECODE_AHEAD_BUFFERS))
                if p.failed(status):
                    raise self._error("cannot allocate the decode-ahead buffers", status)
                self._buffers_allocated = True
            status, _ = self._service.request(p.Command.StartDecodeAhead)
            if p.failed(status):
                raise self._error("cannot start decoding ahead", status)

    def _stop_ahead(self) -> None:
        with self._service.serialised():
            self._ahead_users -= 1
            if self._ahead_users == 0 and self._service.running:
                status, _ = self._service.request(p.Command.StopDecodeAhead)
                if p.failed(status):
                    raise self._error("cannot stop decoding ahead", status)

    # -- time -------------------------------------------------------------------------------

    @property
    def frame_rate(self) -> fractions.Fraction:
        """The rate frames are numbered at as a fraction (30000/1001): by time the stream's rate,
        by picture the pictures' average; `fps` is the same as a float."""
        rate = self.facts["frame_rate"]
        return fractions.Fraction(*rate) if rate else fractions.Fraction(self.fps).limit_denominator(1001)

    @property
    def codec(self) -> Optional[str]:
        """The video codec's name ("h264", "vp9", "hevc")."""
        return self.facts["codec"]

    @property
    def rotation(self) -> int:
        """Degrees counterclockwise that the display matrix turns the pictures by (-180 to 180, as
        ffprobe gives it); 0 without a display matrix. Frames are delivered as coded."""
        return self.facts["rotation"] or 0

    @property
    def duration(self) -> float:
        """Seconds of video: the video stream's duration as the container states it, else the
        frames' (frame count / fps)."""
        stated = self.facts["duration"]
        if stated is not None:
            return stated
        return len(self) / float(self.frame_rate) if self.fps > 0 else 0.0

    @property
    def times(self) -> np.ndarray:
        """The presentation time of every frame in seconds (float64, one per frame), on the stream's
        clock as ffprobe gives it: by time the first picture's plus n / rate, by picture each
        picture's own. Read from the service once, then kept."""
        if self._times is None:
            self._times = self.get_times(0, len(self))
        return self._times

    def get_times(self, first: int, count: int) -> np.ndarray:
        """The times in seconds (float64) of `count` frames from frame `first`."""
        self._check_open()
        first, count = operator.index(first), operator.index(count)
        if count < 0 or not 0 <= first <= len(self) - count:
            raise IndexError(f"frames {first} to {first + count - 1} out of range: {self.path} has {len(self)} frames")
        micros = np.empty(count, dtype=np.int64)
        with self._service.serialised():
            per_request = max(self._service.region.size // p.FRAME_TIME_BYTES, 1)
            done = 0
            while True:
                n = min(per_request, count - done)
                status, written = self._service.request(p.Command.GetFrameTimes, p.le32(first + done) + p.le32(n))
                if p.failed(status):
                    raise self._error(f"the times of frames {first + done} to {first + done + n - 1} cannot be read", status)
                if written != n:
                    raise self._error(f"the service wrote {written} frame times of {n}", p.ERROR_INVALID_DATA)
                micros[done : done + n] = self._service.region[: n * p.FRAME_TIME_BYTES].view("<i8")
                done += n
                if done >= count:
                    break
        return micros / 1e6

    def frame_at(self, seconds: float) -> int:
        """The number of the frame on screen at `seconds` (on the clock of `times`): the last frame
        whose time is at or before it (within half a microsecond, the times' rounding), frame 0
        before the first one. IndexError after the last frame's end (its time plus one frame at
        fps) and for a file without frames."""
        times = self.times
        t = float(seconds)
        number = int(np.searchsorted(times, t + 5e-7, side="right")) - 1
        end = times[-1] + (1.0 / self.fps if self.fps > 0 else 0.0) if len(times) else 0.0
        if not len(times) or not t < end:
            raise IndexError(f"no frame at {t} s: {self.path} has frames from {times[0] if len(times) else 0.0} to {end} s")
        return max(number, 0)

    def get_frames_at(self, seconds):
        """The frame on screen at each time in `seconds` (see frame_at), as one array (k, height,
        width, channels); a single number gives one frame (height, width, channels)."""
        self._check_open()
        if isinstance(seconds, numbers.Real):
            return self[self.frame_at(seconds)]
        return self.get_batch([self.frame_at(t) for t in np.asarray(seconds, dtype=np.float64).ravel()])

    # -- audio --------------------------------------------------------------------------------

    def audio(self) -> Optional[tuple[np.ndarray, int]]:
        """The whole audio stream as (samples, sample_rate): samples int16 (frames, channels).
        None when the file has no audio stream."""
        # Every chunk passes through the shared memory: no other thread's request between them.
        self._check_open()
        with self._service.serialised():
            return self._audio()

    def _audio(self) -> Optional[tuple[np.ndarray, int]]:
        status, channels = self._service.request(p.Command.GetChannels)
        if status == p.NO_STREAM:
            return None
        self._value(status, channels, "audio channels")
        block: Optional[np.ndarray] = None
        header: tuple[int, ...] = ()
        done = 0
        total = -1  # unknown until the first chunk's header is read
        while total < 0 or done < total:
            # The first transfer decodes the whole stream before it answers.
            timeout = self._service.long_timeout if total < 0 else None
            status, chunk = self._service.request(p.Command.ReadAudio, timeout=timeout)
            if p.failed(status):
                hint = " (longer than one block holds, 2 GB: AudioReader reads it by windows)" if status == p.AUDIO_TOO_LARGE else ""
                raise self._error("cannot decode the audio" + hint, status)
            region = self._service.region
            if chunk == 0 or chunk > p.AUDIO_CHUNK_BYTES or chunk > region.size:
                raise self._error(f"the service announced an audio chunk of {chunk} bytes", p.ERROR_INVALID_DATA)
            if total < 0:
                header = p.audio_header(region)
                total = self._block_bytes(header)
                block = np.empty(total, dtype=np.uint8)
            n = min(chunk, total - done)
            block[done : done + n] = region[:n]
            done += n
        frames, channels, rate = header[1], header[2], header[4]
        samples = block[p.AUDIO_HEADER_BYTES :].view("<i2").reshape(frames, channels)
        return samples, rate

    def _block_bytes(self, header: tuple[int, ...]) -> int:
        size, frames, channels, bits = header[:4]
        total = p.AUDIO_HEADER_BYTES + frames * channels * (bits // 8)
        if size != p.AUDIO_HEADER_BYTES or bits != p.AUDIO_BITS_PER_SAMPLE or frames < 0 or channels <= 0 or total > INT32_MAX:
            raise self._error(f"the audio block's header makes no sense {header}", p.ERROR_INVALID_DATA)
        return total


def _unpickled_reader(path: str, options: dict[str, Any]) -> VideoReader:
    """A reader of `path` that starts its service and opens the file when first used."""
    reader = VideoReader.__new__(VideoReader)
    reader.__dict__.update(path=path, _pending=options, _first_use=threading.RLock())
    return reader
