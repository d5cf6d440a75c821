// Test media edited after the ffmpeg tool made them, to show what damaged or misleading files do.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "testing/MediaFiles.h"

namespace vorel::testing {

// A copy of an AVI recipe's file whose index (idx1) flags every video chunk as a key frame, so
// that a reposition by the index lands on inter frames; made once per build tree.
std::string AviWithEveryFrameIndexedAsKey(Media media);

// A copy of the MP4 or MOV file at `source` (one track) whose track header states the display
// matrix {a, b, c, d} (16.16 fixed point: 0x10000 is 1), so that players turn or mirror its
// pictures; named `name` in the cache.
std::string WithDisplayMatrix(const std::string& source, const std::string& name, const std::array<int32_t, 4>& matrix);

}  // namespace vorel::testing
