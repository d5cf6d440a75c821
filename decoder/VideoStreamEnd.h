// The first and last picture times of a video stream, found from its packets' timestamps
// without decoding, on a demuxer of its own.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/Status.h"

struct VideoStreamEnd {
  // Timestamps (stream time base) of the first shown packet in file order and the largest of any
  // shown packet: its presentation timestamp, or its decoding timestamp where it has none.
  int64_t first = AV_NOPTS_VALUE;
  int64_t last = AV_NOPTS_VALUE;
  // Some shown packet of the end carried only a decoding timestamp (AVI): the decoder then places
  // its pictures by guessing, one reorder step later than the packets' own times.
  bool decodingTimestampsOnly = false;
  // The end was found from the last seconds of the file alone, not from a pass over all of it.
  bool fromTail = false;
};

// Where the stream should end by its container: the stream's start plus its duration, else the
// container's start plus its duration (Matroska keeps only the segment's), in the stream's time
// base; AV_NOPTS_VALUE when neither is known.
int64_t EstimatedVideoEnd(const AVFormatContext* format, const AVStream* stream);

// Reads the packets of `stream` (of the file at `path`, opened by the caller) from a key frame a
// few seconds before `estimatedEnd` (stream time base; AV_NOPTS_VALUE when the container gives
// none) to the end of the file. Where that finds no key frame with packets after it (no index, a
// wrong estimate), or where there is no estimate, every packet of the stream is read instead.
// E_FAIL when the file cannot be read again or no shown packet has a timestamp.
[[nodiscard]] HRESULT FindVideoStreamEnd(const char* path, const AVStream* stream, int64_t estimatedEnd,
                                         VideoStreamEnd* end);
