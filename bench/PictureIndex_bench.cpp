// What numbering frames by picture costs: the index's one pass over the video packets, without
// decoding, on the 1080p sample and on the sample repeated to a large file (MP4, Matroska,
// MPEG-TS): the median time of the pass, per GB of file and per hour of video, the index's
// memory, and Open numbered by picture against Open numbered by time in the same run.
//
// usage: PictureIndex_bench [--copies N] [--runs N]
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
#include "decoder/scan/PictureIndex.h"
#include "host/LatencyStats.h"
#include "host/ProcessInfo.h"
#include "host/TextTable.h"

namespace {

using bench::Clock;
using bench::MsSince;

struct Measures {
  double indexMs = 0;
  double openByPictureMs = 0;
  double openByTimeMs = 0;
  int pictures = 0;
  double videoSeconds = 0;
};

double OpenMs(const std::string& path, AvFrameNumbering numbering) {
  FfInProc decoder;
  decoder.Initialize();
  (void)decoder.SetFrameNumbering(static_cast<int>(numbering));
  const auto start = Clock::now();
  if (decoder.Open(path.c_str()) != S_OK) return -1;
  return MsSince(start);
}

// One round: the pass alone, then Open by picture and by time, interleaved.
bool MeasureOnce(const std::string& path, Measures* m) {
  SourceFile file;
  AVFormatContextPtr format;
  if (FAILED(file.Open(path.c_str())) || file.OpenDemuxer(&format) < 0 ||
      avformat_find_stream_info(format.get(), nullptr) < 0) {
    return false;
  }
  const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return false;
  PictureIndex index;
  const auto start = Clock::now();
  if (FAILED(index.Build(file, format->streams[stream]))) return false;
  m->indexMs = MsSince(start);
  m->pictures = index.Count();
  const AVRational timeBase = format->streams[stream]->time_base;
  const double rate = index.AverageRate(timeBase);
  m->videoSeconds = rate > 0 ? index.Count() / rate : 0;
  m->openByPictureMs = OpenMs(path, AvFrameNumbering::ByPicture);
  m->openByTimeMs = OpenMs(path, AvFrameNumbering::ByTime);
  return m->openByPictureMs >= 0 && m->openByTimeMs >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  int copies = 50;
  int runs = 5;
  if (!bench::ParseCopiesAndRuns(argc, argv, "PictureIndex_bench", &copies, &runs)) return 2;
  const std::vector<std::string> files = bench::SampleAndLargeFiles(copies, "PictureIndex_bench");
  if (files.empty()) return 1;

  double load[3] = {0, 0, 0};
  host::LoadAverage(load);
  TextTable table;
  table.AddRow({"file", "MB", "pictures", "video s", "index ms", "s per GB", "s per video hour", "index KB",
                "Open by picture ms", "Open by time ms"});
  for (const std::string& file : files) {
    Measures m;
    if (!MeasureOnce(file, &m)) {  // also brings the file into the page cache
      std::fprintf(stderr, "PictureIndex_bench: cannot index %s\n", file.c_str());
      return 1;
    }
    std::vector<double> index, byPicture, byTime;
    for (int r = 0; r < runs && MeasureOnce(file, &m); ++r) {
      index.push_back(m.indexMs);
      byPicture.push_back(m.openByPictureMs);
      byTime.push_back(m.openByTimeMs);
    }
    const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    const double indexMs = LatencyStats::Of(index).median;
    table.AddRow({std::filesystem::path(file).filename().string(), TextTable::Number(mb, 0),
                  std::to_string(m.pictures), TextTable::Number(m.videoSeconds, 0), TextTable::Number(indexMs, 1),
                  TextTable::Number(indexMs / 1000 / (mb / 1000), 3),
                  TextTable::Number(m.videoSeconds > 0 ? indexMs / 1000 / (m.videoSeconds / 3600) : 0, 2),
                  TextTable::Number(m.pictures * 8.0 / 1024, 0), TextTable::Number(LatencyStats::Of(byPicture).median, 1),
                  TextTable::Number(LatencyStats::Of(byTime).median, 1)});
  }
  std::printf("Index pass of numbering by picture (page cache warm), median of %d runs (load %.1f %.1f %.1f)\n", runs,
              load[0], load[1], load[2]);
  table.Print();
  return 0;
}
