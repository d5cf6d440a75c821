// The first and last picture times of a video stream, found from its packets' timestamps
// without decoding, on a demuxer of its own.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/support/SourceFile.h"
#include "platform/Status.h"

struct VideoStreamEnd {
  // Timestamps (stream time base) of the shown packets (those not marked as decoded for reference
  // only): the first one's presentation timestamp, or its decoding timestamp where it has none,
  // and the largest of them.
  int64_t first = AV_NOPTS_VALUE;
  int64_t last = AV_NOPTS_VALUE;
  // The first shown packet's decoding timestamp and the largest one.
  int64_t firstDts = AV_NOPTS_VALUE;
  int64_t lastDts = AV_NOPTS_VALUE;
  // Some shown packet of the end carried no presentation timestamp (AVI, the last packet of MPEG-PS):
  // the decoder places its picture by guessing, so only the decoding timestamps tell the end.
  bool presentationTimesMissing = false;
  // The end was found from the last seconds of the file alone, not from a pass over all of it.
  bool fromTail = false;
  // In a pass over all packets: a shown packet lies before more of the shown packets read before it
  // than the stream's reorder depth explains (ReorderWindow: timestamps that start again).
  bool timesGoBack = false;
};

// Where the stream should end by its container: the stream's start plus its duration, else the
// container's start plus its duration (Matroska keeps only the segment's), in the stream's time
// base; AV_NOPTS_VALUE when neither is known.
int64_t EstimatedVideoEnd(const AVFormatContext* format, const AVStream* stream);

// Reads the packets of `stream` (of the file `source`, opened by the caller) from a key frame a
// few seconds before `estimatedEnd` (stream time base; AV_NOPTS_VALUE when the container gives
// none) to the end of the file, and the first packet. Where that finds no key frame with
// timestamps after it (no index, a wrong estimate), or where there is no estimate, every packet
// of the stream is read instead. E_FAIL when the file cannot be read again or no shown packet has
// a timestamp.
[[nodiscard]] HRESULT FindVideoStreamEnd(const SourceFile& source, const AVStream* stream, int64_t estimatedEnd,
                                         VideoStreamEnd* end);
