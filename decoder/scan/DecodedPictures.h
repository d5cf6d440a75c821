// DecodedPictures: which pictures of a stretch of one video stream come out of its decoder, on a
// demuxer and decoder of their own (the caller's never move). For a damaged file: the index lists
// every packet, the ffmpeg tool shows only the pictures the decoder gives.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/support/SourceFile.h"
#include "platform/Status.h"

// Decodes `stream` of `source` from the key frame at or before `from` (presentation time, the
// stream's time base) to the first key frame whose presentation time lies after `until` (to the
// end of the file for INT64_MAX), leaving out packets the decoder refuses as the ffmpeg tool does,
// and appends the timestamps of the pictures that come out to `*decoded`. E_FAIL when the file or
// the decoder does not open, or the demuxer cannot be positioned.
[[nodiscard]] HRESULT DecodePicturesBetween(const SourceFile& source, const AVStream* stream, int64_t from,
                                            int64_t until, std::vector<int64_t>* decoded);
