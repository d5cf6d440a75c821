// Writing whole files for the host tool: one call per file, a status on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Status.h"

// Writes `size` bytes to a new file at `path` (replacing an existing one). The folded system
// error (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...) when it cannot be created or written.
[[nodiscard]] HRESULT WriteWholeFile(const std::string& path, const void* data, size_t size);
