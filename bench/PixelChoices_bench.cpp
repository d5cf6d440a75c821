// Delivery through the service for each frame layout, size and conversion a host can choose, on
// the 1920x1080 H.264 sample (BenchSample.h): a fresh service per round and choice, the choice
// sent before Open, then decode-ahead and Fetch(0..N-1), each frame copied out of the mapping.
// The choices take their turns within every round, so that the load of a shared machine weighs
// on all alike; each row is the median of the rounds (with their range), its ratio against the
// default BGR of the same rounds. The two ratios asked of the layouts are printed below: RGB
// against BGR (the same bytes in another order, yet dearer to convert exactly, see below) and
// half size against full size (a quarter of the pixels to scale, copy and hand over).
//
// Beside the delivery, each round times the conversion alone in this process: the engine's
// FrameConverter, set up with the OutputChoice the service makes of the BGR and RGB choices, on
// one thread and on the automatic count (the service's), over the same first pictures of the
// file, decoded once. The conversion's RGB against BGR is printed under the delivery's; where the
// rounds' ranges of the two ratios meet, the delivery's ratio is the conversion's (FFmpeg's
// scaler has a fast exact-rounding path for the BGR orders only), and a line says so.
//
// usage: PixelChoices_bench [--file PATH] [--frames N] [--rounds N] [--service PATH]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchPictures.h"
#include "bench/BenchSample.h"
#include "client/InTreeNames.h"
#include "client/StatusText.h"
#include "decoder/convert/FrameConverter.h"
#include "host/LatencyStats.h"
#include "host/ProcessInfo.h"
#include "host/ServiceBench.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/log.h>
}

