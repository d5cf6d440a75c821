// What finding the video stream's end costs Open: on the 1080p sample and on the sample repeated
// to a large file (MP4, Matroska, MPEG-TS), the median of in-process FfInProc::Open, of the
// end-finding it runs (FindVideoStreamEnd from the file's last seconds), Open without it, their
// ratio, the pass over all packets that serves where the end cannot be found from the tail, and
// the probes for timestamp jumps that Open makes in MPEG-TS and MPEG-PS (TimestampJumps::Find; a
// file without jumps pays only them, the other files nothing).
// Every figure is measured in the same run, the measures of one file interleaved.
//
// usage: OpenCost_bench [--copies N] [--runs N]
#include <algorithm>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchVideo.h"
#include "bench/FileRounds.h"
#include "decoder/engine/FfInProc.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/SourceFile.h"
#include "decoder/scan/TimestampJumps.h"
#include "decoder/scan/VideoStreamEnd.h"
#include "host/TextTable.h"

namespace {

using bench::Clock;
using bench::MsSince;

// What a round learns about the file.
struct FileFacts {
  int frames = 0;
  bool fromTail = false;
  bool jumps = false;
};

// One round: Open (with the end-finding), the end-finding alone, the full pass alone.
bool MeasureOnce(const std::string& path, bench::Round<FileFacts>* round) {
  FfInProc decoder;
  decoder.Initialize();
  auto start = Clock::now();
  if (decoder.Open(path.c_str()) != S_OK) return false;
  const double openMs = MsSince(start);
  decoder.GetFrameCount(&round->facts.frames);
  decoder.Close();

  SourceFile file;
  AVFormatContextPtr format;
  const int index = bench::OpenVideoStream(path, &file, &format);
  if (index < 0) return false;
  const AVStream* stream = format->streams[index];
  VideoStreamEnd end;
  start = Clock::now();
  if (FAILED(FindVideoStreamEnd(file, stream, EstimatedVideoEnd(format.get(), stream), &end))) return false;
  const double endMs = MsSince(start);
  round->facts.fromTail = end.fromTail;
  start = Clock::now();
  if (FAILED(FindVideoStreamEnd(file, stream, AV_NOPTS_VALUE, &end))) return false;
  const double fullMs = MsSince(start);
  start = Clock::now();
  TimestampJumps jumps;
  if ((format->iformat->flags & AVFMT_TS_DISCONT) != 0 && FAILED(jumps.Find(file, stream, 1))) return false;
  round->facts.jumps = jumps.Any();
  round->ms = {openMs, endMs, fullMs, MsSince(start)};
  return true;
}

std::vector<std::string> Row(double mb, const std::vector<double>& ms, const FileFacts& facts) {
  const double openMs = ms[0];
  const double endMs = ms[1];
  const double fullMs = ms[2];
  const double without = std::max(openMs - endMs, 0.001);
  return {std::to_string(facts.frames), TextTable::Number(openMs, 1), TextTable::Number(endMs, 1),
          TextTable::Number(without, 1), TextTable::Number(openMs / without, 2), facts.fromTail ? "tail" : "all packets",
          TextTable::Number(fullMs, 1), TextTable::Number(fullMs / 1000 / (mb / 1000), 2),
          TextTable::Number(ms[3], 2) + (facts.jumps ? " (jumps)" : "")};
}

}  // namespace

int main(int argc, char** argv) {
  return bench::MeasureFiles<FileFacts>(
      argc, argv, "OpenCost_bench", 7, "cannot open", "Open cost of finding the video stream's end",
      {"frames", "Open ms", "end-finding ms", "Open without ms", "ratio", "end from", "full pass ms", "full pass s/GB",
       "jump probes ms"},
      MeasureOnce, Row);
}
