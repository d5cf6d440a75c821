// Playback through the service against decoding in the same process, on a 1920x1080 H.264 file
// of 10 s with B-frames and the encoder's default GOP, and on two 3840x2160 files of 120 frames
// (H.264 8-bit, HEVC 10-bit; all made once with the ffmpeg tool into a cache folder). Prints one
// table, every figure measured side by side in the same run, with the ratio the target is stated
// in and whether it is met:
// - sequential playback: a fresh service, AllocateBuffers(8), StartDecodeAhead, Fetch(0..N-1) each
//   followed by a copy out of the mapping, against FFmpeg demux + decode (automatic threads) +
//   the same conversion (bicubic, accurate rounding, scaler threads, sws_scale_frame) into a
//   buffer; frames per second of the service's first playback (what a host gets) and of its
//   second, on all processors and on two; beside them the decoder alone at the automatic thread
//   count, which the service plays back with, and the same with decode-ahead's 1 ms pause after
//   each frame, and that pause alone once per frame (against OpenCV's reader where it was
//   found): the ceilings of playback;
//   processor time per delivered frame (user + system of the service and this host together)
//   against the baseline's, and the service's busy cores during its first playback; where
//   OpenCV's VideoCapture was found when the bench was configured, its sequential reading of the
//   same file (a cheaper, inexact conversion) beside them, and the first playback of a fresh
//   service that converts fast (SetConversion(Fast), also inexact) against OpenCV's reader and
//   against the baseline;
// - random access: median and 95th percentile of Fetch for 100 distinct random frames, against
//   the same frames sought and decoded in this process and against the exact walk's floor (the
//   key frame, the reference pictures and the frame, drained at once); beside them the key frame
//   before each frame decoded alone;
// - the host's path alone: one frame fetched again and copied out, so that the service decodes
//   and converts nothing (frames per second, against OpenCV's reader where it was found);
// - the command round trip (GetWidth): median and 99th percentile;
// - the service's resident memory after the first 100 and after 10,000 sequential fetches, the
//   latter against the in-process baseline's resident memory (this bench in a child role) plus
//   the ring's buffers and the shared memory region.
// The 2160p files get the sequential rows and the memory rule.
//
// Sequential rounds and random frames alternate between the contenders, so that the load of a
// shared machine weighs on both sides of a ratio alike; the sequential ratio is the median of the
// rounds, with their range. `--compare PATH` measures a second service executable in the same
// turns (a build before a change, say).
//
// usage: Playback_bench [--file PATH] [--fetches N] [--rounds N] [--service PATH] [--compare PATH] [--no-2160p]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchSample.h"
#include "bench/CpuTimes.h"
#include "bench/InProcessPlayer.h"
#include "client/InTreeNames.h"
#include "decoder/engine/FfInProc.h"
#include "host/LatencyStats.h"
#include "host/ProcessInfo.h"
#include "host/ServiceBench.h"
#include "host/TextTable.h"
#include "platform/Process.h"
#include "platform/Thread.h"

#if defined(VOREL_BENCH_OPENCV)
#include <opencv2/videoio.hpp>
#endif

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#endif

