"""The module's protocol constants against the README's protocol table and protocol/AvProtocol.h,
from which hosts in other languages and the C++ side are written."""

from __future__ import annotations

import re

from vorelav import protocol as p
from conftest import ROOT

ARGUMENT_OF_HEADER = {"None": p.Argument.NONE, "Int32": p.Argument.INT32, "Path": p.Argument.PATH,
                      "Int32Pair": p.Argument.INT32_PAIR}


def readme_commands() -> dict[int, tuple[str, p.Argument, int]]:
    rows = {}
    in_table = False
    for line in (ROOT / "README.md").read_text().splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if line.startswith("| code | command |"):
            in_table = True
        elif in_table and not line.startswith("|"):
            break
        elif in_table and cells[0].isdigit():
            argument = p.Argument.NONE
            if "path" in cells[2]:
                argument = p.Argument.PATH
            elif cells[2].startswith("int32") and ", int32" in cells[2]:
                argument = p.Argument.INT32_PAIR
            elif cells[2].startswith(("int32", "uint32")):
                argument = p.Argument.INT32
            rows[int(cells[0])] = (cells[1], argument, int(re.match(r"\d+", cells[3]).group()))
    return rows


def header_commands() -> dict[int, tuple[str, p.Argument, int]]:
    text = (ROOT / "protocol" / "AvProtocol.h").read_text()
    enum = text[text.index("enum class AvCommand") :]
    codes = {name: int(code) for name, code in re.findall(r"^\s+(\w+) = (\d+),", enum[: enum.index("};")], re.M)}
    sizes = {"kStatusReplyBytes": p.STATUS_REPLY_BYTES, "kValueReplyBytes": p.VALUE_REPLY_BYTES}
    rows = {}
    for code, name, argument, reply in re.findall(
        r'\{AvCommand::(\w+), "(\w+)", AvArgument::(\w+), (\w+)\}', text
    ):
        rows[codes[code]] = (name, ARGUMENT_OF_HEADER[argument], sizes[reply])
    return rows


def protocol_headers() -> str:
    """protocol/AvProtocol.h, and the part of the protocol that the client's public headers show."""
    return (ROOT / "protocol" / "AvProtocol.h").read_text() + (ROOT / "protocol" / "AvPublic.h").read_text()


def header_constant(name: str) -> int:
    return int(re.search(rf"\b{name} = (\d+);", protocol_headers()).group(1))


def test_commands_agree_with_the_readme_and_the_header():
    module = {int(c): (c.name, info.argument, info.reply_bytes) for c, info in p.COMMANDS.items()}
    assert module == readme_commands()
    assert module == header_commands()


def test_sizes_and_statuses_agree_with_the_header():
    assert p.AUDIO_CHUNK_BYTES == header_constant("kAudioChunkBytes")
    assert p.AUDIO_HEADER_BYTES == header_constant("kAudioHeaderBytes")
    assert p.AUDIO_BITS_PER_SAMPLE == header_constant("kAudioBitsPerSample")
    assert p.AUDIO_SAMPLE_FORMAT_PCM == header_constant("kAudioSampleFormatPcm")
    assert p.NUMBERED_BY_TIME == header_constant("kStatusNumberedByTime")
    window_fields = dict(re.findall(r"\b(kAudioField\w+) = (\d+),", (ROOT / "protocol" / "AvProtocol.h").read_text()))
    assert p.AUDIO_FIELD_WINDOW_START == int(window_fields["kAudioFieldWindowStart"])
    assert p.AUDIO_FIELD_STATED_FRAMES == int(window_fields["kAudioFieldStatedFrames"])
    assert p.status_text(p.AUDIO_TOO_LARGE) == "E_AUDIO_TOO_LARGE (0x80070216)"
    header_text = protocol_headers()
    numbering = header_text[header_text.index("enum class FrameNumbering") :]
    numbering = dict(re.findall(r"^\s+(\w+) = (\d+),", numbering[: numbering.index("};")], re.M))
    assert {m.name: str(m.value) for m in p.FrameNumbering} == numbering
    header = (ROOT / "protocol" / "AvProtocol.h").read_text()
    names = dict(re.findall(r'\{(\w+), "(\w+)"\}', header))
    status = (ROOT / "platform" / "Status.h").read_text()
    for symbol, name in names.items():
        value = re.search(rf"\b{symbol} = (?:static_cast<HRESULT>\()?(0x[0-9A-Fa-f]+|\d+)", status).group(1)
        assert p.STATUS_NAMES[int(value, 0)] == name
    assert set(p.STATUS_NAMES.values()) == set(names.values())


def test_folded_error_names_agree_with_the_system_header():
    # Every name of a folded Win32 error that the module gives: its number in platform/Status.h.
    status = (ROOT / "platform" / "Status.h").read_text()
    names = {**p.SERVICE_STATUS_NAMES, **p.HOST_STATUS_NAMES}
    folded = {value: name for value, name in names.items() if value & 0xFFFF0000 == 0x80070000}
    assert folded
    for value, name in folded.items():
        error = int(re.search(rf"\bconstexpr DWORD {name} = (\d+);", status).group(1))
        assert value == 0x80070000 | error, name
