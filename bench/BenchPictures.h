// The first pictures of a benchmark's file, decoded once in this process with the service's own
// decoder of the stream (StreamDecoder.h), for the benches that time a part of the engine on
// real pictures beside the service's figures.
#pragma once

#include <string>
#include <vector>

#include "bench/BenchVideo.h"
#include "decoder/support/StreamDecoder.h"

namespace bench {

// The first `count` pictures of the file's best video stream in output order (fewer when the
// stream has fewer); empty when the file, its stream or its decoder cannot be opened.
inline std::vector<AVFramePtr> DecodePictures(const std::string& path, size_t count) {
  std::vector<AVFramePtr> pictures;
  SourceFile file;
  AVFormatContextPtr format;
  const int index = OpenVideoStream(path, &file, &format);
  AVCodecContextPtr codec;
  if (index < 0 || FAILED(OpenStreamDecoder(format->streams[index], 0, &codec))) return pictures;
  AVPacketPtr packet(av_packet_alloc());
  bool draining = false;
  while (packet != nullptr && pictures.size() < count) {
    AVFramePtr picture(av_frame_alloc());
    const int received = avcodec_receive_frame(codec.get(), picture.get());
    if (received >= 0) {
      pictures.push_back(std::move(picture));
    } else if (received != AVERROR(EAGAIN) || draining) {
      break;  // the end of the stream, or a failure
    } else if (av_read_frame(format.get(), packet.get()) < 0) {
      draining = avcodec_send_packet(codec.get(), nullptr) >= 0;
      if (!draining) break;
    } else {
      if (packet->stream_index == index) (void)avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
    }
  }
  return pictures;
}

}  // namespace bench