namespace {

using bench::Clock;
using bench::InProcessPlayer;
using bench::MsSince;

// Pictures per second of `frames` decoded since `start`.
double FpsSince(int frames, Clock::time_point start) { return frames * 1000.0 / MsSince(start); }

double Median(std::vector<double> values) { return LatencyStats::Of(std::move(values)).median; }

// The targets: a ratio measured in this run (service / baseline) and the bound it must keep.
enum class Comparison { kAtLeast, kAtMost };
struct Target {
  const char* name;
  double threshold;
  Comparison comparison;
};
enum TargetId {
  kSequentialAllProcessors,
  kSequentialTwoProcessors,
  kSequentialToOpenCv,
  kFastToOpenCvAllProcessors,
  kFastToOpenCvTwoProcessors,
  kCpuPerFrame,
  kRandomMedianToFloor,
  kRandomP95ToFloor,
  kRandomMedianToSeek,
  kMemoryRule,
  kMemoryFlat,
  kTargetCount
};
constexpr Target kTargets[] = {
    {"sequential playback, first in a fresh service, on all processors", 1.3, Comparison::kAtLeast},
    {"sequential playback, first in a fresh service, on two processors", 0.95, Comparison::kAtLeast},
    {"sequential playback / OpenCV VideoCapture, on all processors", 1.2, Comparison::kAtLeast},
    {"fast conversion's sequential playback / OpenCV VideoCapture, on all processors", 1.2, Comparison::kAtLeast},
    {"fast conversion's sequential playback / OpenCV VideoCapture, on two processors", 1.0, Comparison::kAtLeast},
    {"processor time per delivered frame / the baseline's", 1.1, Comparison::kAtMost},
    {"random access median / the exact walk's floor median", 1.1, Comparison::kAtMost},
    {"random access p95 / the exact walk's floor p95", 1.1, Comparison::kAtMost},
    {"random access median / in-process seek and decode", 0.6, Comparison::kAtMost},
    {"resident memory during playback / (baseline's + buffers + region)", 1.1, Comparison::kAtMost},
    {"resident memory after every fetch / after the first 100 (flat)", 1.05, Comparison::kAtMost},
};
static_assert(std::size(kTargets) == kTargetCount, "one row per target");

struct Options {
  std::string file;
  std::string service;
  std::string compare;
  int fetches = 10000;
  int rounds = 5;
  bool uhd = true;  // the 2160p files too
};

// This executable, for its child role.
std::string g_self;

const char kUsage[] =
    "usage: Playback_bench [--file PATH] [--fetches N] [--rounds N] [--service PATH] [--compare PATH]\n"
    "  --rounds N      sequential rounds of baseline and fresh service in turn (default 5)\n"
    "  --compare PATH  a second service executable, measured in turn with the first\n"
    "  --no-2160p      leave the 2160p files out\n";

// The options; false, after the usage, for anything else.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && arg == "--file") {
      options->file = argv[++i];
    } else if (i + 1 < argc && arg == "--service") {
      options->service = argv[++i];
    } else if (i + 1 < argc && arg == "--compare") {
      options->compare = argv[++i];
    } else if (i + 1 < argc && arg == "--fetches") {
      options->fetches = std::max(100, std::atoi(argv[++i]));
    } else if (i + 1 < argc && arg == "--rounds") {
      options->rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-2160p") {
      options->uhd = false;
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return false;
    }
  }
  return true;
}

// Reports a failed measurement; false.
bool Fail(const char* what, HRESULT status, const AvClient& client) {
  std::fprintf(stderr, "Playback_bench: %s: %s %s\n", what, StatusText(status).c_str(), client.FailureText().c_str());
  return false;
}

// Reports a failed in-process measurement; false.
bool FailInProcess(const std::string& what) {
  std::fprintf(stderr, "Playback_bench: %s\n", what.c_str());
  return false;
}

// The client options of a service executable.
AvClientOptions ServiceAt(const std::string& path) {
  AvClientOptions options;
  options.servicePath = path;
  return options;
}

// Opens the file in a fresh service started with the processors allowed now, converting as
// `conversion` says (a host that wants the exact conversion sends nothing, as the default is).
// A service that does not know the choice (one older than it, measured with --compare) sets
// `*unknown` where that is given, and the call returns false without a message.
bool StartService(AvClient& client, const std::string& file, AvConversion conversion = AvConversion::Exact,
                  bool* unknown = nullptr) {
  if (const HRESULT started = client.Start(); FAILED(started)) return Fail("cannot start the service", started, client);
  if (conversion != AvConversion::Exact) {
    const HRESULT set = client.SetConversion(conversion);
    if (set == E_NOTIMPL && unknown != nullptr) {
      *unknown = true;
      return false;
    }
    if (FAILED(set)) return Fail("cannot set the conversion", set, client);
  }
  if (const HRESULT opened = client.Open(file); opened != S_OK) return Fail("cannot open the sample", opened, client);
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
  // The median of `ratios` (service / baseline, one per round) and their range, against the
  // target when there is one.
  void Ratio(const std::string& measure, int cpus, double service, double baseline, std::vector<double> ratios,
             int decimals, const std::string& unit, const Target* target = nullptr) {
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios.empty() ? 0 : LatencyStats::Of(ratios).median;
    std::string range;
    if (ratios.size() > 1) range = TextTable::Number(ratios.front(), 2) + "-" + TextTable::Number(ratios.back(), 2);
    std::string bound;
    std::string met;
    if (target != nullptr) {
      const bool atLeast = target->comparison == Comparison::kAtLeast;
      bound = (atLeast ? ">= " : "<= ") + TextTable::Number(target->threshold, 2);
      met = (atLeast ? ratio >= target->threshold : ratio <= target->threshold) ? "yes" : "NO";
    }
    m_table.AddRow({measure, std::to_string(cpus), TextTable::Number(service, decimals),
                    TextTable::Number(baseline, decimals), TextTable::Number(ratio, 2), range, bound, met, unit});
  }
  // One measurement of each: service / baseline.
  void Ratio(const std::string& measure, int cpus, double service, double baseline, int decimals,
             const std::string& unit, const Target* target = nullptr) {
    Ratio(measure, cpus, service, baseline, {baseline > 0 ? service / baseline : 0}, decimals, unit, target);
  }
  void Print() const { m_table.Print(); }

 private:
  TextTable m_table;
};

