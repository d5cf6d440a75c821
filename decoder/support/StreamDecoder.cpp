#include "decoder/support/StreamDecoder.h"

// The packets' time base lets the decoder place its pictures and trim audio priming and padding
// as ffmpeg does.
HRESULT OpenStreamDecoder(const AVStream* stream, int threadCount, AVCodecContextPtr* codec) {
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (decoder == nullptr) return E_FAIL;
  AVCodecContextPtr context(avcodec_alloc_context3(decoder));
  if (context == nullptr) return E_OUTOFMEMORY;
  if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return E_FAIL;
  context->pkt_timebase = stream->time_base;
  context->thread_count = threadCount;
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) return E_FAIL;
  *codec = std::move(context);
  return S_OK;
}
