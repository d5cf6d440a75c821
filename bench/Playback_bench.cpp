// Playback through the service against decoding in the same process, on a 1920x1080 H.264 file
// of 10 s with B-frames and the encoder's default GOP (made once with the ffmpeg tool into a
// cache folder). Prints one table, every figure measured side by side in the same run, with the
// ratio the target is stated in and whether it is met:
// - sequential playback: a fresh service, AllocateBuffers(8), StartDecodeAhead, Fetch(0..N-1) each
//   followed by a copy out of the mapping, against FFmpeg demux + decode (automatic threads) +
//   the same conversion (bicubic, accurate rounding, scaler threads, sws_scale_frame) into a
//   buffer; frames per second of the service's first playback (what a host gets) and of its
//   second, on all processors and on two; beside them the decoder alone at the service's
//   playback thread count and at the automatic one, the ceilings of playback with either, and an
//   in-process pipeline of the service's shape (that decoder, each picture converted on a thread
//   of its own while the next is decoded) without its pause, ring and pipe;
// - random access: median and 95th percentile of Fetch for 100 distinct random frames, against
//   the same frames sought and decoded in this process, and against decoding one GOP; beside
//   them the key frame before each frame decoded alone, the serial part of every walk, and the
//   exact walk's floor (the key frame, the reference pictures and the frame, drained at once);
// - the command round trip (GetWidth): median and 99th percentile;
// - the service's resident memory after the first 100 and after 10,000 sequential fetches.
//
// Sequential rounds and random frames alternate between the contenders, so that the load of a
// shared machine weighs on both sides of a ratio alike; the sequential ratio is the median of the
// rounds, with their range. `--compare PATH` measures a second service executable in the same
// turns (a build before a change, say).
//
// usage: Playback_bench [--file PATH] [--fetches N] [--rounds N] [--service PATH] [--compare PATH]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>