// One service executable measured against the baseline.
struct Contender {
  Contender(std::string name, std::string path) : name(std::move(name)), path(std::move(path)) {}
  std::string name;  // "service", or "compared" for --compare
  std::string path;  // empty: the default service
  std::vector<double> firstFps, secondFps, firstRatios, secondRatios, openCvRatios;
  std::vector<double> fastFps, fastRatios, fastOpenCvRatios;  // first playback with the fast conversion
  bool fastUnknown = false;  // the service has no conversion choice: no fast rows
  std::vector<double> cpuPerFrame, cpuRatios, busyCores;
  std::vector<double> randomMs;
};

// The in-process baseline's resident memory after it played `file` once, measured in a child
// process of this bench (so that nothing of the bench's own weighs on it); 0 when it failed.
uint64_t BaselineResidentBytes(const std::string& file) {
  const std::string command = "\"" + g_self + "\" --baseline-resident \"" + file + "\"";
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return 0;
  unsigned long long bytes = 0;
  if (std::fscanf(child, "%llu", &bytes) != 1) bytes = 0;
  pclose(child);
  return bytes;
}

// What one ProcessorsRun measures: a file, the row label, and whether it gets every phase.
struct RunFile {
  std::string path;
  std::string label;  // put before every row's measure, empty for the 1080p sample
  bool everyPhase;    // random access, round trip and memory as well, else sequential and memory
  int rounds;
  int fetches;
};

// Every measure on the processors allowed now, each phase a function of its own that adds its
// rows to the report. A phase that fails has said why on standard error and returns false.
class ProcessorsRun {
 public:
  ProcessorsRun(const Options& options, const RunFile& file, int processors, bool all, Report& report)
      : m_file(file), m_processors(processors), m_all(all), m_report(report) {
    m_contenders.emplace_back("service", options.service);
    if (!options.compare.empty()) m_contenders.emplace_back("compared", options.compare);
  }

  // The phases in order; `frames` gets the sample's frame count.
  bool Run(int* frames) {
    if (!OpenPlayers()) return false;
    *frames = m_frames;
    if (!MeasureSequential()) return false;
    if (m_file.everyPhase && !MeasureRandomAccess()) return false;
    if (m_file.everyPhase && !MeasureHostPath()) return false;
    // The rest on all processors only.
    if (!m_all) return true;
    if (m_file.everyPhase && !MeasureCommandRoundTrip()) return false;
    return MeasureResidentMemory();
  }

 private:
  // The sequential figures of every round; each ratio is to the baseline of its own round.
  struct Sequential {
    std::vector<double> baselineFps;
    std::vector<double> baselineCpu;  // seconds per frame
    std::vector<double> decoderFps;  // the decoder alone, at the service's playback thread count
    std::vector<double> decoderRatios;
    std::vector<double> pausedFps;  // the decoder alone with decode-ahead's pause after each frame
    std::vector<double> pauseFps;   // decode-ahead's pause alone, once per frame
    std::vector<double> openCvFps;
    std::vector<double> openCvRatios;
  };

  // The random access figures of the in-process walks, one per frame.
  struct RandomAccess {
    std::vector<double> sought;
    std::vector<double> keyFrames;
    std::vector<double> floors;
  };

