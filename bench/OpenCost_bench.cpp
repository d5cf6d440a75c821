// What finding the video stream's end costs Open: on the 1080p sample and on the sample repeated
// to a large file (MP4, Matroska, MPEG-TS), the median of in-process FfInProc::Open, of the
// end-finding it runs (FindVideoStreamEnd from the file's last seconds), Open without it, their
// ratio, and the pass over all packets that serves where the end cannot be found from the tail.
// Every figure is measured in the same run, the measures of one file interleaved.
//
// usage: OpenCost_bench [--copies N] [--runs N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


#include "bench/BenchClock.h"
#include "bench/BenchSample.h"
#include "decoder/engine/FfInProc.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/SourceFile.h"
#include "decoder/scan/VideoStreamEnd.h"
#include "host/LatencyStats.h"
#include "host/ProcessInfo.h"
#include "host/TextTable.h"

namespace {

using bench::Clock;
using bench::MsSince;

struct Measures {
  double openMs = 0;
  double endMs = 0;
  double fullPassMs = 0;
  int frames = 0;
  bool fromTail = false;
};

// One round: Open (with the end-finding), the end-finding alone, the full pass alone.
bool MeasureOnce(const std::string& path, Measures* m) {
  FfInProc decoder;
  decoder.Initialize();
  auto start = Clock::now();
  if (decoder.Open(path.c_str()) != S_OK) return false;
  m->openMs = MsSince(start);
  decoder.GetFrameCount(&m->frames);
  decoder.Close();

  SourceFile file;
  AVFormatContextPtr format;
  if (FAILED(file.Open(path.c_str())) || file.OpenDemuxer(&format) < 0 ||
      avformat_find_stream_info(format.get(), nullptr) < 0) {
    return false;
  }
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return false;
  const AVStream* stream = format->streams[index];
  VideoStreamEnd end;
  start = Clock::now();
  if (FAILED(FindVideoStreamEnd(file, stream, EstimatedVideoEnd(format.get(), stream), &end))) return false;
  m->endMs = MsSince(start);
  m->fromTail = end.fromTail;
  start = Clock::now();
  if (FAILED(FindVideoStreamEnd(file, stream, AV_NOPTS_VALUE, &end))) return false;
  m->fullPassMs = MsSince(start);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int copies = 50;
  int runs = 7;
  if (!bench::ParseCopiesAndRuns(argc, argv, "OpenCost_bench", &copies, &runs)) return 2;
  const std::vector<std::string> files = bench::SampleAndLargeFiles(copies, "OpenCost_bench");
  if (files.empty()) return 1;

  double load[3] = {0, 0, 0};
  host::LoadAverage(load);
  TextTable table;
  table.AddRow({"file", "MB", "frames", "Open ms", "end-finding ms", "Open without ms", "ratio", "end from",
                "full pass ms", "full pass s/GB"});
  for (const std::string& file : files) {
    Measures warm;
    if (!MeasureOnce(file, &warm)) {  // also brings the file into the page cache
      std::fprintf(stderr, "OpenCost_bench: cannot open %s\n", file.c_str());
      return 1;
    }
    std::vector<double> open, end, full;
    Measures m;
    for (int r = 0; r < runs && MeasureOnce(file, &m); ++r) {
      open.push_back(m.openMs);
      end.push_back(m.endMs);
      full.push_back(m.fullPassMs);
    }
    const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    const double openMs = LatencyStats::Of(open).median;
    const double endMs = LatencyStats::Of(end).median;
    const double fullMs = LatencyStats::Of(full).median;
    const double without = std::max(openMs - endMs, 0.001);
    table.AddRow({std::filesystem::path(file).filename().string(), TextTable::Number(mb, 0), std::to_string(m.frames),
                  TextTable::Number(openMs, 1), TextTable::Number(endMs, 1), TextTable::Number(without, 1),
                  TextTable::Number(openMs / without, 2), m.fromTail ? "tail" : "all packets",
                  TextTable::Number(fullMs, 1), TextTable::Number(fullMs / 1000 / (mb / 1000), 2)});
  }
  std::printf("Open cost of finding the video stream's end, median of %d runs (load %.1f %.1f %.1f)\n", runs, load[0],
              load[1], load[2]);
  table.Print();
  return 0;
}
