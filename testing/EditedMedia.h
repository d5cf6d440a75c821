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

// Damage done to a copy of an MP4 of H.264 that the ffmpeg tool made (its index after the packets).
enum class Damage {
  kNoiseNearEnd,    // 3 KB of random bytes at 95 % of the file
  kNoiseInMiddle,   // 3 KB of random bytes at 50 % of the file
  kCutShort,        // its index moved before the packets, then the last 10 % of the file cut off
  kRefusedPacket,   // the slice of one inter picture in the middle made a NAL unit of no known type
};
const char* DamageName(Damage damage);
// The damaged copy of `media`'s file, made once per build tree (the random bytes are the same
// every time).
std::string DamagedCopy(Media media, Damage damage);

}  // namespace vorel::testing