  std::string Measure(const std::string& what) const { return m_file.label + what; }

  // The baseline and its frame count (its first playback warms the file cache and the decoder).
  // The service plays back with FFmpeg's automatic thread count, the baseline's.
  bool OpenPlayers() {
    const std::string& file = m_file.path;
    if (!m_baseline.Open(file)) return FailInProcess("FFmpeg cannot open " + file);
    m_frames = m_baseline.PlayAll();
    m_playbackThreads = FfInProc::PlaybackDecoderThreads(m_baseline.Parameters());
    const AVCodecParameters* p = m_baseline.Parameters();
    m_frameBytes = static_cast<uint64_t>(FrameView::StrideFor(p->width, 24)) * static_cast<uint64_t>(p->height);
    return true;
  }

  // Rounds of the baseline and each contender's fresh service in turn, so that every ratio
  // compares runs under the same load: the first playback is what a host gets. Beside them the
  // decoder alone (what sequential playback can reach at most) and OpenCV's reader where it was
  // found.
  bool MeasureSequential() {
    Sequential s;
    for (int round = 0; round < m_file.rounds; ++round) {
      if (!SequentialInProcess(&s)) return false;
      const double openCv = s.openCvFps.empty() ? 0 : s.openCvFps.back();
      if (!SequentialServices(s.baselineFps.back(), s.baselineCpu.back(), openCv)) return false;
    }
    ReportSequential(s);
    return true;
  }

  // One round's in-process figures.
  bool SequentialInProcess(Sequential* s) {
    constexpr const char* kOtherCount = "FFmpeg decoded another number of frames";
    const double cpuStart = bench::OwnCpuSeconds();
    const auto baselineStart = Clock::now();
    if (m_baseline.PlayAll() != m_frames) return FailInProcess(kOtherCount);
    s->baselineFps.push_back(FpsSince(m_frames, baselineStart));
    s->baselineCpu.push_back((bench::OwnCpuSeconds() - cpuStart) / m_frames);
    const auto decodeStart = Clock::now();
    if (m_baseline.PlayAll(false) != m_frames) return FailInProcess(kOtherCount);
    s->decoderFps.push_back(FpsSince(m_frames, decodeStart));
    s->decoderRatios.push_back(s->decoderFps.back() / s->baselineFps.back());
    const auto pausedStart = Clock::now();
    if (m_baseline.PlayAll(false, kDecodeAheadPauseMs) != m_frames) return FailInProcess(kOtherCount);
    s->pausedFps.push_back(FpsSince(m_frames, pausedStart));
    const auto pauseStart = Clock::now();
    for (int i = 0; i < m_frames; ++i) platform::Sleep(kDecodeAheadPauseMs);
    s->pauseFps.push_back(FpsSince(m_frames, pauseStart));
#if defined(VOREL_BENCH_OPENCV)
    cv::VideoCapture capture(m_file.path, cv::CAP_FFMPEG);
    if (!capture.isOpened()) return FailInProcess("OpenCV cannot open " + m_file.path);
    cv::Mat picture;
    const auto openCvStart = Clock::now();
    int read = 0;
    while (capture.read(picture)) ++read;
    s->openCvFps.push_back(FpsSince(read, openCvStart));
    s->openCvRatios.push_back(s->openCvFps.back() / s->baselineFps.back());
#endif
    return true;
  }

  // One round's first and second playback in a fresh service of each contender; the processor
  // time of the first, the service's and this host's together, per frame.
  bool SequentialServices(double baselineFps, double baselineCpu, double openCvFps) {
    for (Contender& contender : m_contenders) {
      AvClient client(ServiceAt(contender.path));
      if (!StartService(client, m_file.path)) return false;
      PlaybackResult first;
      PlaybackResult second;
      const uint32_t pid = client.ServiceProcessId();
      const double serviceStart = host::ProcessCpuSeconds(pid);
      const double ownStart = bench::OwnCpuSeconds();
      HRESULT status = MeasurePlayback(client, m_frames, &first);
      const double serviceCpu = host::ProcessCpuSeconds(pid) - serviceStart;
      const double ownCpu = bench::OwnCpuSeconds() - ownStart;
      if (SUCCEEDED(status)) status = MeasurePlayback(client, m_frames, &second);
      if (FAILED(status)) return Fail("sequential playback", status, client);
      contender.firstFps.push_back(first.Fps());
      contender.secondFps.push_back(second.Fps());
      contender.firstRatios.push_back(first.Fps() / baselineFps);
      contender.secondRatios.push_back(second.Fps() / baselineFps);
      if (openCvFps > 0) contender.openCvRatios.push_back(first.Fps() / openCvFps);
      if (serviceStart >= 0 && ownStart >= 0 && baselineCpu > 0) {
        const double perFrame = (serviceCpu + ownCpu) / m_frames;
        contender.cpuPerFrame.push_back(perFrame);
        contender.cpuRatios.push_back(perFrame / baselineCpu);
        if (first.seconds > 0) contender.busyCores.push_back(serviceCpu / first.seconds);
      }
      if (!FastServicePlayback(contender, baselineFps, openCvFps)) return false;
    }
    return true;
  }

