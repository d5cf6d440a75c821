"""AudioReader: the audio of one media file (audio-only or beside video), any part of it, decoded by
a service process of its own window by window."""

from __future__ import annotations

import operator
import os
from typing import Optional

import numpy as np

from . import protocol as p
from .reader import _open_failure, _ServiceReader, _start_service

DTYPES = ("int16", "float32")
UINT32_MAX = 2**32 - 1
# Sample frames asked of one window: as many as the service's region holds.
WINDOW_FRAMES = 2**31 - 1


class AudioReader(_ServiceReader):
    """The first audio stream of a file, as the ffmpeg tool decodes it to 16-bit samples.

    `AudioReader(path)` starts the service (see `find_service`) and opens the file: MP3, Opus, FLAC,
    WAV and the other audio-only files, or the audio of a video file. `rate` (Hz) and `channels` are
    known at once; `frames` (the decoded sample frames, encoder delay and padding trimmed) and
    `duration` (`frames / rate` seconds) are found on first use by reading the stream's end.

    `read(start=0.0, end=None)` gives the samples from `start` to `end` seconds (the end of the
    stream without one), `read_frames(first_sample, count=None)` the sample frames from
    `first_sample` on; both as int16 arrays `(frames, channels)`, or float32 in [-1, 1) with
    `dtype="float32"`; fewer frames at the end of the stream, none past it. Any length is read
    without holding the whole track in the service: it decodes one window at a time.
    Time-outs, `close()`, `with` and threads as for VideoReader.
    """

    def __init__(self, path: os.PathLike | str, service: Optional[os.PathLike | str] = None, *,
                 timeout: float = 10.0, open_timeout: float = 120.0, connect_timeout: float = 10.0):
        encoded = _start_service(self, path, service, timeout, open_timeout, connect_timeout)
        self._frames: Optional[int] = None
        try:
            self._open(encoded)
        except BaseException:
            self.close()
            raise

    def _open(self, encoded: bytes) -> None:
        status, _ = self._service.request(p.Command.Open, encoded + b"\0", self._service.long_timeout)
        if p.failed(status):
            raise self._error(_open_failure(status), status)
        try:
            self._service.map()
        except OSError as error:
            raise self._error(f"opened, but the service's shared memory cannot be used ({error.strerror})", p.E_FAIL)
        status, channels = self._service.request(p.Command.GetChannels)
        if status == p.NO_STREAM:
            raise self._error("has no audio stream", status)
        self.channels = p.as_int32(self._value(status, channels, "audio channels"))
        status, rate = self._service.request(p.Command.GetSampleRate)
        self.rate = p.as_int32(self._value(status, rate, "sample rate"))

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self.channels} ch {self.rate} Hz"
        return f"<AudioReader {self.path!r} {state}>"

    # -- length -------------------------------------------------------------------------------

    @property
    def frames(self) -> int:
        """Sample frames of the whole decoded stream."""
        if self._frames is None:
            self._frames = self._count_frames()
        return self._frames

    @property
    def duration(self) -> float:
        """Seconds of the decoded stream: frames / rate."""
        return self.frames / self.rate

    def _count_frames(self) -> int:
        # The stated length (in every window's header) is near the decoded one: the stream's end
        # is looked for from a second before it, further back while nothing lies there.
        with self._service.serialised():
            header = self._window(0, 1)
            stated = header[p.AUDIO_FIELD_STATED_FRAMES] if header else 0
            back = self.rate
            while True:
                first = max(stated - back, 0)
                counted = self._read(first, None, count_only=True)
                if counted or first == 0:
                    return first + counted
                back *= 4

    # -- samples ------------------------------------------------------------------------------

    def read(self, start: float = 0.0, end: Optional[float] = None, *, dtype: str = "int16") -> np.ndarray:
        """The samples from `start` to `end` seconds (to the stream's end without `end`)."""
        if start < 0 or (end is not None and end < start):
            raise ValueError(f"start {start} and end {end}: seconds from 0 on, the end not before the start")
        first = round(start * self.rate)
        return self.read_frames(first, None if end is None else round(end * self.rate) - first, dtype=dtype)

    def read_frames(self, first_sample: int, count: Optional[int] = None, *, dtype: str = "int16") -> np.ndarray:
        """`count` sample frames from `first_sample` on (to the stream's end without `count`)."""
        first = operator.index(first_sample)
        if count is not None:
            count = operator.index(count)
        if not 0 <= first <= UINT32_MAX or (count is not None and count < 0):
            raise ValueError(f"first sample {first} and count {count}: 0 to 2^32 - 1, and no negative count")
        if dtype not in DTYPES:
            raise ValueError(f"dtype must be one of {', '.join(map(repr, DTYPES))}, not {dtype!r}")
        with self._service.serialised():
            samples = self._read(first, count)
        if dtype == "float32":
            return samples.astype(np.float32) / np.float32(32768)
        return samples

    def _window(self, first: Optional[int], frames: int) -> Optional[tuple[int, ...]]:
        """Reads one window (after a SeekAudio to `first` unless None): its header, or None at the end."""
        if first is not None:
            status, _ = self._service.request(p.Command.SeekAudio, first.to_bytes(4, "little"))
            if p.failed(status):
                raise self._error(f"cannot read the audio from sample frame {first}", status)
        # A window far from the last one may need a seek and a pre-roll decoded first.
        status, delivered = self._service.request(p.Command.ReadAudioWindow, p.le32(frames), self._service.long_timeout)
        if status == p.AUDIO_END:
            return None
        if p.failed(status):
            raise self._error("cannot decode the audio", status)
        header = p.audio_header(self._service.region)
        if header[1] != delivered or header[2] != self.channels or p.AUDIO_HEADER_BYTES + delivered * 2 * self.channels > self._service.region.size:
            raise self._error(f"the audio window's header makes no sense {header}", p.ERROR_INVALID_DATA)
        return header

    def _read(self, first: int, count: Optional[int], count_only: bool = False):
        pieces = []
        done = 0
        position: Optional[int] = first
        while count is None or done < count:
            ask = WINDOW_FRAMES if count is None else min(count - done, WINDOW_FRAMES)
            header = self._window(position, ask)
            position = None  # the windows after the first read on
            if header is None:
                break
            frames = header[1]
            if not count_only:
                size = frames * self.channels
                samples = self._service.region[p.AUDIO_HEADER_BYTES : p.AUDIO_HEADER_BYTES + 2 * size]
                pieces.append(samples.view("<i2").reshape(frames, self.channels).copy())
            done += frames
        if count_only:
            return done
        if not pieces:
            return np.empty((0, self.channels), dtype=np.int16)
        return pieces[0] if len(pieces) == 1 else np.concatenate(pieces)
