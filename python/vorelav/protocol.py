"""The service's pipe protocol: the same facts as the README's protocol section and
protocol/AvProtocol.h (python/tests/test_protocol_tables.py keeps the three in agreement)."""

from __future__ import annotations

import enum
import struct
from typing import NamedTuple

SERVICE_FILE_NAME = "VorelAvSvc"
# The pipe of instance "VorelAvSvc.368" is the abstract AF_UNIX address NUL + PIPE_PREFIX + name.
PIPE_PREFIX = "\\\\.\\pipe\\"
# A service whose host closed the pipe exits with ERROR_BROKEN_PIPE.
EXIT_AFTER_DISCONNECT = 109

# Every number on the wire and in the audio block's header is a little-endian 32-bit field.
REQUEST_CODE_BYTES = 4
STATUS_REPLY_BYTES = 4  # status
VALUE_REPLY_BYTES = 8  # status, then a 32-bit value


class Command(enum.IntEnum):
    Open = 1
    Close = 2
    AllocateBuffers = 3
    StartDecodeAhead = 4
    StopDecodeAhead = 5
    Fetch = 6
    DestroyStopEvent = 7
    Wait = 8
    Seek = 9
    GetWidth = 10
    GetHeight = 11
    GetBitsPerPixel = 12
    GetFrameCount = 13
    GetFrameRate = 14
    ReadAudio = 15
    GetCodecTag = 16
    GetChannels = 17
    GetSampleRate = 18
    GetAudioDuration = 19
    SetFrameNumbering = 20
    GetFrameTime = 21
    GetFrameTimes = 22
    GetStreamFacts = 23
    SeekAudio = 28
    ReadAudioWindow = 29
    SetPixelFormat = 24
    SetOutputSize = 25
    SetConversion = 26
    SetOrientation = 27


class Argument(enum.Enum):
    NONE = "none"
    INT32 = "32-bit value"
    PATH = "path"  # NUL-terminated
    INT32_PAIR = "two 32-bit values"


class CommandInfo(NamedTuple):
    argument: Argument
    reply_bytes: int


COMMANDS: dict[Command, CommandInfo] = {
    Command.Open: CommandInfo(Argument.PATH, STATUS_REPLY_BYTES),
    Command.Close: CommandInfo(Argument.NONE, STATUS_REPLY_BYTES),
    Command.AllocateBuffers: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
    Command.StartDecodeAhead: CommandInfo(Argument.NONE, STATUS_REPLY_BYTES),
    Command.StopDecodeAhead: CommandInfo(Argument.NONE, STATUS_REPLY_BYTES),
    Command.Fetch: CommandInfo(Argument.INT32, VALUE_REPLY_BYTES),
    Command.DestroyStopEvent: CommandInfo(Argument.NONE, STATUS_REPLY_BYTES),
    Command.Wait: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
    Command.Seek: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
    Command.GetWidth: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.GetHeight: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.GetBitsPerPixel: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.GetFrameCount: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.GetFrameRate: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.ReadAudio: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.GetCodecTag: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.GetChannels: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.GetSampleRate: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.GetAudioDuration: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.SetFrameNumbering: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
    Command.GetFrameTime: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
    Command.GetFrameTimes: CommandInfo(Argument.INT32_PAIR, VALUE_REPLY_BYTES),
    Command.GetStreamFacts: CommandInfo(Argument.NONE, VALUE_REPLY_BYTES),
    Command.SeekAudio: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
    Command.ReadAudioWindow: CommandInfo(Argument.INT32, VALUE_REPLY_BYTES),
    Command.SetPixelFormat: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
    Command.SetOutputSize: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
    Command.SetConversion: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
    Command.SetOrientation: CommandInfo(Argument.INT32, STATUS_REPLY_BYTES),
}


class FrameNumbering(enum.IntEnum):
    """The argument of SetFrameNumbering; it takes effect at the next Open."""

    ByTime = 0  # frame n is the picture on screen at the first picture's time plus n frame durations
    ByPicture = 1  # frame n is the n-th picture in presentation order