  // One round's first playback in a fresh service of `contender` that converts fast.
  bool FastServicePlayback(Contender& contender, double baselineFps, double openCvFps) {
    if (contender.fastUnknown) return true;
    AvClient client(ServiceAt(contender.path));
    if (!StartService(client, m_file.path, AvConversion::Fast, &contender.fastUnknown)) return contender.fastUnknown;
    PlaybackResult first;
    if (const HRESULT status = MeasurePlayback(client, m_frames, &first); FAILED(status)) {
      return Fail("sequential playback with the fast conversion", status, client);
    }
    contender.fastFps.push_back(first.Fps());
    contender.fastRatios.push_back(first.Fps() / baselineFps);
    if (openCvFps > 0) contender.fastOpenCvRatios.push_back(first.Fps() / openCvFps);
    return true;
  }

  void ReportSequential(const Sequential& s) {
    const std::string rounds = std::to_string(m_file.rounds) + " rounds";
    const double baseline = Median(s.baselineFps);
    for (const Contender& c : m_contenders) {
      m_report.Ratio(Measure(c.name + ": sequential playback, first in a fresh service, " + std::to_string(m_frames) +
                             " frames, " + rounds),
                     m_processors, Median(c.firstFps), baseline, c.firstRatios, 1, "fps",
                     &kTargets[m_all ? kSequentialAllProcessors : kSequentialTwoProcessors]);
      m_report.Ratio(Measure(c.name + ": sequential playback, second in the same service"), m_processors,
                     Median(c.secondFps), baseline, c.secondRatios, 1, "fps");
      if (!c.openCvRatios.empty()) {
        m_report.Ratio(Measure(c.name + ": sequential playback, first / OpenCV VideoCapture"), m_processors,
                       Median(c.firstFps), Median(s.openCvFps), c.openCvRatios, 1, "fps",
                       m_all ? &kTargets[kSequentialToOpenCv] : nullptr);
      }
      if (!c.fastOpenCvRatios.empty()) {
        m_report.Ratio(Measure(c.name + ": fast conversion, first in a fresh service / OpenCV VideoCapture"),
                       m_processors, Median(c.fastFps), Median(s.openCvFps), c.fastOpenCvRatios, 1, "fps",
                       &kTargets[m_all ? kFastToOpenCvAllProcessors : kFastToOpenCvTwoProcessors]);
      }
      if (!c.fastFps.empty()) {
        m_report.Ratio(Measure(c.name + ": fast conversion, first in a fresh service / baseline (exact)"),
                       m_processors, Median(c.fastFps), baseline, c.fastRatios, 1, "fps");
      }
      if (!c.cpuRatios.empty()) {
        m_report.Ratio(Measure(c.name + ": processor time per frame, service + host / baseline"), m_processors,
                       Median(c.cpuPerFrame) * 1000, Median(s.baselineCpu) * 1000, c.cpuRatios, 2, "ms",
                       &kTargets[kCpuPerFrame]);
        m_report.Figure(Measure(c.name + ": busy cores of the service, first playback"), m_processors,
                        Median(c.busyCores), 1, "cores");
      }
    }
    if (!s.openCvFps.empty()) {
      m_report.Ratio(Measure("OpenCV VideoCapture, sequential (inexact conversion) / baseline"), m_processors,
                     Median(s.openCvFps), baseline, s.openCvRatios, 1, "fps");
    }
    const std::string threads = std::to_string(m_playbackThreads);
    m_report.Ratio(Measure("in-process decoding alone, automatic threads (" + threads +
                           ", the service's for playback): its ceiling"),
                   m_processors, Median(s.decoderFps), baseline, s.decoderRatios, 1, "fps");
    // Decode-ahead pauses after every frame it delivers and decodes on the same thread: no
    // playback through the service, whatever its conversion and copies cost, exceeds this.
    const std::string paused = "in-process decoding alone with decode-ahead's " +
                               std::to_string(kDecodeAheadPauseMs) + " ms pause after each frame: playback's ceiling";
    const bool openCv = !s.openCvFps.empty();
    m_openCvFps = openCv ? Median(s.openCvFps) : 0;
    m_baselineFps = baseline;
    // Each round's figure against OpenCV's reader of the same round, or the baseline's without it.
    const auto perRound = [&](const std::vector<double>& fps) {
      std::vector<double> ratios;
      for (size_t i = 0; i < fps.size(); ++i) ratios.push_back(fps[i] / (openCv ? s.openCvFps[i] : s.baselineFps[i]));
      return ratios;
    };
    m_report.Ratio(Measure(paused + (openCv ? " / OpenCV VideoCapture" : "")), m_processors, Median(s.pausedFps),
                   openCv ? Median(s.openCvFps) : baseline, perRound(s.pausedFps), 1, "fps");
    // One pause per delivered frame, as the system's timers sleep it: no design that keeps the
    // pause delivers more frames a second, even one that decoded during it.
    m_report.Ratio(Measure("decode-ahead's " + std::to_string(kDecodeAheadPauseMs) +
                           " ms pause alone, once per frame" + (openCv ? " / OpenCV VideoCapture" : "")),
                   m_processors, Median(s.pauseFps), openCv ? Median(s.openCvFps) : baseline, perRound(s.pauseFps), 1,
                   "fps");
  }

