// The video stream of a benchmark's file, on a demuxer of its own, for the benches that measure
// the scans of the decoder's parts beside its Open.
#pragma once

#include <string>

#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/SourceFile.h"

namespace bench {

// Opens the file at `path` into `file` and `format` and finds its streams: the index of its
// best video stream, or -1 when the file or its stream information cannot be read or it has none.
inline int OpenVideoStream(const std::string& path, SourceFile* file, AVFormatContextPtr* format) {
  if (FAILED(file->Open(path.c_str())) || file->OpenDemuxer(format) < 0 ||
      avformat_find_stream_info(format->get(), nullptr) < 0) {
    return -1;
  }
  return av_find_best_stream(format->get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
}

}  // namespace bench
