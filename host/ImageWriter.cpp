#include "host/ImageWriter.h"

#include <cstring>

#include "decoder/support/FfmpegPtr.h"
#include "host/FileOutput.h"

namespace {

// The encoder's input format for a frame depth: PNG takes RGB order, BMP takes BGR order.
AVPixelFormat EncoderFormat(ImageFormat format, int32_t bitsPerPixel) {
  if (format == ImageFormat::Png) return bitsPerPixel == 32 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  return bitsPerPixel == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
}

// Copies the rows into the encoder's frame; for PNG the blue and red bytes change places.
void FillPicture(const FrameView& frame, ImageFormat format, AVFrame* picture) {
  const int bytesPerPixel = frame.bitsPerPixel / 8;
  const size_t rowBytes = static_cast<size_t>(frame.width) * bytesPerPixel;
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* src = frame.pixels + static_cast<size_t>(y) * frame.stride;
    uint8_t* dst = picture->data[0] + static_cast<size_t>(y) * picture->linesize[0];
    if (format == ImageFormat::Bmp) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    for (int32_t x = 0; x < frame.width; ++x, src += bytesPerPixel, dst += bytesPerPixel) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      if (bytesPerPixel == 4) dst[3] = src[3];
    }
  }
}

}  // namespace

const char* ImageExtension(ImageFormat format) { return format == ImageFormat::Png ? "png" : "bmp"; }

HRESULT WriteImage(const std::string& path, const FrameView& frame, ImageFormat format,
                   const std::function<bool()>& mayRename) {
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0 ||
      (frame.bitsPerPixel != 24 && frame.bitsPerPixel != 32) ||
      frame.stride < frame.width * (frame.bitsPerPixel / 8)) {
    return E_INVALIDARG;
  }
  const AVCodec* codec = avcodec_find_encoder(format == ImageFormat::Png ? AV_CODEC_ID_PNG : AV_CODEC_ID_BMP);
  if (!codec) return E_FAIL;
  AVCodecContextPtr context(avcodec_alloc_context3(codec));
  AVFramePtr picture(av_frame_alloc());
  AVPacketPtr packet(av_packet_alloc());
  if (!context || !picture || !packet) return E_OUTOFMEMORY;

  context->width = frame.width;
  context->height = frame.height;
  context->pix_fmt = EncoderFormat(format, frame.bitsPerPixel);
  context->time_base = AVRational{1, 25};
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return E_FAIL;

  picture->format = context->pix_fmt;
  picture->width = frame.width;
  picture->height = frame.height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return E_OUTOFMEMORY;
  FillPicture(frame, format, picture.get());

  // One picture in, one packet out: the whole image file.
  if (avcodec_send_frame(context.get(), picture.get()) < 0) return E_FAIL;
  if (avcodec_send_frame(context.get(), nullptr) < 0) return E_FAIL;
  if (avcodec_receive_packet(context.get(), packet.get()) < 0) return E_FAIL;
  return WriteWholeFile(path, packet->data, static_cast<size_t>(packet->size), mayRename);
}