  // The same distinct frames through each service and sought in this process, one frame at a
  // time in turn. The services stay open for the round trip.
  bool MeasureRandomAccess() {
    for (const Contender& contender : m_contenders) {
      m_clients.push_back(std::make_unique<AvClient>(ServiceAt(contender.path)));
      if (!StartService(*m_clients.back(), m_file.path)) return false;
    }
    std::vector<FrameSink> sinks(m_contenders.size());
    RandomAccess r;
    const std::vector<int32_t> numbers = RandomFrameNumbers(m_frames, kRandomSamples, kRandomSeed);
    for (size_t i = 0; i < numbers.size(); ++i) {
      for (size_t c = 0; c < m_contenders.size(); ++c) {
        double ms = 0;
        if (const HRESULT status = TimeFetch(*m_clients[c], numbers[i], sinks[c], &ms); FAILED(status)) {
          return Fail("random access", status, *m_clients[c]);
        }
        m_contenders[c].randomMs.push_back(ms);
      }
      if (!RandomInProcess(numbers[i], &r)) return false;
    }
    ReportRandomAccess(std::move(r));
    return true;
  }

  // The in-process walks to one frame.
  bool RandomInProcess(int32_t frame, RandomAccess* r) {
    const double ms = m_baseline.SeekAndDecode(frame);
    if (ms < 0) return FailInProcess("FFmpeg cannot seek to frame " + std::to_string(frame));
    r->sought.push_back(ms);
    const double keyMs = m_baseline.DecodeKeyFrameOf(frame);
    if (keyMs < 0) return FailInProcess("FFmpeg cannot decode the key frame before frame " + std::to_string(frame));
    r->keyFrames.push_back(keyMs);
    const double floorMs = m_baseline.WalkFloor(frame);
    if (floorMs < 0) return FailInProcess("FFmpeg cannot walk to frame " + std::to_string(frame));
    r->floors.push_back(floorMs);
    return true;
  }