# Statuses, as unsigned 32-bit values; negative (bit 31 set) is failure.
S_OK = 0x00000000
S_FALSE = 0x00000001
E_NOTIMPL = 0x80004001
E_POINTER = 0x80004003
NO_STREAM = E_POINTER  # the open file lacks the stream the command needs
E_ABORT = 0x80004004  # Wait: the decode-ahead buffers did not fill in time
E_FAIL = 0x80004005
E_INVALIDARG = 0x80070057
# Open: the path names a FIFO, socket, device, folder or kernel pseudo-file, refused at once.
ERROR_BAD_FILE_TYPE = 0x800700DE
STATUS_NAMES = {
    S_OK: "S_OK",
    S_FALSE: "S_FALSE",
    E_NOTIMPL: "E_NOTIMPL",
    E_POINTER: "E_POINTER",
    E_ABORT: "E_ABORT",
    E_FAIL: "E_FAIL",
    E_INVALIDARG: "E_INVALIDARG",
    ERROR_BAD_FILE_TYPE: "ERROR_BAD_FILE_TYPE",
}
# Open: numbering by picture was asked, but the file's timestamps do not tell its pictures apart
# (some missing, or repeated), so its frames are numbered by time. A success.
NUMBERED_BY_TIME = 0x00000002
# AllocateBuffers while decoding ahead runs (ERROR_BUSY).
DECODE_AHEAD_RUNNING = 0x800700AA
# ReadAudioWindow at or past the end of the audio (ERROR_HANDLE_EOF).
AUDIO_END = 0x80070026
SERVICE_STATUS_NAMES = {
    NUMBERED_BY_TIME: "S_NUMBERED_BY_TIME",
    DECODE_AHEAD_RUNNING: "ERROR_BUSY",
    AUDIO_END: "ERROR_HANDLE_EOF",
}
# GetFrameTimes: the times asked for take more bytes than the shared memory holds.
TIMES_DO_NOT_FIT = 0x8007007A
SERVICE_STATUS_NAMES[TIMES_DO_NOT_FIT] = "ERROR_INSUFFICIENT_BUFFER"
# ReadAudio: the block's size does not fit in a signed 32-bit count; the protocol's name of the
# fold of ERROR_ARITHMETIC_OVERFLOW.
AUDIO_TOO_LARGE = 0x80070216
PROTOCOL_ALIAS_NAMES = {AUDIO_TOO_LARGE: "E_AUDIO_TOO_LARGE"}
# The host's own statuses for a service that failed it (as the C++ client names them).
ERROR_FILE_NOT_FOUND = 0x80070002  # no service executable, or no shared memory of that name
ERROR_ACCESS_DENIED = 0x80070005
ERROR_INVALID_DATA = 0x8007000D  # a reply that makes no sense
ERROR_BROKEN_PIPE = 0x8007006D  # the service died
WAIT_TIMEOUT = 0x80070102  # the service (or the file system of the file) did not answer in time
ERROR_PIPE_NOT_CONNECTED = 0x800700E9  # a reader used in a forked child: the service is its parent's
HOST_STATUS_NAMES = {
    ERROR_FILE_NOT_FOUND: "ERROR_FILE_NOT_FOUND",
    ERROR_ACCESS_DENIED: "ERROR_ACCESS_DENIED",
    ERROR_INVALID_DATA: "ERROR_INVALID_DATA",
    ERROR_BROKEN_PIPE: "ERROR_BROKEN_PIPE",
    WAIT_TIMEOUT: "WAIT_TIMEOUT",
    ERROR_PIPE_NOT_CONNECTED: "ERROR_PIPE_NOT_CONNECTED",
}

# Shared memory: a frame or one chunk of the audio block at byte 0; every ReadAudio reply carries
# the chunk size as its value.
AUDIO_CHUNK_BYTES = 1000000
# The audio block: eight little-endian int32 fields (header size, sample frames, channels, bits
# per sample, sample rate, sample format 1, two zero fields), then interleaved int16 samples.
AUDIO_HEADER_BYTES = 32
AUDIO_BITS_PER_SAMPLE = 16
AUDIO_SAMPLE_FORMAT_PCM = 1
# A window's header (ReadAudioWindow) has its first sample frame in field 6 and the sample frames
# the stream lasts as the container states it (0 when it states none) in field 7.
AUDIO_FIELD_WINDOW_START = 6
AUDIO_FIELD_STATED_FRAMES = 7


def failed(status: int) -> bool:
    return bool(status & 0x80000000)


def status_text(status: int) -> str:
    """"E_FAIL (0x80004005)", or the value alone for a status without a name."""
    name = (STATUS_NAMES.get(status) or SERVICE_STATUS_NAMES.get(status) or PROTOCOL_ALIAS_NAMES.get(status)
            or HOST_STATUS_NAMES.get(status))
    value = f"0x{status:08X}"
    return f"{name} ({value})" if name else value


def le32(value: int) -> bytes:
    """A 32-bit field as sent: little-endian, a negative value in two's complement; OverflowError
    for a value that 32 bits cannot hold."""
    return int(value).to_bytes(4, "little", signed=value < 0)


def read_le32(data, offset: int = 0) -> int:
    """The unsigned 32-bit field at `offset` of `data` (bytes, or a mapping of the shared memory)."""
    return int.from_bytes(data[offset : offset + 4], "little")


def as_int32(value: int) -> int:
    """An unsigned 32-bit field read as the signed value it carries."""
    return value - (1 << 32) if value & 0x80000000 else value


