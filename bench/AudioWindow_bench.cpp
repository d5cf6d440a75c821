// Audio by windows against the whole-track block, through the service, on 20 minutes of stereo
// 48 kHz audio (230 MB of 16-bit samples) in MP3, FLAC and AAC (M4A), made once with the ffmpeg
// tool and kept in the benchmarks' cache:
// - the whole stream received by the host: ReadAudio's block chunk by chunk, against windows one
//   after the other (ReadAudioWindow as many frames as the region holds), each in a fresh
//   service, in turn over rounds (the median of the ratios, with their range); the service's
//   peak resident memory of each;
// - a window of one second at random places (20, seed 1): the median and the slowest, after a
//   seek (MP3, FLAC) or read on from the start (AAC, whose decoder does not decode alike after a
//   seek).
// usage: AudioWindow_bench [--rounds N] [--minutes N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchSample.h"
#include "client/InTreeNames.h"
#include "host/TextTable.h"

namespace {

struct Sample {
  const char* label;
  const char* extension;
  const char* codec;
};

constexpr Sample kSamples[] = {
    {"MP3", "mp3", "-c:a libmp3lame"},
    {"FLAC", "flac", "-c:a flac"},
    {"AAC (M4A)", "m4a", "-c:a aac"},
};

std::string AudioSample(const Sample& sample, int minutes) {
  const std::filesystem::path file =
      bench::CacheDir() / ("audio-" + std::to_string(minutes) + "min." + std::string(sample.extension));
  const std::filesystem::path partial = file.string() + ".partial." + sample.extension;
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
      "\"aevalsrc=0.4*sin(2*PI*(200+40*sin(t/3))*t)|0.3*sin(1000*2*PI*t)+0.05*sin(2*PI*3000*t):s=48000:d=" +
      std::to_string(minutes * 60) + "\" " + sample.codec + " '" + partial.string() + "'";
  return bench::MadeOnce(file, partial, command);
}

// The service's peak resident memory in MB (VmHWM); -1 where /proc does not tell.
double PeakResidentMb(uint32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return -1;
}

struct Run {
  double ms = 0;
  double peakMb = -1;
  int64_t bytes = 0;  // of samples received
};

// The whole stream through a fresh service, as one block or window by window.
bool Receive(const std::string& path, bool windows, Run* run) {
  AvClient client;
  if (FAILED(client.Start()) || FAILED(client.Open(path))) return false;
  const auto start = bench::Clock::now();
  if (windows) {
    AudioBlock window;
    HRESULT status = S_OK;
    while ((status = client.ReadAudioWindow(INT32_MAX, &window)) == S_OK) run->bytes += window.SampleBytes();
    if (status != kStatusAudioEnd) return false;
  } else {
    AudioBlock block;
    if (FAILED(client.ReadAudio(&block))) return false;
    run->bytes = static_cast<int64_t>(block.SampleBytes());
  }
  run->ms = bench::MsSince(start);
  run->peakMb = PeakResidentMb(client.ServiceProcessId());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  int minutes = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--minutes") minutes = std::max(1, std::atoi(argv[i + 1]));
  }
  TextTable whole;
  whole.AddRow({"file", "whole block s", "windows s", "windows / block (range)", "block peak MB", "windows peak MB",
                "same length"});
  TextTable random;
  random.AddRow({"file", "1 s window median ms", "slowest ms"});
  for (const Sample& sample : kSamples) {
    const std::string path = AudioSample(sample, minutes);
    if (path.empty()) {
      std::fprintf(stderr, "%s: cannot be made, left out\n", sample.label);
      continue;
    }
    std::vector<double> ratios;
    std::vector<Run> blocks;
    std::vector<Run> windowed;
    for (int round = 0; round < rounds; ++round) {
      Run block;
      Run windows;
      if (!Receive(path, false, &block) || !Receive(path, true, &windows)) {
        std::fprintf(stderr, "%s: the service failed\n", sample.label);
        return 1;
      }
      ratios.push_back(windows.ms / block.ms);
      blocks.push_back(block);
      windowed.push_back(windows);
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const auto median = [](std::vector<Run> runs, double Run::*field) {
      std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return a.*field < b.*field; });
      return runs[runs.size() / 2].*field;
    };
    const auto number = &TextTable::Number;
    whole.AddRow({sample.label, number(median(blocks, &Run::ms) / 1000, 2), number(median(windowed, &Run::ms) / 1000, 2),
                  number(sorted[sorted.size() / 2], 2) + " (" + number(sorted.front(), 2) + "-" + number(sorted.back(), 2) + ")",
                  number(median(blocks, &Run::peakMb), 0), number(median(windowed, &Run::peakMb), 0),
                  blocks.front().bytes == windowed.front().bytes ? "yes" : "NO"});

    AvClient client;
    if (FAILED(client.Start()) || FAILED(client.Open(path))) return 1;
    std::mt19937 generator(1);
    std::uniform_int_distribution<uint32_t> place(0, static_cast<uint32_t>(minutes * 60 - 2) * 48000);
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
      AudioBlock window;
      const auto start = bench::Clock::now();
      if (FAILED(client.SeekAudio(place(generator))) || client.ReadAudioWindow(48000, &window) != S_OK) return 1;
      times.push_back(bench::MsSince(start));
    }
    std::sort(times.begin(), times.end());
    random.AddRow({sample.label, TextTable::Number(times[times.size() / 2], 1), TextTable::Number(times.back(), 1)});
  }
  std::printf("%d minutes of stereo 48 kHz audio, the whole stream received by the host, %d rounds in turn:\n", minutes,
              rounds);
  whole.Print();
  std::printf("\na window of 48000 sample frames at 20 random places (seed 1):\n");
  random.Print();
  return 0;
}