  void ReportRandomAccess(RandomAccess r) {
    const LatencyStats inProcess = LatencyStats::Of(std::move(r.sought));
    const double keyFrameMs = Median(std::move(r.keyFrames));
    const LatencyStats floor = LatencyStats::Of(std::move(r.floors));
    const std::string samples = std::to_string(kRandomSamples) + " distinct frames, seed " + std::to_string(kRandomSeed);
    const int cpus = m_processors;
    for (const Contender& c : m_contenders) {
      const LatencyStats random = LatencyStats::Of(c.randomMs);
      m_report.Ratio(c.name + ": random access median / in-process exact walk's floor, " + samples, cpus,
                     random.median, floor.median, 1, "ms", &kTargets[kRandomMedianToFloor]);
      m_report.Ratio(c.name + ": random access p95 / in-process exact walk's floor p95", cpus, random.p95, floor.p95,
                     1, "ms", &kTargets[kRandomP95ToFloor]);
      m_report.Ratio(c.name + ": random access median / in-process seek and decode", cpus, random.median,
                     inProcess.median, 1, "ms", &kTargets[kRandomMedianToSeek]);
      m_report.Ratio(c.name + ": random access p95 / in-process seek and decode", cpus, random.p95, inProcess.p95, 1,
                     "ms");
      m_report.Ratio(c.name + ": random access median / in-process key frame before each alone", cpus, random.median,
                     keyFrameMs, 1, "ms");
    }
    // What no exact walk with this decoder goes below: the key frame, the reference pictures and
    // the frame only, the frame's picture drained out at once.
    m_report.Ratio("in-process exact walk's floor median / in-process seek and decode", cpus, floor.median,
                   inProcess.median, 1, "ms");
  }

  // The host's side of every delivered frame alone, on the services of the random access: the
  // same frame fetched again and copied out, so that the service decodes and converts nothing.
  // Playback copies a frame converted a few frames before, no longer in the caches: it cannot go
  // faster than this, and the copies take longer there.
  bool MeasureHostPath() {
    for (size_t c = 0; c < m_contenders.size(); ++c) {
      PlaybackResult refetch;
      if (const HRESULT status = MeasureRefetch(*m_clients[c], 0, kRefetches, &refetch); FAILED(status)) {
        return Fail("fetching one frame again", status, *m_clients[c]);
      }
      const bool openCv = m_openCvFps > 0;
      m_report.Ratio(Measure(m_contenders[c].name + ": one frame fetched again " + std::to_string(kRefetches) +
                             " times (its pixels in the caches), round trip + copy into the region + copy out: "
                             "the host's path alone" + (openCv ? " / OpenCV VideoCapture" : "")),
                     m_processors, refetch.Fps(), openCv ? m_openCvFps : m_baselineFps, 1, "fps");
    }
    return true;
  }

  // GetWidth round trips to the first service of the random access, which then ends.
  bool MeasureCommandRoundTrip() {
    LatencyStats roundTrip;
    if (const HRESULT status = MeasureRoundTrip(*m_clients[0], 10000, &roundTrip); FAILED(status)) {
      return Fail("round trip", status, *m_clients[0]);
    }
    m_report.Figure("service: round trip GetWidth median, 10000", m_processors, roundTrip.median, 1, "us");
    m_report.Figure("service: round trip GetWidth p99", m_processors, roundTrip.p99, 1, "us");
    m_clients.clear();
    return true;
  }

  // The resident memory of a fresh service of each contender, so that the first 100 fetches are
  // its first, against the baseline's own plus what the host asked for: the ring's buffers and
  // the region (one frame, at least 1,000,000 bytes).
  bool MeasureResidentMemory() {
    const uint64_t baseline = BaselineResidentBytes(m_file.path);
    const double mb = 1024.0 * 1024.0;
    const uint64_t region = std::max<uint64_t>(m_frameBytes, 1000000);
    const double allowed = static_cast<double>(baseline + kPlaybackBuffers * m_frameBytes + region) / mb;
    if (baseline != 0) m_report.Figure(Measure("in-process baseline: RSS after its playback"), m_processors,
                                       static_cast<double>(baseline) / mb, 1, "MB");
    for (const Contender& c : m_contenders) {
      AvClient client(ServiceAt(c.path));
      if (!StartService(client, m_file.path)) return false;
      MemoryResult memory;
      if (const HRESULT status = MeasureServiceMemory(client, m_frames, 100, m_file.fetches, &memory);
          FAILED(status)) {
        return Fail("memory", status, client);
      }
      const double first = static_cast<double>(memory.afterFirst) / mb;
      const double last = static_cast<double>(memory.afterAll) / mb;
      const std::string fetches = std::to_string(memory.totalFetches);
      m_report.Figure(Measure(c.name + ": RSS after 100 fetches, 8 buffers"), m_processors, first, 1, "MB");
      if (baseline != 0) {
        m_report.Ratio(Measure(c.name + ": RSS after " + fetches + " fetches / (baseline + 8 buffers + region)"),
                       m_processors, last, allowed, 1, "MB", &kTargets[kMemoryRule]);
      }
      m_report.Ratio(Measure(c.name + ": RSS after " + fetches + " / after 100 fetches (flat)"), m_processors, last,
                     first, 1, "MB", &kTargets[kMemoryFlat]);
    }
    return true;
  }

