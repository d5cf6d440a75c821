#include "decoder/scan/DecodedPictures.h"

#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/StreamDecoder.h"

namespace {

// Receives every picture the decoder has ready. A packet refused gives no picture; more failures
// in a row than FailedReceivesAllowed are a decoder that is stuck.
void ReceiveAll(AVCodecContext* codec, AVFrame* picture, std::vector<int64_t>* decoded) {
  int failed = 0;
  for (;;) {
    const int r = avcodec_receive_frame(codec, picture);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) {
      if (++failed > FailedReceivesAllowed(codec)) return;
      continue;
    }
    failed = 0;
    decoded->push_back(picture->best_effort_timestamp);
    av_frame_unref(picture);
  }
}

}  // namespace

HRESULT DecodePicturesBetween(const SourceFile& source, const AVStream* stream, int64_t from, int64_t until,
                              std::vector<int64_t>* decoded) {
  AVFormatContextPtr format;
  if (stream == nullptr || decoded == nullptr || source.OpenDemuxer(&format) < 0) return E_FAIL;
  const int index = stream->index;
  if (static_cast<unsigned>(index) >= format->nb_streams) return E_FAIL;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
  }
  AVCodecContextPtr codec;
  if (FAILED(OpenStreamDecoder(stream, 0, &codec))) return E_FAIL;
  AVPacketPtr packet(av_packet_alloc());
  AVFramePtr picture(av_frame_alloc());
  if (packet == nullptr || picture == nullptr) return E_FAIL;
  if (av_seek_frame(format.get(), index, from, AVSEEK_FLAG_BACKWARD) < 0) return E_FAIL;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    const bool ours = packet->stream_index == index;
    if (ours && (packet->flags & AV_PKT_FLAG_KEY) != 0 && packet->pts != AV_NOPTS_VALUE && packet->pts > until) {
      av_packet_unref(packet.get());
      break;
    }
    // A packet refused is left behind; one the decoder cannot take yet waits for a receive.
    if (ours && avcodec_send_packet(codec.get(), packet.get()) == AVERROR(EAGAIN)) {
      ReceiveAll(codec.get(), picture.get(), decoded);
      (void)avcodec_send_packet(codec.get(), packet.get());
    }
    av_packet_unref(packet.get());
    if (ours) ReceiveAll(codec.get(), picture.get(), decoded);
  }
  (void)avcodec_send_packet(codec.get(), nullptr);
  ReceiveAll(codec.get(), picture.get(), decoded);
  return S_OK;
}