#include "bench/BenchSample.h"
#include "decoder/engine/FfInProc.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/engine/FrameTiming.h"
#include "client/AvClient.h"
#include "host/ProcessInfo.h"
#include "host/ServiceBench.h"
#include "client/StatusText.h"
#include "host/TextTable.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using bench::SamplePath;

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
    if (m_output->buf[0] == nullptr || !Rewind() || !Next(false, nullptr)) return false;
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
      if (!Next(false, nullptr)) return -1;
    } while (m_decoded->best_effort_timestamp < target - halfFrame);
    return Convert() ? Since(start) * 1000.0 : -1;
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
    const double ms = Since(start) * 1000.0;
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
    const double ms = Since(start) * 1000.0;
    av_packet_unref(m_packet.get());
    avcodec_flush_buffers(m_codec.get());  // out of the drained state, outside the time
    m_draining = false;
    return converted ? ms : -1;
  }

  // Decodes every frame from the start, and converts each when asked; the number of frames, -1
  // on failure.
  int PlayAll(bool convert = true) {
    if (!Rewind()) return -1;
    int frames = 0;
    while (Next(convert, nullptr)) ++frames;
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
    while (!failed && Next(false, nullptr)) {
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

  // Decodes the first GOP from the start (up to the next key frame) and converts its last
  // picture, as a fetch of a frame far into the GOP would. Seconds; `frames` gets its length.
  double DecodeOneGop(int* frames) {
    const auto start = Clock::now();
    *frames = 0;
    if (!Rewind()) return -1;
    bool key = false;
    while (Next(false, &key)) {
      if (key && *frames > 0) break;
      ++*frames;
    }
    Convert();
    return Since(start);
  }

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
  bool Next(bool convert, bool* key) {
    for (;;) {
      const int received = avcodec_receive_frame(m_codec.get(), m_decoded.get());
      if (received == 0) {
        if (key) *key = m_decoded->key_frame != 0;
        return !convert || Convert();
      }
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

struct Options {
  std::string file;
  std::string service;
  std::string compare;
  int fetches = 10000;
  int rounds = 5;
};

const char kUsage[] =
    "usage: Playback_bench [--file PATH] [--fetches N] [--rounds N] [--service PATH] [--compare PATH]\n"
    "  --rounds N      sequential rounds of baseline and fresh service in turn (default 5)\n"
    "  --compare PATH  a second service executable, measured in turn with the first\n";

// Reports a failed measurement; the exit code.
int Fail(const char* what, HRESULT status, const AvClient& client) {
  std::fprintf(stderr, "Playback_bench: %s: %s %s\n", what, StatusText(status).c_str(), client.FailureText().c_str());
  return 1;
}

// Opens the file in a fresh service started with the processors allowed now.
// The client options of a service executable.
AvClientOptions ServiceAt(const std::string& path) {
  AvClientOptions options;
  options.servicePath = path;
  return options;
}

bool StartService(AvClient& client, const std::string& file) {
  if (const HRESULT started = client.Start(); FAILED(started)) return Fail("cannot start the service", started, client) == 0;
  if (const HRESULT opened = client.Open(file); opened != S_OK) return Fail("cannot open the sample", opened, client) == 0;
  return true;
}


// The rows of one table: every target as a ratio measured in this run, and whether it is met.
class Report {
 public:
  Report() {
    m_table.AddRow({"measure", "cpus", "service", "baseline", "ratio", "ratio range", "target", "met", "unit"});
  }

  // A figure without a ratio.
  void Figure(const std::string& measure, int cpus, double service, int decimals, const std::string& unit) {
    m_table.AddRow({measure, std::to_string(cpus), TextTable::Number(service, decimals), "", "", "", "", "", unit});
  }
  // The median of `ratios` (service / baseline, one per round) and their range, against a target:
  // at least `atLeast` when above 0, at most `atMost` when above 0.
  void Ratio(const std::string& measure, int cpus, double service, double baseline, std::vector<double> ratios,
             int decimals, const std::string& unit, double atLeast = 0, double atMost = 0) {
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios.empty() ? 0 : LatencyStats::Of(ratios).median;
    std::string range;
    if (ratios.size() > 1) range = TextTable::Number(ratios.front(), 2) + "-" + TextTable::Number(ratios.back(), 2);
    std::string target;
    std::string met;
    if (atLeast > 0) {
      target = ">= " + TextTable::Number(atLeast, 2);
      met = ratio >= atLeast ? "yes" : "NO";
    } else if (atMost > 0) {
      target = "<= " + TextTable::Number(atMost, 2);
      met = ratio <= atMost ? "yes" : "NO";
    }
    m_table.AddRow({measure, std::to_string(cpus), TextTable::Number(service, decimals),
                    TextTable::Number(baseline, decimals), TextTable::Number(ratio, 2), range, target, met, unit});
  }
  // One measurement of each: service / baseline.
  void Ratio(const std::string& measure, int cpus, double service, double baseline, int decimals,
             const std::string& unit, double atLeast = 0, double atMost = 0) {
    Ratio(measure, cpus, service, baseline, {baseline > 0 ? service / baseline : 0}, decimals, unit, atLeast, atMost);
  }
  void Print() const { m_table.Print(); }

 private:
  TextTable m_table;
};

double Median(std::vector<double> values) { return LatencyStats::Of(std::move(values)).median; }

// One service executable measured against the baseline.
struct Contender {
  Contender(std::string name, std::string path) : name(std::move(name)), path(std::move(path)) {}
  std::string name;  // "service", or "compared" for --compare
  std::string path;  // empty: the default service
  std::vector<double> firstFps, secondFps, firstRatios, secondRatios;
  std::vector<double> randomMs;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && arg == "--file") {
      options.file = argv[++i];
    } else if (i + 1 < argc && arg == "--service") {
      options.service = argv[++i];
    } else if (i + 1 < argc && arg == "--compare") {
      options.compare = argv[++i];
    } else if (i + 1 < argc && arg == "--fetches") {
      options.fetches = std::max(100, std::atoi(argv[++i]));
    } else if (i + 1 < argc && arg == "--rounds") {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  if (options.file.empty()) options.file = SamplePath();
  if (options.file.empty()) {
    std::fprintf(stderr, "Playback_bench: the sample could not be made with ffmpeg\n");
    return 1;
  }

  double loadBefore[3] = {0, 0, 0};
  host::LoadAverage(loadBefore);
  Report report;
  const int allProcessors = host::UseFirstProcessors(0);
  int frames = 0;
  for (int processors : {allProcessors, 2}) {
    if (host::UseFirstProcessors(processors) == 0) break;
    const bool all = processors == allProcessors;
    std::vector<Contender> contenders;
    contenders.emplace_back("service", options.service);
    if (!options.compare.empty()) contenders.emplace_back("compared", options.compare);
    InProcessPlayer baseline;
    if (!baseline.Open(options.file)) {
      std::fprintf(stderr, "Playback_bench: FFmpeg cannot open %s\n", options.file.c_str());
      return 1;
    }
    frames = baseline.PlayAll();  // warms the file cache and the decoder
    // The decoder alone, at the service's playback thread count and at FFmpeg's automatic one:
    // what sequential playback can reach at most with either.
    InProcessPlayer playbackDecoder;
    const int playbackThreads = FfInProc::PlaybackDecoderThreads(baseline.Parameters());
    if (!playbackDecoder.Open(options.file, playbackThreads) || playbackDecoder.PlayAll(false) != frames) {
      std::fprintf(stderr, "Playback_bench: FFmpeg cannot decode %s with %d threads\n", options.file.c_str(),
                   playbackThreads);
      return 1;
    }

    // Rounds of the baseline and each contender's fresh service in turn, so that every ratio
    // compares runs under the same load: the first playback is what a host gets.
    std::vector<double> baselineFps;
    std::vector<double> decoderRatios[2];  // playback threads, automatic threads
    std::vector<double> decoderFps[2];
    std::vector<double> pipelineRatios;
    std::vector<double> pipelineFps;
    for (int round = 0; round < options.rounds; ++round) {
      const auto baselineStart = Clock::now();
      if (baseline.PlayAll() != frames) {
        std::fprintf(stderr, "Playback_bench: FFmpeg decoded another number of frames\n");
        return 1;
      }
      baselineFps.push_back(frames / Since(baselineStart));
      InProcessPlayer* decoders[2] = {&playbackDecoder, &baseline};
      for (int d = 0; d < 2; ++d) {
        const auto decodeStart = Clock::now();
        if (decoders[d]->PlayAll(false) != frames) {
          std::fprintf(stderr, "Playback_bench: FFmpeg decoded another number of frames\n");
          return 1;
        }
        decoderFps[d].push_back(frames / Since(decodeStart));
        decoderRatios[d].push_back(decoderFps[d].back() / baselineFps.back());
      }
      const auto pipelineStart = Clock::now();
      if (playbackDecoder.PlayAllPipelined() != frames) {
        std::fprintf(stderr, "Playback_bench: FFmpeg decoded another number of frames\n");
        return 1;
      }
      pipelineFps.push_back(frames / Since(pipelineStart));
      pipelineRatios.push_back(pipelineFps.back() / baselineFps.back());
      for (Contender& contender : contenders) {
        AvClient client(ServiceAt(contender.path));
        if (!StartService(client, options.file)) return 1;
        PlaybackResult first;
        PlaybackResult second;
        HRESULT status = MeasurePlayback(client, frames, &first);
        if (SUCCEEDED(status)) status = MeasurePlayback(client, frames, &second);
        if (FAILED(status)) return Fail("sequential playback", status, client);
        contender.firstFps.push_back(first.Fps());
        contender.secondFps.push_back(second.Fps());
        contender.firstRatios.push_back(first.Fps() / baselineFps.back());
        contender.secondRatios.push_back(second.Fps() / baselineFps.back());
      }
    }
    const std::string rounds = std::to_string(options.rounds) + " rounds";
    for (const Contender& c : contenders) {
      report.Ratio(c.name + ": sequential playback, first in a fresh service, " + std::to_string(frames) +
                       " frames, " + rounds,
                   processors, Median(c.firstFps), Median(baselineFps), c.firstRatios, 1, "fps", all ? 1.3 : 0.95);
      report.Ratio(c.name + ": sequential playback, second in the same service", processors, Median(c.secondFps),
                   Median(baselineFps), c.secondRatios, 1, "fps");
    }
    report.Ratio("in-process decoding alone, " + std::to_string(playbackThreads) +
                     " threads (the service's for playback): its ceiling",
                 processors, Median(decoderFps[0]), Median(baselineFps), decoderRatios[0], 1, "fps");
    report.Ratio("in-process decoding alone, automatic threads", processors, Median(decoderFps[1]),
                 Median(baselineFps), decoderRatios[1], 1, "fps");
    report.Ratio("in-process pipeline: " + std::to_string(playbackThreads) +
                     " decoder threads, each picture converted on a thread of its own meanwhile",
                 processors, Median(pipelineFps), Median(baselineFps), pipelineRatios, 1, "fps");

    // The same distinct frames through each service and sought in this process, one frame at a
    // time in turn; one GOP decoded from the start after every 20 frames.
    constexpr int kSamples = 100;
    constexpr uint32_t kSeed = 1;
    std::vector<std::unique_ptr<AvClient>> clients;
    for (const Contender& contender : contenders) {
      clients.push_back(std::make_unique<AvClient>(ServiceAt(contender.path)));
      if (!StartService(*clients.back(), options.file)) return 1;
    }
    std::vector<FrameSink> sinks(contenders.size());
    std::vector<double> sought;
    std::vector<double> keyFrames;
    std::vector<double> floors;
    std::vector<double> gops;
    int gopFrames = 0;
    const std::vector<int32_t> numbers = RandomFrameNumbers(frames, kSamples, kSeed);
    for (size_t i = 0; i < numbers.size(); ++i) {
      for (size_t c = 0; c < contenders.size(); ++c) {
        double ms = 0;
        if (const HRESULT status = TimeFetch(*clients[c], numbers[i], sinks[c], &ms); FAILED(status)) {
          return Fail("random access", status, *clients[c]);
        }
        contenders[c].randomMs.push_back(ms);
      }
      const double ms = baseline.SeekAndDecode(numbers[i]);
      if (ms < 0) {
        std::fprintf(stderr, "Playback_bench: FFmpeg cannot seek to frame %d\n", numbers[i]);
        return 1;
      }
      sought.push_back(ms);
      const double keyMs = baseline.DecodeKeyFrameOf(numbers[i]);
      if (keyMs < 0) {
        std::fprintf(stderr, "Playback_bench: FFmpeg cannot decode the key frame before frame %d\n", numbers[i]);
        return 1;
      }
      keyFrames.push_back(keyMs);
      const double floorMs = baseline.WalkFloor(numbers[i]);
      if (floorMs < 0) {
        std::fprintf(stderr, "Playback_bench: FFmpeg cannot walk to frame %d\n", numbers[i]);
        return 1;
      }
      floors.push_back(floorMs);
      if (i % 20 == 0) gops.push_back(baseline.DecodeOneGop(&gopFrames) * 1000.0);
    }
    const LatencyStats inProcess = LatencyStats::Of(std::move(sought));
    const double gopMs = Median(std::move(gops));
    const double keyFrameMs = Median(std::move(keyFrames));
    const LatencyStats floor = LatencyStats::Of(std::move(floors));
    const std::string samples = std::to_string(kSamples) + " distinct frames, seed " + std::to_string(kSeed);
    for (const Contender& c : contenders) {
      const LatencyStats random = LatencyStats::Of(c.randomMs);
      report.Ratio(c.name + ": random access median / one GOP of " + std::to_string(gopFrames) + " decoded",
                   processors, random.median, gopMs, 1, "ms", 0, 0.3);
      report.Ratio(c.name + ": random access p95 / one GOP decoded", processors, random.p95, gopMs, 1, "ms", 0, 0.6);
      report.Ratio(c.name + ": random access median / in-process seek and decode, " + samples, processors,
                   random.median, inProcess.median, 1, "ms", 0, 0.6);
      report.Ratio(c.name + ": random access p95 / in-process seek and decode", processors, random.p95, inProcess.p95,
                   1, "ms");
      report.Ratio(c.name + ": random access median / in-process key frame before each alone", processors,
                   random.median, keyFrameMs, 1, "ms");
      report.Ratio(c.name + ": random access median / in-process exact walk's floor", processors, random.median,
                   floor.median, 1, "ms");
    }
    // What no exact walk with this decoder goes below: the key frame, the reference pictures and
    // the frame only, the frame's picture drained out at once.
    report.Ratio("in-process exact walk's floor median / one GOP decoded", processors, floor.median, gopMs, 1, "ms");
    report.Ratio("in-process exact walk's floor p95 / one GOP decoded", processors, floor.p95, gopMs, 1, "ms");
    report.Ratio("in-process exact walk's floor median / in-process seek and decode", processors, floor.median,
                 inProcess.median, 1, "ms");

    if (!all) continue;
    // The rest on all processors only.
    LatencyStats roundTrip;
    if (const HRESULT status = MeasureRoundTrip(*clients[0], 10000, &roundTrip); FAILED(status)) {
      return Fail("round trip", status, *clients[0]);
    }
    report.Figure("service: round trip GetWidth median, 10000", processors, roundTrip.median, 1, "us");
    report.Figure("service: round trip GetWidth p99", processors, roundTrip.p99, 1, "us");
    clients.clear();

    // A fresh service, so that the first 100 fetches are its first.
    for (const Contender& c : contenders) {
      AvClient memoryClient(ServiceAt(c.path));
      if (!StartService(memoryClient, options.file)) return 1;
      MemoryResult memory;
      if (const HRESULT status = MeasureServiceMemory(memoryClient, frames, 100, options.fetches, &memory);
          FAILED(status)) {
        return Fail("memory", status, memoryClient);
      }
      const double mb = 1024.0 * 1024.0;
      const double first = static_cast<double>(memory.afterFirst) / mb;
      const double last = static_cast<double>(memory.afterAll) / mb;
      const std::string fetches = std::to_string(memory.totalFetches);
      report.Figure(c.name + ": RSS after 100 fetches, 8 buffers", processors, first, 1, "MB");
      report.Ratio(c.name + ": RSS after " + fetches + " fetches / 150 MB", processors, last, 150, 1, "MB", 0, 1.0);
      report.Ratio(c.name + ": RSS after " + fetches + " / after 100 fetches (flat)", processors, last, first, 1, "MB",
                   0, 1.05);
    }
  }
  host::UseFirstProcessors(0);
  double loadAfter[3] = {0, 0, 0};
  host::LoadAverage(loadAfter);
  std::printf("%s: 1920x1080 H.264, %d frames; ratio = service / baseline; load average %.2f before, %.2f after\n\n",
              options.file.c_str(), frames, loadBefore[0], loadAfter[0]);
  report.Print();
  return 0;
}