  static constexpr int kRandomSamples = 100;
  static constexpr int32_t kRefetches = 1000;
  static constexpr DWORD kDecodeAheadPauseMs = 1;  // after each step of decode-ahead
  static constexpr uint32_t kRandomSeed = 1;

  const RunFile m_file;
  const int m_processors;
  const bool m_all;  // all processors, not two
  Report& m_report;
  std::vector<Contender> m_contenders;
  std::vector<std::unique_ptr<AvClient>> m_clients;  // the random access's services, in contender order
  InProcessPlayer m_baseline;
  int m_frames = 0;
  int m_playbackThreads = 0;
  uint64_t m_frameBytes = 0;  // one frame of the service's output
  double m_openCvFps = 0;     // the median of the sequential rounds, 0 without OpenCV
  double m_baselineFps = 0;   // the same of the baseline
};

// The child role: the baseline plays the file once; its resident bytes go to standard output.
int PrintBaselineResident(const std::string& file) {
  InProcessPlayer player;
  if (!player.Open(file) || player.PlayAll() <= 0) return 1;
  std::printf("%llu\n", static_cast<unsigned long long>(platform::ProcessResidentBytes(platform::CurrentProcessId())));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = argv[0];
  // The in-process pause then lasts as long as the service's, which asks for the same timers.
  static_cast<void>(platform::UsePreciseTimers());
  if (argc == 3 && std::string(argv[1]) == "--baseline-resident") return PrintBaselineResident(argv[2]);
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (options.file.empty()) options.file = bench::SamplePath();
  if (options.file.empty()) {
    std::fprintf(stderr, "Playback_bench: the sample could not be made with ffmpeg\n");
    return 1;
  }
  std::vector<RunFile> files = {{options.file, "", true, options.rounds, options.fetches}};
  if (options.uhd) {
    for (const bool hevc10 : {false, true}) {
      const std::string path = bench::Sample2160Path(hevc10);
      if (path.empty()) {
        std::fprintf(stderr, "Playback_bench: the 2160p sample could not be made with ffmpeg\n");
        return 1;
      }
      files.push_back({path, hevc10 ? "2160p HEVC 10-bit: " : "2160p H.264: ", false, std::max(1, options.rounds / 2 + 1),
                       1000});
    }
  }

  double loadBefore[3] = {0, 0, 0};
  host::LoadAverage(loadBefore);
  Report report;
  const int allProcessors = host::UseFirstProcessors(0);
  int frames = 0;
  for (int processors : {allProcessors, 2}) {
    if (host::UseFirstProcessors(processors) == 0) break;
    for (const RunFile& file : files) {
      int fileFrames = 0;
      ProcessorsRun run(options, file, processors, processors == allProcessors, report);
      if (!run.Run(&fileFrames)) return 1;
      if (file.everyPhase) frames = fileFrames;
    }
  }
  host::UseFirstProcessors(0);
  double loadAfter[3] = {0, 0, 0};
  host::LoadAverage(loadAfter);
  std::printf("%s: 1920x1080 H.264, %d frames; ratio = service / baseline; load average %.2f before, %.2f after\n",
              options.file.c_str(), frames, loadBefore[0], loadAfter[0]);
#if defined(VOREL_BENCH_OPENCV)
  std::printf("OpenCV VideoCapture rows: OpenCV %s, found when the bench was configured\n\n", CV_VERSION);
#else
  std::printf("OpenCV VideoCapture rows left out: OpenCV was not found when the bench was configured\n\n");
#endif
  report.Print();
  return 0;
}
