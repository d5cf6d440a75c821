// Writing whole files for the host tool: one call per file, a status on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Status.h"

// Writes `size` bytes as the file at `path` (replacing an existing one) so that the file appears
// whole or not at all: the bytes go to a temporary file beside it, which is renamed to `path` once
// written and closed, and removed on failure (also when the tool is interrupted). The folded
// system error (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ...) when it cannot be
// created, written or renamed; an existing file at `path` is then left as it was. `mayRename`, when
// given, is asked once the temporary file is written and closed, just before the rename (a caller
// that keeps several files in order waits there for its turn): false removes the temporary file
// and returns E_ABORT.
[[nodiscard]] HRESULT WriteWholeFile(const std::string& path, const void* data, size_t size,
                                     const std::function<bool()>& mayRename = {});

// The temporary name WriteWholeFile writes `path` under: a hidden name in the same folder, unique
// to this process and call ("DIR/.frame_000001.png.part-1234-7").
std::string TemporaryPathFor(const std::string& path, uint64_t serial);
