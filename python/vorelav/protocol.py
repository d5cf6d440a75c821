"""The service's pipe protocol: the same facts as the README's protocol section and
protocol/AvProtocol.h (python/tests/test_protocol_tables.py keeps the three in agreement)."""

from __future__ import annotations

import enum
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
    SetPixelFormat = 24
    SetOutputSize = 25
    SetConversion = 26
    SetOrientation = 27


class Argument(enum.Enum):
    NONE = "none"
    INT32 = "32-bit value"
    PATH = "path"  # NUL-terminated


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
# ReadAudio: the block's size does not fit in a signed 32-bit count (ERROR_ARITHMETIC_OVERFLOW).
AUDIO_TOO_LARGE = 0x80070216
SERVICE_STATUS_NAMES = {
    NUMBERED_BY_TIME: "S_NUMBERED_BY_TIME",
    DECODE_AHEAD_RUNNING: "ERROR_BUSY",
    AUDIO_TOO_LARGE: "ERROR_ARITHMETIC_OVERFLOW",
}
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


def failed(status: int) -> bool:
    return bool(status & 0x80000000)


def status_text(status: int) -> str:
    """"E_FAIL (0x80004005)", or the value alone for a status without a name."""
    name = STATUS_NAMES.get(status) or SERVICE_STATUS_NAMES.get(status) or HOST_STATUS_NAMES.get(status)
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
