// UntimedPictures: the pictures of a video stream whose packets carry no timestamps at all (a raw
// elementary stream: .h264, .hevc), counted in one pass over the packets without decoding.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/support/SourceFile.h"
#include "platform/Status.h"

// Counts the shown packets of `stream` of `source`, the file the decoder opened (on a demuxer of its own), into
// `*pictures`: S_OK when at least one is shown and none carries a presentation or decoding
// timestamp; S_FALSE as soon as one does (the reading stops there); E_FAIL when the file cannot
// be read again.
[[nodiscard]] HRESULT CountUntimedPictures(const SourceFile& source, const AVStream* stream, int* pictures);
