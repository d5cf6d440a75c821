// Owners of FFmpeg objects: std::unique_ptr with deleters that call FFmpeg's free functions.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Each deleter receives a copy of the pointer that the unique_ptr gives up, and the unique_ptr
// calls it only when that pointer is not null. Most of FFmpeg's free functions take the address of
// the pointer so that they can null it; here they null the deleter's own copy, while
// sws_freeContext takes the pointer itself. Releasing an AVBufferRef drops one reference, so the
// data lives on while another reference holds it. A format context's deleter also closes its
// input, so whatever borrows its streams must be done before then.
struct AVFormatContextDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct AVCodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AVFrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AVPacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsContextDeleter {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct SwrContextDeleter {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
struct AVBufferRefDeleter {
  void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};

// An input opened with avformat_open_input, closed with avformat_close_input.
using AVFormatContextPtr = std::unique_ptr<AVFormatContext, AVFormatContextDeleter>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using AVBufferRefPtr = std::unique_ptr<AVBufferRef, AVBufferRefDeleter>;
