// The benchmarks' in-process baseline: FFmpeg in this process demuxing, decoding and converting
// the video stream as the service does (bicubic, accurate rounding, one scaler thread per
// processor, sws_scale_frame into a buffer of the output layout), and walking to a frame each way
// a reader can, for Playback_bench and ServicePipe_bench to set beside the service's figures.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchClock.h"
#include "client/InTreeNames.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/engine/FrameTiming.h"
#include "platform/Thread.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

namespace bench {

// FFmpeg in this process, converting as the service does; every object has its owner.
class InProcessPlayer {
 public:
  // `threads` of the decoder: 0 for FFmpeg's automatic count.
  bool Open(const std::string& path, int threads = 0) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    m_format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    m_stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_stream < 0) return false;
    const AVCodecParameters* parameters = format->streams[m_stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), parameters) < 0) return false;
    m_codec->thread_count = threads;
    if (avcodec_open2(m_codec.get(), decoder, nullptr) < 0) return false;

    const int width = m_codec->width;
    const int height = m_codec->height;
    // One scaler thread per processor allowed.
    m_scaler.reset(sws_alloc_context());
    SwsContext* s = m_scaler.get();
    if (!s || av_opt_set_int(s, "srcw", width, 0) < 0 || av_opt_set_int(s, "srch", height, 0) < 0 ||
        av_opt_set_int(s, "src_format", m_codec->pix_fmt, 0) < 0 || av_opt_set_int(s, "dstw", width, 0) < 0 ||
        av_opt_set_int(s, "dsth", height, 0) < 0 || av_opt_set_int(s, "dst_format", AV_PIX_FMT_BGR24, 0) < 0 ||
        av_opt_set_int(s, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0) < 0 ||
        av_opt_set_int(s, "threads", av_cpu_count(), 0) < 0 || sws_init_context(s, nullptr, nullptr) < 0) {
      return false;
    }
    const int stride = FrameView::StrideFor(width, 24);
    m_pixels.resize(static_cast<size_t>(stride) * height);
    m_output.reset(av_frame_alloc());
    m_decoded.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_output || !m_decoded || !m_packet) return false;
    m_output->format = AV_PIX_FMT_BGR24;
    m_output->width = width;
    m_output->height = height;
    m_output->data[0] = m_pixels.data();
    m_output->linesize[0] = stride;
    // The scaler writes into a frame's own buffer; this one wraps ours and frees nothing.
    m_output->buf[0] = av_buffer_create(m_pixels.data(), static_cast<int>(m_pixels.size()),
                                        [](void*, uint8_t*) {}, nullptr, 0);
    if (m_output->buf[0] == nullptr || !Rewind() || !Next(false)) return false;
    m_firstPts = m_decoded->best_effort_timestamp;
    return m_firstPts != AV_NOPTS_VALUE;
  }

  // Frame n as a plain in-process reader gets it: seek backwards to its time, decode forward to
  // the first picture at or after it, convert that one. Milliseconds; -1 on failure.
  double SeekAndDecode(int frame) {
    const auto start = Clock::now();
    const int64_t halfFrame = HalfFrame();
    const int64_t target = TargetOf(frame);
    if (!SeekBefore(target)) return -1;
    do {
      if (!Next(false)) return -1;
    } while (m_decoded->best_effort_timestamp < target - halfFrame);
    return Convert() ? MsSince(start) : -1;
  }

  // What any walk to frame n pays before its first picture, and no decoder thread can share: the
  // key frame before it decoded alone (the end of the stream sent after it, so that it comes out
  // at once) and converted. The pictures still in the decoder from before are let go outside the
  // time. Milliseconds; -1 on failure.
  double DecodeKeyFrameOf(int frame) {
    avcodec_flush_buffers(m_codec.get());
    const auto start = Clock::now();
    if (!SeekBefore(TargetOf(frame)) || !ReadPacket()) return -1;
    const bool sent = avcodec_send_packet(m_codec.get(), m_packet.get()) >= 0;
    av_packet_unref(m_packet.get());
    m_draining = true;
    const bool decoded = sent && avcodec_send_packet(m_codec.get(), nullptr) >= 0 &&
                         avcodec_receive_frame(m_codec.get(), m_decoded.get()) >= 0 && Convert();
    const double ms = MsSince(start);
    avcodec_flush_buffers(m_codec.get());  // out of the drained state, outside the time
    m_draining = false;
    return decoded ? ms : -1;
  }

  // The least an exact walk to frame n decodes with this decoder: from the key frame before it,
  // the reference pictures (every other picture skipped) up to the frame's own packet, which is
  // followed by the end of the stream, so that its picture comes out without any picture after
  // it; then converted. A walk that must go on decoding afterwards (the service's) cannot end
  // the stream, so this is its floor. The decoder is let out of the drained state outside the
  // time. Milliseconds; -1 on failure.
  double WalkFloor(int frame) {
    avcodec_flush_buffers(m_codec.get());
    const auto start = Clock::now();
    const int64_t halfFrame = HalfFrame();
    const int64_t target = TargetOf(frame);
    const auto isFrame = [&](int64_t pts) {
      return pts != AV_NOPTS_VALUE && pts >= target - halfFrame && pts <= target + halfFrame;
    };
    if (!SeekBefore(target)) return -1;
    bool pending = false;  // m_packet holds a packet the decoder has not taken yet
    bool found = false;
    for (;;) {
      const int received = avcodec_receive_frame(m_codec.get(), m_decoded.get());
      if (received == 0) {
        found = isFrame(m_decoded->best_effort_timestamp);
        if (found) break;
        continue;
      }
      if (received != AVERROR(EAGAIN) || m_draining) break;
      if (!pending && !ReadPacket()) {
        m_draining = avcodec_send_packet(m_codec.get(), nullptr) >= 0;
        if (!m_draining) break;
        continue;
      }
      pending = true;
      const bool own = isFrame(m_packet->pts);
      m_codec->skip_frame = own ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
      const int sent = avcodec_send_packet(m_codec.get(), m_packet.get());
      if (sent == AVERROR(EAGAIN)) continue;  // a picture to receive first
      av_packet_unref(m_packet.get());
      pending = false;
      if (sent < 0) break;
      if (own) m_draining = avcodec_send_packet(m_codec.get(), nullptr) >= 0;
    }
    m_codec->skip_frame = AVDISCARD_DEFAULT;
    const bool converted = found && Convert();
    const double ms = MsSince(start);
    av_packet_unref(m_packet.get());
    avcodec_flush_buffers(m_codec.get());  // out of the drained state, outside the time
    m_draining = false;
    return converted ? ms : -1;
  }

  // Decodes every frame from the start, converts each when asked, and sleeps `pauseMs` after each
  // when given (as decode-ahead pauses after each step); the number of frames, -1 on failure.
  int PlayAll(bool convert = true, DWORD pauseMs = 0) {
    if (!Rewind()) return -1;
    int frames = 0;
    while (Next(convert)) {
      ++frames;
      if (pauseMs > 0) platform::Sleep(pauseMs);
    }
    return frames;
  }

  // Decodes every frame while a thread of its own converts the one before, each picture handed
  // over as the service's decode-ahead hands it to its conversion stage, without the pause, the
  // ring or the pipe; the number of frames, -1 on failure.
  int PlayAllPipelined() {
    if (!Rewind()) return -1;
    std::mutex mutex;
    std::condition_variable changed;
    AVFramePtr handed(av_frame_alloc());
    bool full = false;  // guarded by mutex: `handed` holds a picture
    bool ended = false;  // guarded by mutex
    std::atomic<bool> failed{handed == nullptr};
    std::thread converter([&] {
      AVFramePtr picture(av_frame_alloc());
      if (picture == nullptr) failed = true;
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return full || ended; });
          if (!full) return;
          if (picture != nullptr) {
            av_frame_move_ref(picture.get(), handed.get());
          } else {
            av_frame_unref(handed.get());  // failed already; the decoding side stops at its next picture
          }
          full = false;
        }
        changed.notify_all();
        if (picture != nullptr && !Convert(*picture)) failed = true;
        if (picture != nullptr) av_frame_unref(picture.get());
      }
    });
    int frames = 0;
    while (!failed && Next(false)) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return !full; });
      if (av_frame_ref(handed.get(), m_decoded.get()) < 0) break;
      full = true;
      ++frames;
      lock.unlock();
      changed.notify_all();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ended = true;
    }
    changed.notify_all();
    converter.join();
    return failed ? -1 : frames;
  }

  const AVCodecParameters* Parameters() const { return m_format->streams[m_stream]->codecpar; }

 private:
  bool Rewind() {
    const AVStream* stream = m_format->streams[m_stream];
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    if (av_seek_frame(m_format.get(), m_stream, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(m_codec.get());
    m_draining = false;
    return true;
  }

  bool Convert() { return Convert(*m_decoded); }
  bool Convert(const AVFrame& picture) { return sws_scale_frame(m_scaler.get(), m_output.get(), &picture) >= 0; }

  int64_t HalfFrame() const {
    const AVStream* stream = m_format->streams[m_stream];
    return frametiming::HalfFrameTicks(stream->time_base, stream->r_frame_rate);
  }

  int64_t TargetOf(int frame) const {
    const AVStream* stream = m_format->streams[m_stream];
    return m_firstPts + av_rescale_q(frame, av_inv_q(stream->r_frame_rate), stream->time_base);
  }

  // Seeks to the key frame at or before `target` and empties the decoder.
  bool SeekBefore(int64_t target) {
    if (av_seek_frame(m_format.get(), m_stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(m_codec.get());
    m_draining = false;
    return true;
  }

  // The next packet of the video stream into m_packet; false at the end.
  bool ReadPacket() {
    int read = 0;
    while ((read = av_read_frame(m_format.get(), m_packet.get())) >= 0 && m_packet->stream_index != m_stream) {
      av_packet_unref(m_packet.get());
    }
    return read >= 0;
  }

  // The next decoded picture, converted when asked; false at the end.
  bool Next(bool convert) {
    for (;;) {
      const int received = avcodec_receive_frame(m_codec.get(), m_decoded.get());
      if (received == 0) return !convert || Convert();
      if (received != AVERROR(EAGAIN) || m_draining) return false;
      if (!ReadPacket()) {
        m_draining = true;
        avcodec_send_packet(m_codec.get(), nullptr);
        continue;
      }
      avcodec_send_packet(m_codec.get(), m_packet.get());
      av_packet_unref(m_packet.get());
    }
  }

  AVFormatContextPtr m_format;
  AVCodecContextPtr m_codec;
  SwsContextPtr m_scaler;
  AVFramePtr m_decoded;
  AVFramePtr m_output;
  AVPacketPtr m_packet;
  std::vector<uint8_t> m_pixels;
  int m_stream = -1;
  int64_t m_firstPts = AV_NOPTS_VALUE;
  bool m_draining = false;
};

}  // namespace bench
