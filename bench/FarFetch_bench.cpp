// FarFetch_bench: random frames of a one-hour file, in containers whose index does not place a
// far target (MPEG-TS; Matroska and WebM before the Cues are loaded) against the same streams
// remuxed to MP4, whose index does. Prints a table of the fetch times, the repositions of the
// demuxer per fetch and the times' ratios to MP4. The first fetch of each file is far from its
// start, before the walker has learnt anything of the stream (the worst case), the rest random.
//
// usage: FarFetch_bench [--fetches N] [--rounds N]
// Each round opens the files afresh and fetches the same frames; a frame's time is its fastest
// round's, so that a moment of load from outside on a shared machine does not make a worst frame.
// The files (64x64 at 10 fps, one hour, a key frame every 10 s: H.264 and VP9) are made once with
// the ffmpeg tool and kept in the benchmarks' cache folder (BenchSample.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "bench/BenchClock.h"
#include "bench/BenchSample.h"
#include "decoder/engine/FfInProc.h"
#include "host/LatencyStats.h"

namespace {

constexpr int kFramesPerSecond = 10;
constexpr int kSeconds = 3600;

// Path of `name` in the cache, made by `command` ({out}: the partial path) when missing.
std::string Made(const std::string& name, const std::string& command) {
  const std::filesystem::path file = bench::CacheDir() / name;
  if (std::filesystem::exists(file)) return file.string();
  const std::filesystem::path partial = bench::CacheDir() / ("partial-" + name);
  std::string line = "ffmpeg -nostdin -hide_banner -loglevel error -y " + command;
  line.replace(line.find("{out}"), 5, "'" + partial.string() + "'");
  std::fprintf(stderr, "making %s ...\n", file.string().c_str());
  if (std::system(line.c_str()) != 0) return {};
  std::filesystem::rename(partial, file);
  return file.string();
}

std::string Source(const std::string& codec) {
  const std::string pattern = "-f lavfi -i testsrc2=size=64x64:rate=" + std::to_string(kFramesPerSecond) +
                              ":duration=" + std::to_string(kSeconds) + " -g " + std::to_string(10 * kFramesPerSecond) + " ";
  if (codec == "h264") {
    return Made("hour-h264.mp4", pattern + "-c:v libx264 -preset ultrafast -pix_fmt yuv420p {out}");
  }
  return Made("hour-vp9.webm", pattern + "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 50k {out}");
}

std::string Remuxed(const std::string& source, const std::string& name) {
  return Made(name, "-i '" + source + "' -c copy {out}");
}

// The engine, with its count of the demuxer's repositions.
class CountingDecoder : public FfInProc {
 public:
  using FfInProc::RepositionCount;
};

struct Timing {
  std::vector<double> ms;  // one per frame, in the frames' order: the fastest round's
  std::vector<int> repositions;  // of the demuxer, one per frame, in the first round
  LatencyStats stats;
  int failed = 0;
};

// One Fetch of frame n, the i-th of the round, timed, with the repositions it made.
void TimedFetch(CountingDecoder& decoder, int n, size_t i, Timing* timing) {
  void* pixels = nullptr;
  const int repositions = decoder.RepositionCount();
  const bench::Clock::time_point start = bench::Clock::now();
  const HRESULT r = decoder.Fetch(n, &pixels);
  const double ms = bench::MsSince(start);
  if (i < timing->ms.size()) {
    timing->ms[i] = std::min(timing->ms[i], ms);
  } else {
    timing->ms.push_back(ms);
    timing->repositions.push_back(decoder.RepositionCount() - repositions);
  }
  decoder.ReleaseFrame();
  if (r < 0) ++timing->failed;
}

}  // namespace

