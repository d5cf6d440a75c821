#include "decoder/audio/AudioStreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include "decoder/audio/AudioConverter.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/StreamDecoder.h"

namespace {

// Receives every frame the decoder has ready and converts it. Stops at EAGAIN or EOF; a decoding
// error drops what is left of the current packet, so reading goes on with the next one.
HRESULT ReceiveFrames(AVCodecContext* codec, AVFrame* frame, AudioConverter& converter, AudioBlockWriter& writer) {
  for (;;) {
    const int ret = avcodec_receive_frame(codec, frame);
    if (ret < 0) return S_OK;
    const HRESULT hr = converter.Convert(frame, writer);
    av_frame_unref(frame);
    if (FAILED(hr)) return hr;
  }
}

}  // namespace

int64_t AudioStreamFrames(const AVFormatContext* format, const AVStream* stream, int sampleRate) {
  if (sampleRate <= 0) return 0;
  if (stream != nullptr && stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
      stream->time_base.num > 0 && stream->time_base.den > 0) {
    return av_rescale_q(stream->duration, stream->time_base, AVRational{1, sampleRate});
  }
  if (format != nullptr && format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    return av_rescale(format->duration, sampleRate, AV_TIME_BASE);
  }
  return 0;
}

HRESULT DecodeAudioStream(AVFormatContext* format, const AudioBlockFormat& blockFormat, PageBlock* block) {
  if (format == nullptr || block == nullptr || blockFormat.channels <= 0 || blockFormat.sampleRate <= 0 ||
      blockFormat.streamIndex < 0 ||
      blockFormat.streamIndex >= static_cast<int>(format->nb_streams)) {
    return E_FAIL;
  }
  const AVStream* stream = format->streams[blockFormat.streamIndex];
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return E_FAIL;
  AVCodecContextPtr codec;
  if (FAILED(OpenStreamDecoder(stream, 1, &codec))) return E_FAIL;
  AVPacketPtr packet(av_packet_alloc());
  AVFramePtr frame(av_frame_alloc());
  if (!packet || !frame) return E_FAIL;

  AudioBlockWriter writer;
  if (HRESULT hr = writer.Begin(blockFormat.channels, blockFormat.sampleRate, blockFormat.expectedFrames);
      FAILED(hr)) {
    return hr;
  }
  AudioConverter converter(blockFormat.channels, blockFormat.sampleRate);

  while (av_read_frame(format, packet.get()) == 0) {
    HRESULT hr = S_OK;
    if (packet->stream_index == blockFormat.streamIndex) {
      // A refused packet (EAGAIN) is sent again once the waiting frames are out; any other
      // refusal is a decoding error that skips the packet.
      int ret = avcodec_send_packet(codec.get(), packet.get());
      hr = ReceiveFrames(codec.get(), frame.get(), converter, writer);
      if (SUCCEEDED(hr) && ret == AVERROR(EAGAIN)) {
        avcodec_send_packet(codec.get(), packet.get());
        hr = ReceiveFrames(codec.get(), frame.get(), converter, writer);
      }
    }
    av_packet_unref(packet.get());
    if (FAILED(hr)) return hr;
  }

  // Drain: a null packet asks the decoder for what it still holds.
  avcodec_send_packet(codec.get(), nullptr);
  if (HRESULT hr = ReceiveFrames(codec.get(), frame.get(), converter, writer); FAILED(hr)) return hr;
  if (HRESULT hr = converter.Drain(writer); FAILED(hr)) return hr;
  *block = writer.Finish();
  return *block ? S_OK : E_FAIL;
}
