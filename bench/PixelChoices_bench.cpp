// Delivery through the service for each frame layout, size and conversion a host can choose, on
// the 1920x1080 H.264 sample (BenchSample.h): a fresh service per round and choice, the choice
// sent before Open, then decode-ahead and Fetch(0..N-1), each frame copied out of the mapping.
// The choices take their turns within every round, so that the load of a shared machine weighs
// on all alike; each row is the median of the rounds (with their range), its ratio against the
// default BGR of the same rounds. The two ratios asked of the layouts are printed below: RGB
// against BGR (the same work in another order, equal within the noise) and half size against
// full size (a quarter of the pixels to scale, copy and hand over).
//
// usage: PixelChoices_bench [--file PATH] [--frames N] [--rounds N] [--service PATH]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchSample.h"
#include "client/InTreeNames.h"
#include "client/StatusText.h"
#include "host/LatencyStats.h"
#include "host/ProcessInfo.h"
#include "host/ServiceBench.h"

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
  const double loadBefore = LoadNow();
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
  }
  std::printf("PixelChoices_bench: %s, %d frames, %d rounds; load average %.2f before, %.2f after\n\n", file.c_str(),
              frames, rounds, loadBefore, LoadNow());
  std::printf("%-18s %10s %10s %22s %10s\n", "choice", "MB/frame", "fps", "(range)", "vs bgr");
  for (size_t c = 0; c < kChoiceCount; ++c) {
    const auto [low, high] = std::minmax_element(fps[c].begin(), fps[c].end());
    char range[64];
    std::snprintf(range, sizeof range, "(%.0f - %.0f)", *low, *high);
    std::printf("%-18s %10.2f %10.0f %22s %10.2f\n", kChoices[c].name, bytes[c] / 1e6,
                LatencyStats::Of(fps[c]).median, range, LatencyStats::Of(ratios[c]).median);
  }
  std::printf("\nrgb / bgr fps: %.2f (median of the rounds' ratios; equal within the noise when near 1)\n",
              LatencyStats::Of(ratios[1]).median);
  std::printf("half size / full size fps: %.2f\n", LatencyStats::Of(ratios[2]).median);
  return 0;
}