int main(int argc, char** argv) {
  int fetches = 30;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fetches" && i + 1 < argc) {
      fetches = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: FarFetch_bench [--fetches N] [--rounds N]\n");
      return 2;
    }
  }
  // The engines run in this process without the service's set-up, which silences FFmpeg: its
  // messages (a parser reading from mid-stream) would bury the table.
  av_log_set_level(AV_LOG_QUIET);
  const unsigned seed = 20261219;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, kFramesPerSecond * kSeconds - 2);
  // First 40 minutes and 7.3 s in, between two key frames.
  std::vector<int> frames = {(40 * 60 + 7) * kFramesPerSecond + 3};
  for (int i = 1; i < fetches; ++i) frames.push_back(pick(random));
  std::printf("a far frame first, then %d random frames of one hour at %d fps (seed %u), the files open side by side;"
              " the fastest of %d rounds\n",
              fetches - 1, kFramesPerSecond, seed, rounds);

  struct Row {
    const char* name;
    std::string path;
    const char* mp4;  // the row it is measured against
  };
  const std::string h264 = Source("h264");
  const std::string vp9 = Source("vp9");
  if (h264.empty() || vp9.empty()) {
    std::fprintf(stderr, "FarFetch_bench: the files cannot be made\n");
    return 1;
  }
  const std::vector<Row> rows = {
      {"H.264 in MP4", h264, nullptr},
      {"H.264 in Matroska", Remuxed(h264, "hour-h264.mkv"), "H.264 in MP4"},
      {"H.264 in MPEG-TS", Remuxed(h264, "hour-h264.ts"), "H.264 in MP4"},
      {"VP9 in MP4", Remuxed(vp9, "hour-vp9.mp4"), nullptr},
      {"VP9 in WebM", vp9, "VP9 in MP4"},
  };
  // Every file is open at once, and each frame is fetched from all of them in turn: load from
  // outside then falls on every row alike, and each frame's cost is compared with the same
  // frame's in MP4.
  std::vector<Timing> timings(rows.size());
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<CountingDecoder>> decoders;
    for (size_t r = 0; r < rows.size(); ++r) {
      decoders.push_back(std::make_unique<CountingDecoder>());
      if (decoders.back()->Open(rows[r].path.c_str()) < 0) {
        std::fprintf(stderr, "FarFetch_bench: cannot open %s\n", rows[r].path.c_str());
        return 1;
      }
    }
    for (size_t i = 0; i < frames.size(); ++i) {
      for (size_t r = 0; r < rows.size(); ++r) TimedFetch(*decoders[r], frames[i], i, &timings[r]);
    }
  }
  std::printf("%-20s %10s %10s %10s %8s %12s %12s %16s %16s\n", "file", "median ms", "p95 ms", "max ms", "failed",
              "first: seeks", "seeks/fetch", "median / MP4", "worst frame / MP4");
  for (size_t r = 0; r < rows.size(); ++r) {
    Timing& t = timings[r];
    t.stats = LatencyStats::Of(t.ms);
    int seeks = 0;
    for (const int n : t.repositions) seeks += n;
    std::printf("%-20s %10.2f %10.2f %10.2f %8d %12d %12.2f", rows[r].name, t.stats.median, t.stats.p95, t.stats.max,
                t.failed, t.repositions.front(),
                static_cast<double>(seeks) / static_cast<double>(t.repositions.size()));
    if (rows[r].mp4 != nullptr) {
      const auto base = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.name == std::string(rows[r].mp4); });
      const Timing& mp4 = timings[static_cast<size_t>(base - rows.begin())];
      const double medianRatio = t.stats.median / std::max(mp4.stats.median, 1e-3);
      // The same frame against itself in MP4, at its worst; a fetch under a millisecond in both is
      // taken as a millisecond, so that timer noise does not make a ratio.
      double worst = 0;
      for (size_t i = 0; i < frames.size(); ++i) worst = std::max(worst, std::max(t.ms[i], 1.0) / std::max(mp4.ms[i], 1.0));
      std::printf(" %10.2f %-5s %11.2f %-4s", medianRatio, medianRatio <= 2.0 ? "yes" : "NO", worst, worst <= 2.0 ? "yes" : "NO");
    }
    std::printf("\n");
  }
  std::printf("target: every fetch within 2 x the MP4's cost of the same frame (median, and the worst frame)\n");
  return 0;
}
