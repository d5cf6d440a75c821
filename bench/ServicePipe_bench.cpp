// What the pipe between a host and the service costs, measured the same way on every system, so
// that a run of the Windows build (under Wine) and a run of the Linux build give ratios. Each
// round starts a fresh service and measures:
// - first playback: Open, AllocateBuffers(8), StartDecodeAhead, Fetch(0..N-1) each followed by a
//   copy out of the mapping; frames per second, and the service's processor time per frame (which
//   also shows that the processor time below is read at all); beside it the in-process pipeline
//   of the service's shape (bench/InProcessPlayer.h: its decoder threads, each picture converted
//   on a thread of its own) over the whole file, and the ratio of the two, which leaves out how
//   fast the system's FFmpeg build decodes;
// - the command round trip (GetWidth): median and 99th percentile;
// - the floor under it: a bare ping-pong of a 12-byte request and an 8-byte reply (the sizes of
//   GetWidth's) over the platform's message-mode pipe between this process and an echo child of
//   its own executable, with no service code in between;
// - the service's processor time (user and system) while its host stays connected and sends
//   nothing, per second of that wait: a service that polls its pipe shows here.
// Prints the medians of the rounds; `--save PATH` appends each round's figures to PATH as lines
// "key value". `--report PATH --against OTHER` measures nothing: it prints the medians of two such
// files side by side, the ratio PATH / OTHER and the targets, then the ratio of the raw pipe's
// floor beside that of the service's round trip, and whether on each system the service's round
// trip stays within 1.5x of that floor (so that the pipe itself bounds it).
//
// The file defaults to the benchmarks' 1080p sample (bench/BenchSample.h).
//
// usage: ServicePipe_bench [--file PATH] [--service PATH] [--rounds N] [--frames N] [--round-trips N]
//                          [--idle-ms N] [--save PATH]
//        ServicePipe_bench --report PATH --against OTHER
// testing/TestSystem.h uses the file modes of <sys/stat.h> on Windows without including it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchSample.h"
#include "bench/InProcessPlayer.h"
#include "client/AvClient.h"
#include "client/StatusText.h"
#include "decoder/engine/FfInProc.h"
#include "host/LatencyStats.h"
#include "host/ProcessInfo.h"
#include "host/ServiceBench.h"
#include "host/TextTable.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "testing/TestSystem.h"

