// Test media edited after the ffmpeg tool made them, to show what damaged or misleading files do.
#pragma once

#include <string>

#include "testing/MediaFiles.h"

namespace vorel::testing {

// A copy of an AVI recipe's file whose index (idx1) flags every video chunk as a key frame, so
// that a reposition by the index lands on inter frames; made once per build tree.
std::string AviWithEveryFrameIndexedAsKey(Media media);

}  // namespace vorel::testing