namespace {

struct Choice {
  const char* name;
  AvPixelFormat layout;
  int32_t width;  // 0: the picture's own
  int32_t height;
  AvConversion conversion;
};

const Choice kChoices[] = {
    {"bgr (default)", AvPixelFormat::Bgr, 0, 0, AvConversion::Exact},
    {"rgb", AvPixelFormat::Rgb, 0, 0, AvConversion::Exact},
    {"bgr 960x540", AvPixelFormat::Bgr, 960, 540, AvConversion::Exact},
    {"gray", AvPixelFormat::Gray, 0, 0, AvConversion::Exact},
    {"bgr48", AvPixelFormat::Bgr48, 0, 0, AvConversion::Exact},
    {"bgr fast", AvPixelFormat::Bgr, 0, 0, AvConversion::Fast},
    {"rgb fast 960x540", AvPixelFormat::Rgb, 960, 540, AvConversion::Fast},
};
constexpr size_t kChoiceCount = std::size(kChoices);

// One round of one choice: frames per second, 0 after a failure (reported).
double PlayOnce(const std::string& service, const std::string& file, const Choice& choice, int32_t frames,
                int64_t* frameBytes) {
  AvClientOptions options;
  options.servicePath = service;
  AvClient client(options);
  HRESULT status = client.Start();
  if (SUCCEEDED(status)) status = client.SetPixelFormat(choice.layout);
  if (SUCCEEDED(status)) status = client.SetOutputSize(choice.width, choice.height);
  if (SUCCEEDED(status)) status = client.SetConversion(choice.conversion);
  if (SUCCEEDED(status)) status = client.Open(file);
  int32_t count = 0;
  if (SUCCEEDED(status)) status = client.GetFrameCount(&count);
  PlaybackResult result;
  if (SUCCEEDED(status)) status = MeasurePlayback(client, std::min(frames, count), &result);
  if (FAILED(status)) {
    std::fprintf(stderr, "PixelChoices_bench: %s: %s %s\n", choice.name, StatusText(status).c_str(),
                 client.FailureText().c_str());
    return 0;
  }
  *frameBytes = static_cast<int64_t>(client.FrameShape().Size());
  return result.Fps();
}

// The conversion alone, as the service sets it up for a choice of layout at the picture's own
// size with exact rounding, on `threads` (0: the automatic count).
struct Conversion {
  const char* name;
  AvPixelFormat layout;
  int threads;
};

const Conversion kConversions[] = {
    {"bgr, 1 thread", AvPixelFormat::Bgr, 1},
    {"rgb, 1 thread", AvPixelFormat::Rgb, 1},
    {"bgr, automatic", AvPixelFormat::Bgr, 0},
    {"rgb, automatic", AvPixelFormat::Rgb, 0},
};
constexpr size_t kConversionCount = std::size(kConversions);
// Pictures decoded for the conversion alone: 1080p 4:2:0 is 3 MB each.
constexpr size_t kConvertedPictures = 48;

// A converter set up as the service's for `conversion` and the decoded pictures, into a
// destination of its frame size; false when it cannot be.
bool SetUp(const Conversion& conversion, const AVFrame& first, FrameConverter* converter,
           std::vector<uint8_t>* destination) {
  OutputChoice choice;
  choice.layout = conversion.layout;
  converter->SetThreadCount(conversion.threads);
  if (converter->Configure(first.width, first.height, static_cast<AVPixelFormat>(first.format), choice) < 0 ||
      converter->Prepare(static_cast<AVPixelFormat>(first.format), FrameConverter::RangeOf(first)) < 0) {
    return false;
  }
  destination->resize(static_cast<size_t>(converter->FrameSize()));
  return true;
}

// Converts every picture once: pictures per second, 0 after a failure.
double ConvertAll(FrameConverter& converter, const std::vector<AVFramePtr>& pictures, std::vector<uint8_t>& to) {
  const bench::Clock::time_point start = bench::Clock::now();
  for (const AVFramePtr& picture : pictures) {
    if (converter.Convert(*picture, to.data(), converter.Stride()) != S_OK) return 0;
  }
  const double ms = bench::MsSince(start);
  return ms > 0 ? static_cast<double>(pictures.size()) * 1000 / ms : 0;
}

// The smallest and largest of the samples.
std::pair<double, double> RangeOf(const std::vector<double>& samples) {
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  return {*low, *high};
}

// A row of the table: the name, the bytes of a frame in MB, the median of the rounds' figures with
// their range, and the median of their ratios.
void PrintRow(const char* name, double frameBytes, const std::vector<double>& fps, const std::vector<double>& ratios) {
  const auto [low, high] = RangeOf(fps);
  char range[64];
  std::snprintf(range, sizeof range, "(%.0f - %.0f)", low, high);
  std::printf("%-18s %10.2f %10.0f %22s %10.2f\n", name, frameBytes / 1e6, LatencyStats::Of(fps).median, range,
              LatencyStats::Of(ratios).median);
}

// The one-minute load average; 0 where it cannot be read.
double LoadNow() {
  double loads[3] = {0, 0, 0};
  return host::LoadAverage(loads) ? loads[0] : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  std::string service;
  int32_t frames = 250;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && arg == "--file") {
      file = argv[++i];
    } else if (i + 1 < argc && arg == "--service") {
      service = argv[++i];
    } else if (i + 1 < argc && arg == "--frames") {
      frames = std::max(10, std::atoi(argv[++i]));
    } else if (i + 1 < argc && arg == "--rounds") {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: PixelChoices_bench [--file PATH] [--frames N] [--rounds N] [--service PATH]\n");
      return 2;
    }
  }
  if (file.empty()) file = bench::SamplePath();
  if (file.empty()) {
    std::fprintf(stderr, "PixelChoices_bench: the sample cannot be made\n");
    return 1;
  }
  av_log_set_level(AV_LOG_ERROR);  // the demuxer opened on the held file names it at the info level
  const std::vector<AVFramePtr> pictures = bench::DecodePictures(file, kConvertedPictures);
  if (pictures.empty()) {
    std::fprintf(stderr, "PixelChoices_bench: the pictures of %s cannot be decoded\n", file.c_str());
    return 1;
  }
  FrameConverter converters[kConversionCount];
  std::vector<uint8_t> converted[kConversionCount];
  for (size_t k = 0; k < kConversionCount; ++k) {
    // The first pass starts the threads and brings the pictures into the caches, as the service's
    // first frames do.
    if (!SetUp(kConversions[k], *pictures[0], &converters[k], &converted[k]) ||
        ConvertAll(converters[k], pictures, converted[k]) <= 0) {
      std::fprintf(stderr, "PixelChoices_bench: the conversion %s fails\n", kConversions[k].name);
      return 1;
    }
  }
  const double loadBefore = LoadNow();
  std::vector<std::vector<double>> conversionFps(kConversionCount);
  std::vector<std::vector<double>> conversionRatios(kConversionCount);
  std::vector<double> predictedRatios;
  std::vector<std::vector<double>> fps(kChoiceCount);
  std::vector<std::vector<double>> ratios(kChoiceCount);
  std::vector<int64_t> bytes(kChoiceCount, 0);
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> once(kChoiceCount, 0);
    for (size_t c = 0; c < kChoiceCount; ++c) {
      once[c] = PlayOnce(service, file, kChoices[c], frames, &bytes[c]);
      if (once[c] <= 0) return 1;
      fps[c].push_back(once[c]);
    }
    for (size_t c = 0; c < kChoiceCount; ++c) ratios[c].push_back(once[c] / once[0]);
    for (size_t k = 0; k < kConversionCount; ++k) {
      conversionFps[k].push_back(ConvertAll(converters[k], pictures, converted[k]));
      if (conversionFps[k].back() <= 0) return 1;
    }
    // Each against the BGR of its own thread count, the row before or itself.
    for (size_t k = 0; k < kConversionCount; ++k) {
      conversionRatios[k].push_back(conversionFps[k].back() / conversionFps[k - k % 2].back());
    }
    // The delivery's RGB if it cost BGR's time per frame plus the conversion's extra time on the
    // service's (automatic) thread count.
    const double extraSeconds = 1 / conversionFps[3].back() - 1 / conversionFps[2].back();
    predictedRatios.push_back(1 / (1 + once[0] * extraSeconds));
  }
  std::printf("PixelChoices_bench: %s, %d frames, %d rounds; load average %.2f before, %.2f after\n\n", file.c_str(),
              frames, rounds, loadBefore, LoadNow());
  std::printf("%-18s %10s %10s %22s %10s\n", "choice", "MB/frame", "fps", "(range)", "vs bgr");
  for (size_t c = 0; c < kChoiceCount; ++c) {
    PrintRow(kChoices[c].name, static_cast<double>(bytes[c]), fps[c], ratios[c]);
  }
  std::printf("\nconversion alone, in process: FrameConverter on %zu decoded pictures of the file, %d processors "
              "(fps: pictures converted per second; vs bgr: against the bgr of the same thread count)\n",
              pictures.size(), av_cpu_count());
  for (size_t k = 0; k < kConversionCount; ++k) {
    PrintRow(kConversions[k].name, static_cast<double>(converted[k].size()), conversionFps[k], conversionRatios[k]);
  }
  std::printf("\nrgb / bgr fps: %.2f (median of the rounds' ratios; equal within the noise when near 1)\n",
              LatencyStats::Of(ratios[1]).median);
  std::printf("  conversion alone: rgb / bgr %.2f on 1 thread, %.2f on the automatic count\n",
              LatencyStats::Of(conversionRatios[1]).median, LatencyStats::Of(conversionRatios[3]).median);
  const auto [predictedLow, predictedHigh] = RangeOf(predictedRatios);
  std::printf("  bgr's delivery plus the conversion's extra time per frame: rgb / bgr %.2f (%.2f - %.2f)\n",
              LatencyStats::Of(predictedRatios).median, predictedLow, predictedHigh);
  std::printf("half size / full size fps: %.2f\n", LatencyStats::Of(ratios[2]).median);
  // Bound where the rounds' ranges of the delivery's ratio and a conversion's ratio meet.
  const auto [deliveryLow, deliveryHigh] = RangeOf(ratios[1]);
  std::string agreeing;
  for (size_t k : {size_t{1}, size_t{3}}) {
    const auto [low, high] = RangeOf(conversionRatios[k]);
    if (low > deliveryHigh || high < deliveryLow) continue;
    char text[96];
    std::snprintf(text, sizeof text, "%s%s (%.2f - %.2f)", agreeing.empty() ? "" : " and ",
                  k == 1 ? "1 thread" : "the automatic count", low, high);
    agreeing += text;
  }
  if (!agreeing.empty()) {
    std::printf("\nthe delivery's rgb / bgr (%.2f - %.2f over the rounds) is bound by the conversion's: it meets the "
                "conversion alone on %s\n",
                deliveryLow, deliveryHigh, agreeing.c_str());
  } else {
    const auto [oneLow, oneHigh] = RangeOf(conversionRatios[1]);
    const auto [autoLow, autoHigh] = RangeOf(conversionRatios[3]);
    std::printf("\nthe delivery's rgb / bgr (%.2f - %.2f over the rounds) does not meet the conversion alone's "
                "(%.2f - %.2f on 1 thread, %.2f - %.2f on the automatic count)\n",
                deliveryLow, deliveryHigh, oneLow, oneHigh, autoLow, autoHigh);
  }
  return 0;
}
