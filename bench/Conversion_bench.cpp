// Picture conversion alone: FrameConverter against FFmpeg's own threaded scaler (one context with
// the `threads` option and sws_scale_frame, the same flags) on 4:2:0 pictures into the output
// layout, at widths that are a multiple of 8 and not, for several thread counts. The two are
// run in turn, picture by picture, so that both see the same load; the table gives the median
// milliseconds of each and their ratio. FFmpeg's own scaler is wrong at the widths that are not
// a multiple of 8 (its bands overwrite the start of each other's first rows).
//
// usage: Conversion_bench [--rounds N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>


#include "bench/BenchClock.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/convert/FrameConverter.h"
#include "host/LatencyStats.h"
#include "host/ProcessInfo.h"
#include "host/TextTable.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

namespace {

using bench::Clock;
using bench::MsSince;

AVFramePtr NoisePicture(int width, int height) {
  AVFramePtr picture(av_frame_alloc());
  picture->width = width;
  picture->height = height;
  picture->format = AV_PIX_FMT_YUV420P;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
  std::mt19937 random(static_cast<unsigned>(width));
  for (int plane = 0; plane < 3; ++plane) {
    AVBufferRef* buffer = picture->buf[plane] != nullptr ? picture->buf[plane] : picture->buf[0];
    for (size_t i = 0; i < buffer->size; ++i) buffer->data[i] = static_cast<uint8_t>(random());
  }
  return picture;
}

void NoFree(void*, uint8_t*) {}

SwsContextPtr ThreadedScaler(int width, int height, int threads) {
  SwsContextPtr scaler(sws_alloc_context());
  SwsContext* s = scaler.get();
  if (s == nullptr || av_opt_set_int(s, "srcw", width, 0) < 0 || av_opt_set_int(s, "srch", height, 0) < 0 ||
      av_opt_set_int(s, "src_format", AV_PIX_FMT_YUV420P, 0) < 0 || av_opt_set_int(s, "dstw", width, 0) < 0 ||
      av_opt_set_int(s, "dsth", height, 0) < 0 || av_opt_set_int(s, "dst_format", AV_PIX_FMT_BGR24, 0) < 0 ||
      av_opt_set_int(s, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0) < 0 ||
      av_opt_set_int(s, "threads", threads, 0) < 0 || sws_init_context(s, nullptr, nullptr) < 0) {
    return nullptr;
  }
  return scaler;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 40;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(3, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: Conversion_bench [--rounds N]\n");
      return 2;
    }
  }
  double loadBefore[3] = {0, 0, 0};
  host::LoadAverage(loadBefore);
  TextTable table;
  table.AddRow({"picture", "threads", "FFmpeg's threads ms", "FrameConverter ms", "ratio"});
  const int height = 1080;
  for (int width : {1920, 1918}) {
    AVFramePtr picture = NoisePicture(width, height);
    if (picture == nullptr) return 1;
    const int stride = FrameConverter::StrideOf(AV_PIX_FMT_BGR24, width);
    std::vector<uint8_t> destination(static_cast<size_t>(stride) * height + 256);
    for (int threads : {1, 2, 4, 8, std::min(16, av_cpu_count())}) {
      SwsContextPtr scaler = ThreadedScaler(width, height, threads);
      FrameConverter converter;
      if (scaler == nullptr || converter.Configure(width, height, AV_PIX_FMT_YUV420P) < 0) return 1;
      converter.SetThreadCount(threads);
      AVFramePtr target(av_frame_alloc());
      target->width = width;
      target->height = height;
      target->format = AV_PIX_FMT_BGR24;
      target->data[0] = destination.data();
      target->linesize[0] = stride;
      target->buf[0] = av_buffer_create(destination.data(), destination.size(), &NoFree, nullptr, 0);
      std::vector<double> ffmpeg;
      std::vector<double> ours;
      for (int round = -2; round < rounds; ++round) {  // two rounds to warm up
        Clock::time_point start = Clock::now();
        if (sws_scale_frame(scaler.get(), target.get(), picture.get()) < 0) return 1;
        const double a = MsSince(start);
        start = Clock::now();
        if (converter.Convert(*picture, destination.data(), stride) != S_OK) return 1;
        const double b = MsSince(start);
        if (round >= 0) {
          ffmpeg.push_back(a);
          ours.push_back(b);
        }
      }
      const double a = LatencyStats::Of(ffmpeg).median;
      const double b = LatencyStats::Of(ours).median;
      table.AddRow({std::to_string(width) + "x" + std::to_string(height) + " 4:2:0 to BGR24", std::to_string(threads),
                    TextTable::Number(a, 2), TextTable::Number(b, 2), TextTable::Number(a > 0 ? b / a : 0, 2)});
    }
  }
  double loadAfter[3] = {0, 0, 0};
  host::LoadAverage(loadAfter);
  std::printf("median of %d conversions each, in turn; ratio = FrameConverter / FFmpeg's threads; load average "
              "%.2f before, %.2f after, %d processors\n\n",
              rounds, loadBefore[0], loadAfter[0], av_cpu_count());
  table.Print();
  return 0;
}