def audio_header(data) -> tuple[int, ...]:
    """The audio block's eight header fields, signed, from its first AUDIO_HEADER_BYTES bytes."""
    return tuple(as_int32(read_le32(data, 4 * i)) for i in range(AUDIO_HEADER_BYTES // 4))


class PixelFormat(enum.IntEnum):
    """The argument of SetPixelFormat, from the next Open: the layout of the frames (with alpha, a
    fourth channel; 16-bit channels little-endian)."""

    Bgr = 0  # 24 bits, 32 with alpha (the default)
    Rgb = 1  # 24 bits, 32 with alpha
    Gray = 2  # 8 bits
    Bgr48 = 3  # 48 bits, 64 with alpha
    Rgb48 = 4  # 48 bits, 64 with alpha


class Conversion(enum.IntEnum):
    """The argument of SetConversion, from the next Open."""

    Exact = 0  # bicubic with accurate rounding (the default)
    Fast = 1  # bicubic without it


class Orientation(enum.IntEnum):
    """The argument of SetOrientation, from the next Open."""

    Coded = 0  # as the stream stores the pictures (the default)
    Display = 1  # upright by the stream's display matrix


def output_size(width: int, height: int) -> int:
    """SetOutputSize's argument: the width in the low 16 bits, the height in the high 16 bits
    (0, 0: the picture's own size)."""
    return (height << 16) | width


def frame_stride(width: int, bits_per_pixel: int) -> int:
    """Bytes of one row: width x bytes per pixel rounded up to a multiple of 4."""
    return (width * (bits_per_pixel // 8) + 3) & ~3


# Frame times: little-endian int64 microseconds from byte 0 of the shared memory, one per frame.
FRAME_TIME_BYTES = 8
# GetStreamFacts: a layout of STREAM_FACTS_BYTES at byte 0 (README, "Frame times and stream facts").
STREAM_FACTS_BYTES = 256
# Which facts the layout holds: bits of its flags field (offset 4).
FACT_VIDEO_CODEC = 1 << 0
FACT_AUDIO_CODEC = 1 << 1
FACT_FRAME_RATE = 1 << 2
FACT_VIDEO_DURATION = 1 << 3
FACT_AUDIO_DURATION = 1 << 4
FACT_AUDIO_TIME_BASE = 1 << 5
FACT_ROTATION = 1 << 6
FACT_MIRRORED = 1 << 7
FACT_COLOUR_MATRIX = 1 << 8
FACT_COLOUR_RANGE = 1 << 9
FACT_COLOUR_PRIMARIES = 1 << 10
FACT_COLOUR_TRANSFER = 1 << 11
FACT_KEY_FRAMES = 1 << 12
FACT_START_TIME = 1 << 13


def frame_times(data, count: int) -> "list[int]":
    """The first `count` frame times (microseconds) of the shared memory."""
    return list(struct.unpack_from(f"<{count}q", data, 0)) if count else []


def stream_facts(data) -> dict:
    """The facts of a GetStreamFacts layout, by name; None for a fact the file does not state."""
    raw = bytes(data[:STREAM_FACTS_BYTES])
    size, flags = struct.unpack_from("<II", raw, 0)
    if size != STREAM_FACTS_BYTES:
        raise ValueError(f"a stream facts layout of {size} bytes")

    def text(offset: int, length: int) -> str:
        return raw[offset : offset + length].split(b"\0", 1)[0].decode("ascii", "replace")

    def fact(bit: int, value):
        return value if flags & bit else None

    def int32(offset: int) -> int:
        return struct.unpack_from("<i", raw, offset)[0]

    def fraction(offset: int) -> tuple[int, int]:
        return struct.unpack_from("<ii", raw, offset)

    return {
        "codec": fact(FACT_VIDEO_CODEC, text(8, 32)),
        "audio_codec": fact(FACT_AUDIO_CODEC, text(40, 32)),
        "frame_rate": fact(FACT_FRAME_RATE, fraction(72)),
        "duration": fact(FACT_VIDEO_DURATION, struct.unpack_from("<d", raw, 80)[0]),
        "audio_duration": fact(FACT_AUDIO_DURATION, struct.unpack_from("<d", raw, 88)[0]),
        "audio_time_base": fact(FACT_AUDIO_TIME_BASE, fraction(96)),
        "rotation": fact(FACT_ROTATION, int32(104)),
        "mirrored": fact(FACT_ROTATION, bool(flags & FACT_MIRRORED)),
        "colour_matrix": fact(FACT_COLOUR_MATRIX, text(136, 16)),
        "colour_range": fact(FACT_COLOUR_RANGE, text(152, 16)),
        "colour_primaries": fact(FACT_COLOUR_PRIMARIES, text(168, 16)),
        "colour_transfer": fact(FACT_COLOUR_TRANSFER, text(184, 16)),
        "key_frames": fact(FACT_KEY_FRAMES, int32(124)),
        "start_time": fact(FACT_START_TIME, struct.unpack_from("<q", raw, 128)[0]),
    }
