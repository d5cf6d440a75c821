#include "decoder/support/StreamDecoder.h"

#include <cstring>

extern "C" {
#include <libavutil/dict.h>
}

namespace {

// libvpx's decoder of the stream's codec when the stream states alpha; null otherwise, or when
// the build lacks it.
const AVCodec* AlphaDecoderFor(const AVStream* stream) {
  const AVCodecID id = stream->codecpar->codec_id;
  if (id != AV_CODEC_ID_VP8 && id != AV_CODEC_ID_VP9) return nullptr;
  const AVDictionaryEntry* alpha = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
  if (alpha == nullptr || std::strcmp(alpha->value, "1") != 0) return nullptr;
  return avcodec_find_decoder_by_name(id == AV_CODEC_ID_VP8 ? "libvpx" : "libvpx-vp9");
}

}  // namespace

const AVCodec* StreamDecoderFor(const AVStream* stream) {
  const AVCodec* alpha = AlphaDecoderFor(stream);
  return alpha != nullptr ? alpha : avcodec_find_decoder(stream->codecpar->codec_id);
}

// The packets' time base lets the decoder place its pictures and trim audio priming and padding
// as ffmpeg does. libvpx's decoder states its pixel format only with its first picture, and the
// stream's parameters name the format of FFmpeg's own decoder: for a stream with alpha in 4:2:0
// the context says yuva420p from the start, which libvpx's pictures then are, so that the output
// layout made from the context carries the alpha.
HRESULT OpenStreamDecoder(const AVStream* stream, const AVCodec* decoder, int threadCount, AVCodecContextPtr* codec) {
  if (decoder == nullptr) return E_FAIL;
  AVCodecContextPtr context(avcodec_alloc_context3(decoder));
  if (context == nullptr) return E_OUTOFMEMORY;
  if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return E_FAIL;
  if (decoder == AlphaDecoderFor(stream) && context->pix_fmt == AV_PIX_FMT_YUV420P) {
    context->pix_fmt = AV_PIX_FMT_YUVA420P;
  }
  context->pkt_timebase = stream->time_base;
  context->thread_count = threadCount;
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) return E_FAIL;
  *codec = std::move(context);
  return S_OK;
}

HRESULT OpenStreamDecoder(const AVStream* stream, int threadCount, AVCodecContextPtr* codec) {
  return OpenStreamDecoder(stream, StreamDecoderFor(stream), threadCount, codec);
}

int FailedReceivesAllowed(const AVCodecContext* codec) { return codec->thread_count > 1 ? codec->thread_count : 1; }

HRESULT ForgetDecodedPictures(const AVStream* stream, AVCodecContextPtr* codec) {
  avcodec_flush_buffers(codec->get());
  const char* wrapper = (*codec)->codec->wrapper_name;
  if (wrapper == nullptr || std::strcmp(wrapper, "libvpx") != 0) return S_OK;
  AVCodecContextPtr fresh;
  if (OpenStreamDecoder(stream, (*codec)->codec, (*codec)->thread_count, &fresh) < 0) return E_FAIL;
  *codec = std::move(fresh);
  return S_OK;
}