namespace {

struct Options {
  std::string file;
  std::string service;
  std::string save;
  std::string report;
  std::string against;
  int rounds = 5;
  int frames = 250;
  int roundTrips = 2000;
  int idleMs = 3000;
};

const char kUsage[] =
    "usage: ServicePipe_bench [--file PATH] [--service PATH] [--rounds N] [--frames N] [--round-trips N]\n"
    "                         [--idle-ms N] [--save PATH]\n"
    "       ServicePipe_bench --report PATH --against OTHER\n"
    "  --save PATH      append each round's figures to PATH\n"
    "  --report PATH    print the figures saved in PATH against those saved in OTHER\n";

// The options; false, after the usage, for anything else.
bool ParseOptions(int argc, char** argv, Options* options) {
  const std::map<std::string, std::string*> texts = {{"--file", &options->file},
                                                     {"--service", &options->service},
                                                     {"--save", &options->save},
                                                     {"--report", &options->report},
                                                     {"--against", &options->against}};
  const std::map<std::string, int*> numbers = {{"--rounds", &options->rounds},
                                               {"--frames", &options->frames},
                                               {"--round-trips", &options->roundTrips},
                                               {"--idle-ms", &options->idleMs}};
  bool known = argc % 2 == 1;
  for (int i = 1; known && i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (const auto text = texts.find(arg); text != texts.end()) {
      *text->second = argv[i + 1];
    } else if (const auto number = numbers.find(arg); number != numbers.end()) {
      *number->second = std::max(1, std::atoi(argv[i + 1]));
    } else {
      known = false;
    }
  }
  if (known && options->report.empty() == options->against.empty()) return true;
  std::fprintf(stderr, "%s", kUsage);
  return false;
}

// The figures of one round, by key, in the order they are printed.
struct Figure {
  const char* key;
  const char* measure;
  const char* unit;
  int decimals;
};
constexpr Figure kFigures[] = {
    {"playback_fps", "first playback in a fresh service", "frames/s", 1},
    {"playback_cpu_ms_per_frame", "service processor time in playback", "ms/frame", 2},
    {"in_process_fps", "in-process pipeline of the service's shape", "frames/s", 1},
    {"playback_to_in_process", "first playback / in-process pipeline", "", 2},
    {"round_trip_median_us", "GetWidth round trip, median", "us", 1},
    {"round_trip_p99_us", "GetWidth round trip, 99th percentile", "us", 1},
    {"raw_round_trip_median_us", "raw pipe message round trip, median", "us", 1},
    {"idle_cpu_ms_per_s", "service processor time, host connected and silent", "ms/s", 2},
};
using Figures = std::map<std::string, std::vector<double>>;

double Median(std::vector<double> values) { return LatencyStats::Of(std::move(values)).median; }

bool Fail(const char* what, HRESULT status, const AvClient& client) {
  std::fprintf(stderr, "ServicePipe_bench: %s: %s %s\n", what, StatusText(status).c_str(), client.FailureText().c_str());
  return false;
}

// The raw pipe's floor, in the shape of the service's pipe: a child process, this executable
// started with kEchoPipeVariable naming a pipe, serves that pipe and answers each 12-byte request
// with an 8-byte reply until the client end goes.
constexpr char kEchoPipeVariable[] = "VOREL_BENCH_ECHO_PIPE";
constexpr uint32_t kRawRequestBytes = 12;
constexpr uint32_t kRawReplyBytes = 8;

// The child's work; its exit code.
int EchoRequests(const char* path) {
  auto server = platform::Pipe::CreateServer(path, 512);
  if (!server || !server->Connect(10000)) return 1;
  unsigned char request[kRawRequestBytes] = {};
  const unsigned char reply[kRawReplyBytes] = {};
  uint32_t read = 0, written = 0;
  while (server->Read(request, sizeof request, &read)) {
    if (!server->Write(reply, sizeof reply, &written)) return 1;
  }
  return 0;
}

// `count` ping-pongs with a fresh echo child, after as many untimed ones: a fresh process under
// Wine goes on starting for a while, and the service's round trip is measured once it has played.
// false when the child or the pipe fails.
bool MeasureRawRoundTrip(int count, LatencyStats* stats) {
  static int pipes = 0;
  const std::string path = "\\\\.\\pipe\\ServicePipeBench." + std::to_string(platform::CurrentProcessId()) + "." +
                           std::to_string(pipes++);
  platform::LaunchedProcess launched;
  {
    const vorel::testing::ScopedEnvironment echoPipe(kEchoPipeVariable, path);
    if (!platform::LaunchProcess(platform::ModulePath(), &launched)) return false;
  }
  const platform::UniqueProcess child(launched.process);
  auto client = platform::Pipe::ConnectClient(path.c_str(), 10000);
  std::vector<double> us;
  const unsigned char request[kRawRequestBytes] = {};
  unsigned char reply[kRawReplyBytes] = {};
  uint32_t written = 0, read = 0;
  for (int i = 0; client && i < 2 * count; ++i) {
    const auto start = bench::Clock::now();
    if (!client->Write(request, sizeof request, &written) || !client->Read(reply, sizeof reply, &read) ||
        read != sizeof reply) {
      break;
    }
    if (i >= count) us.push_back(bench::MsSince(start) * 1e3);
  }
  if (client) client->Close();
  uint32_t exitCode = 1;
  const bool ended = platform::WaitProcess(child.get(), 15000) == platform::ProcessWait::Ended &&
                     platform::GetProcessExitCode(child.get(), &exitCode) && exitCode == 0;
  if (!ended) platform::TerminateProcess(child.get(), 1);
  if (!ended || us.size() != static_cast<size_t>(count)) return false;
  *stats = LatencyStats::Of(std::move(us));
  return true;
}

// One round in a fresh service; its figures are added to `figures`.
bool MeasureRound(const Options& options, Figures* figures) {
  AvClientOptions clientOptions;
  clientOptions.servicePath = options.service;
  AvClient client(clientOptions);
  if (const HRESULT started = client.Start(); FAILED(started)) return Fail("cannot start the service", started, client);
  if (const HRESULT opened = client.Open(options.file); opened != S_OK) return Fail("cannot open the file", opened, client);
  int32_t frameCount = 0;
  if (const HRESULT counted = client.GetFrameCount(&frameCount); FAILED(counted) || frameCount <= 0) {
    return Fail("cannot count the frames", counted, client);
  }
  const uint32_t service = client.ServiceProcessId();
  const double cpuOpened = host::ProcessCpuSeconds(service);
  PlaybackResult playback;
  if (const HRESULT played = MeasurePlayback(client, std::min(options.frames, frameCount), &playback); FAILED(played)) {
    return Fail("playback failed", played, client);
  }
  const double cpuPlayed = host::ProcessCpuSeconds(service);
  LatencyStats roundTrip;
  if (const HRESULT measured = MeasureRoundTrip(client, options.roundTrips, &roundTrip); FAILED(measured)) {
    return Fail("a round trip failed", measured, client);
  }
  LatencyStats rawRoundTrip;
  if (!MeasureRawRoundTrip(options.roundTrips, &rawRoundTrip)) {
    std::fprintf(stderr, "ServicePipe_bench: the raw pipe round trip failed\n");
    return false;
  }
  const double cpuBefore = host::ProcessCpuSeconds(service);
  const auto idleStart = bench::Clock::now();
  platform::Sleep(static_cast<DWORD>(options.idleMs));
  const double cpuAfter = host::ProcessCpuSeconds(service);
  const double idleMs = bench::MsSince(idleStart);
  if (cpuOpened < 0 || cpuPlayed < 0 || cpuBefore < 0 || cpuAfter < 0) {
    std::fprintf(stderr, "ServicePipe_bench: the service's processor time cannot be read\n");
    return false;
  }
  bench::InProcessPlayer probe, pipeline;
  if (!probe.Open(options.file) ||
      !pipeline.Open(options.file, FfInProc::PlaybackDecoderThreads(probe.Parameters()))) {
    std::fprintf(stderr, "ServicePipe_bench: FFmpeg cannot open %s in this process\n", options.file.c_str());
    return false;
  }
  const auto pipelineStart = bench::Clock::now();
  const int pipelineFrames = pipeline.PlayAllPipelined();
  const double inProcessFps = pipelineFrames * 1000.0 / bench::MsSince(pipelineStart);
  if (pipelineFrames <= 0) {
    std::fprintf(stderr, "ServicePipe_bench: FFmpeg cannot decode %s in this process\n", options.file.c_str());
    return false;
  }
  (*figures)["playback_fps"].push_back(playback.Fps());
  (*figures)["in_process_fps"].push_back(inProcessFps);
  (*figures)["playback_to_in_process"].push_back(playback.Fps() / inProcessFps);
  (*figures)["playback_cpu_ms_per_frame"].push_back((cpuPlayed - cpuOpened) * 1e3 / std::max(1, playback.frames));
  (*figures)["round_trip_median_us"].push_back(roundTrip.median);
  (*figures)["round_trip_p99_us"].push_back(roundTrip.p99);
  (*figures)["raw_round_trip_median_us"].push_back(rawRoundTrip.median);
  (*figures)["idle_cpu_ms_per_s"].push_back((cpuAfter - cpuBefore) * 1e6 / idleMs);
  return true;
}

bool Save(const std::string& path, const Figures& figures) {
  std::ofstream out(path, std::ios::app);
  for (const auto& [key, values] : figures) {
    for (double value : values) out << key << ' ' << value << '\n';
  }
  return static_cast<bool>(out);
}

bool Load(const std::string& path, Figures* figures) {
  std::ifstream in(path);
  if (!in) return false;
  std::string key;
  double value = 0;
  while (in >> key >> value) (*figures)[key].push_back(value);
  return true;
}

// The targets of this run against the other: a ratio bound for playback and the round trip, an
// absolute one for the idle service (about nothing: well under a thousandth of a processor).
struct Target {
  const char* key;
  const char* bound;
  bool (*met)(double ratio, double figure);
};
constexpr Target kTargets[] = {
    {"playback_fps", "ratio >= 0.95", [](double ratio, double) { return ratio >= 0.95; }},
    {"round_trip_median_us", "ratio <= 4", [](double ratio, double) { return ratio <= 4.0; }},
    {"idle_cpu_ms_per_s", "<= 1 ms/s", [](double, double figure) { return figure <= 1.0; }},
};

// The service's round trip beside the raw pipe's floor: their ratios between the systems, and on
// each system whether the service stays within kPipeBound of the floor. Nothing for files saved
// before the floor was measured.
constexpr double kPipeBound = 1.5;

void PrintPipeBound(const Options& options, const Figures& mine, const Figures& other) {
  const char* service = "round_trip_median_us";
  const char* raw = "raw_round_trip_median_us";
  if (!mine.count(service) || !mine.count(raw) || !other.count(service) || !other.count(raw)) return;
  const std::string names[] = {std::filesystem::path(options.report).stem().string(),
                               std::filesystem::path(options.against).stem().string()};
  const double serviceUs[] = {Median(mine.at(service)), Median(other.at(service))};
  const double rawUs[] = {Median(mine.at(raw)), Median(other.at(raw))};
  if (serviceUs[1] <= 0 || rawUs[0] <= 0 || rawUs[1] <= 0) return;
  std::printf("\nround trip median, %s / %s: service %.2f, raw pipe floor %.2f\n", names[0].c_str(), names[1].c_str(),
              serviceUs[0] / serviceUs[1], rawUs[0] / rawUs[1]);
  for (int i = 0; i < 2; ++i) {
    const double overFloor = serviceUs[i] / rawUs[i];
    std::printf("%s: service round trip = %.2fx the raw pipe floor: %s %.1fx, %s\n", names[i].c_str(), overFloor,
                overFloor <= kPipeBound ? "within" : "over", kPipeBound,
                overFloor <= kPipeBound ? "bound by the pipe itself" : "not bound by the pipe");
  }
}

void PrintReport(const Options& options, const Figures& mine, const Figures& other) {
  TextTable table;
  // The files' names head their columns: wine.txt against linux.txt gives "wine" and "linux".
  table.AddRow({"measure", std::filesystem::path(options.report).stem().string(),
                std::filesystem::path(options.against).stem().string(), "ratio", "rounds", "target", "met", "unit"});
  for (const Figure& figure : kFigures) {
    const auto one = mine.find(figure.key);
    const auto two = other.find(figure.key);
    if (one == mine.end() || two == other.end()) continue;
    const double a = Median(one->second);
    const double b = Median(two->second);
    const double ratio = b > 0 ? a / b : 0;
    std::string bound, met;
    for (const Target& target : kTargets) {
      if (figure.key != std::string(target.key)) continue;
      bound = target.bound;
      met = target.met(ratio, a) ? "yes" : "NO";
    }
    table.AddRow({figure.measure, TextTable::Number(a, figure.decimals), TextTable::Number(b, figure.decimals),
                  b > 0 ? TextTable::Number(ratio, 2) : "", std::to_string(one->second.size()) + "/" +
                  std::to_string(two->second.size()), bound, met, figure.unit});
  }
  table.Print();
  PrintPipeBound(options, mine, other);
}

void PrintFigures(const Options& options, const Figures& figures) {
  std::printf("%s: %d rounds, %d frames, %d round trips, %d ms idle; medians\n\n", options.file.c_str(),
              options.rounds, options.frames, options.roundTrips, options.idleMs);
  TextTable table;
  table.AddRow({"measure", "median", "range", "unit"});
  for (const Figure& figure : kFigures) {
    std::vector<double> values = figures.at(figure.key);
    std::sort(values.begin(), values.end());
    table.AddRow({figure.measure, TextTable::Number(Median(values), figure.decimals),
                  TextTable::Number(values.front(), figure.decimals) + "-" +
                      TextTable::Number(values.back(), figure.decimals),
                  figure.unit});
  }
  table.Print();
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* echoPipe = std::getenv(kEchoPipeVariable)) return EchoRequests(echoPipe);
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (!options.report.empty()) {
    Figures mine, other;
    if (!Load(options.report, &mine) || !Load(options.against, &other)) {
      std::fprintf(stderr, "ServicePipe_bench: cannot read %s or %s\n", options.report.c_str(), options.against.c_str());
      return 1;
    }
    PrintReport(options, mine, other);
    return 0;
  }
  if (options.file.empty()) options.file = bench::SamplePath();
  if (options.file.empty()) {
    std::fprintf(stderr, "ServicePipe_bench: the sample could not be made with ffmpeg\n");
    return 1;
  }
  Figures figures;
  for (int round = 0; round < options.rounds; ++round) {
    if (!MeasureRound(options, &figures)) return 1;
  }
  if (!options.save.empty() && !Save(options.save, figures)) {
    std::fprintf(stderr, "ServicePipe_bench: cannot write %s\n", options.save.c_str());
    return 1;
  }
  PrintFigures(options, figures);
  return 0;
}
