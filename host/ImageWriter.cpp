/*
 * Turns one frame in memory into a complete PNG or BMP file. WriteImage checks the geometry, opens
 * an FFmpeg encoder for the pixel format EncoderFormat picks, and has FillPicture convert the rows
 * into that format. The encoded packet then goes to WriteWholeFile, so the disk is not touched
 * until encoding has succeeded.
 */
#include "host/ImageWriter.h"

#include <cstring>

#include "decoder/support/FfmpegPtr.h"
#include "host/FileOutput.h"

namespace {

// The encoder's input format for a frame depth: PNG takes RGB order (16-bit channels big-endian),
// BMP takes BGR order; both take gray. NONE for a depth the format cannot hold.
AVPixelFormat EncoderFormat(ImageFormat format, int32_t bitsPerPixel) {
  if (bitsPerPixel == 8) return AV_PIX_FMT_GRAY8;
  if (format == ImageFormat::Png) {
    switch (bitsPerPixel) {
      case 24: return AV_PIX_FMT_RGB24;
      case 32: return AV_PIX_FMT_RGBA;
      case 48: return AV_PIX_FMT_RGB48BE;
      case 64: return AV_PIX_FMT_RGBA64BE;
      default: return AV_PIX_FMT_NONE;
    }
  }
  if (bitsPerPixel == 24) return AV_PIX_FMT_BGR24;
  return bitsPerPixel == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NONE;
}

// Copies the rows into the encoder's frame: the blue and red channels change places when the
// frame's order is not the encoder's, and 16-bit channels become big-endian.
void FillPicture(const FrameView& frame, ImageFormat format, AvPixelFormat layout, AVFrame* picture) {
  const int bytesPerPixel = frame.bitsPerPixel / 8;
  const size_t rowBytes = static_cast<size_t>(frame.width) * bytesPerPixel;
  const bool wide = frame.bitsPerPixel >= 48;
  const bool rgbFrame = layout == AvPixelFormat::Rgb || layout == AvPixelFormat::Rgb48;
  // Swaps when exactly one side is RGB: a Bgr frame for PNG, or an Rgb frame for BMP. Gray is
  // excluded because its single channel has no partner, and reading index 2 would leave the pixel.
  const bool swap = frame.bitsPerPixel > 8 && rgbFrame != (format == ImageFormat::Png);
  const int channelBytes = wide ? 2 : 1;
  const int channels = bytesPerPixel / channelBytes;
  for (int32_t y = 0; y < frame.height; ++y) {
    // Source and destination rows advance by their own strides, since either may be padded; only
    // the pixel bytes are copied.
    const uint8_t* src = frame.pixels + static_cast<size_t>(y) * frame.stride;
    uint8_t* dst = picture->data[0] + static_cast<size_t>(y) * picture->linesize[0];
    if (!swap && !wide) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    for (int32_t x = 0; x < frame.width; ++x, src += bytesPerPixel, dst += bytesPerPixel) {
      for (int c = 0; c < channels; ++c) {
        // With swap, channels 0, 1, 2 read from 2, 1, 0, while alpha (3) stays in place. At 48
        // bits a pixel has 6 bytes and 3 channels of 2, so channel 0 reads from byte 4.
        const uint8_t* from = src + (swap && c < 3 ? 2 - c : c) * channelBytes;
        uint8_t* to = dst + c * channelBytes;
        if (wide) {
          to[0] = from[1];
          to[1] = from[0];
        } else {
          to[0] = from[0];
        }
      }
    }
  }
}

}  // namespace

const char* ImageExtension(ImageFormat format) { return format == ImageFormat::Png ? "png" : "bmp"; }

HRESULT WriteImage(const std::string& path, const FrameView& frame, ImageFormat format, AvPixelFormat layout,
                   const std::function<bool()>& mayRename) {
  // The stride test also rejects negative strides, so FillPicture can cast it to size_t.
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || EncoderFormat(format, frame.bitsPerPixel) == AV_PIX_FMT_NONE ||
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
  // FFmpeg wants a time base on a video encoder before it is opened; a single image has no timing
  // that depends on the value.
  context->time_base = AVRational{1, 25};
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return E_FAIL;

  picture->format = context->pix_fmt;
  picture->width = frame.width;
  picture->height = frame.height;
  // Format, width and height must be set first, as the buffer's size and line sizes are worked out
  // from them.
  if (av_frame_get_buffer(picture.get(), 0) < 0) return E_OUTOFMEMORY;
  FillPicture(frame, format, layout, picture.get());

  // One picture in, one packet out: the whole image file.
  if (avcodec_send_frame(context.get(), picture.get()) < 0) return E_FAIL;
  // The null frame marks the end of input, so an encoder that holds pictures back must hand over
  // its packet now.
  if (avcodec_send_frame(context.get(), nullptr) < 0) return E_FAIL;
  if (avcodec_receive_packet(context.get(), packet.get()) < 0) return E_FAIL;
  return WriteWholeFile(path, packet->data, static_cast<size_t>(packet->size), mayRename);
}
