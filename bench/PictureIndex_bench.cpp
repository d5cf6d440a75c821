// What numbering frames by picture costs: the index's one pass over the video packets, without
// decoding, on the 1080p sample and on the sample repeated to a large file (MP4, Matroska,
// MPEG-TS): the median time of the pass, per GB of file and per hour of video, the index's
// memory, and Open numbered by picture against Open numbered by time in the same run.
//
// usage: PictureIndex_bench [--copies N] [--runs N]
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchVideo.h"
#include "bench/FileRounds.h"
#include "decoder/engine/FfInProc.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/SourceFile.h"
#include "decoder/scan/PictureIndex.h"
#include "host/TextTable.h"

namespace {

using bench::Clock;
using bench::MsSince;

// What a round learns about the file: the index's count and the video's length by it.
struct IndexFacts {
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
bool MeasureOnce(const std::string& path, bench::Round<IndexFacts>* round) {
  SourceFile file;
  AVFormatContextPtr format;
  const int stream = bench::OpenVideoStream(path, &file, &format);
  if (stream < 0) return false;
  PictureIndex index;
  const auto start = Clock::now();
  if (FAILED(index.Build(file, format->streams[stream]))) return false;
  const double indexMs = MsSince(start);
  round->facts.pictures = index.Count();
  const AVRational timeBase = format->streams[stream]->time_base;
  const double rate = index.AverageRate(timeBase);
  round->facts.videoSeconds = rate > 0 ? index.Count() / rate : 0;
  const double byPictureMs = OpenMs(path, AvFrameNumbering::ByPicture);
  const double byTimeMs = OpenMs(path, AvFrameNumbering::ByTime);
  round->ms = {indexMs, byPictureMs, byTimeMs};
  return byPictureMs >= 0 && byTimeMs >= 0;
}

std::vector<std::string> Row(double mb, const std::vector<double>& ms, const IndexFacts& facts) {
  const double indexMs = ms[0];
  const double seconds = facts.videoSeconds;
  return {std::to_string(facts.pictures), TextTable::Number(seconds, 0), TextTable::Number(indexMs, 1),
          TextTable::Number(indexMs / 1000 / (mb / 1000), 3),
          TextTable::Number(seconds > 0 ? indexMs / 1000 / (seconds / 3600) : 0, 2),
          TextTable::Number(facts.pictures * 8.0 / 1024, 0), TextTable::Number(ms[1], 1), TextTable::Number(ms[2], 1)};
}

}  // namespace

int main(int argc, char** argv) {
  return bench::MeasureFiles<IndexFacts>(
      argc, argv, "PictureIndex_bench", 5, "cannot index", "Index pass of numbering by picture (page cache warm)",
      {"pictures", "video s", "index ms", "s per GB", "s per video hour", "index KB", "Open by picture ms",
       "Open by time ms"},
      MeasureOnce, Row);
}
