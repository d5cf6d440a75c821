// The frame of the benchmarks that measure the 1080p sample and the sample repeated to a large
// file (BenchSample.h): their options (--copies N, --runs N), one round on each file that also
// brings it into the page cache, then `runs` rounds more, and one table row per file (its name and
// size, then the median of each time a round measures), under a title that names the machine's
// load.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSample.h"
#include "host/LatencyStats.h"
#include "host/ProcessInfo.h"
#include "host/TextTable.h"

namespace bench {

// What one round on a file gives: the times of the benchmark's measures in milliseconds, in an
// order of its own, and what the round learnt about the file.
template <typename Facts>
struct Round {
  std::vector<double> ms;
  Facts facts{};
};

// The benchmark's run: `measure(path, &round)` makes one round (false when the file cannot be
// measured: `failure` says what, "cannot open"), `row(megabytes, medians, facts)` gives the cells of
// the file's row after its name and size, from the file's size in MB, the median of each time in
// the round's order and the last round's facts. `heading` names every column from the third on.
// The exit code.
template <typename Facts, typename Measure, typename Row>
int MeasureFiles(int argc, char** argv, const char* program, int runs, const char* failure, const char* title,
                 std::vector<std::string> heading, Measure measure, Row row) {
  int copies = 50;
  if (!ParseCopiesAndRuns(argc, argv, program, &copies, &runs)) return 2;
  const std::vector<std::string> files = SampleAndLargeFiles(copies, program);
  if (files.empty()) return 1;

  double load[3] = {0, 0, 0};
  host::LoadAverage(load);
  TextTable table;
  heading.insert(heading.begin(), {"file", "MB"});
  table.AddRow(std::move(heading));
  for (const std::string& file : files) {
    Round<Facts> round;
    if (!measure(file, &round)) {  // also brings the file into the page cache
      std::fprintf(stderr, "%s: %s %s\n", program, failure, file.c_str());
      return 1;
    }
    std::vector<std::vector<double>> times(round.ms.size());
    for (int r = 0; r < runs && measure(file, &round); ++r) {
      for (size_t i = 0; i < times.size() && i < round.ms.size(); ++i) times[i].push_back(round.ms[i]);
    }
    std::vector<double> medians;
    for (std::vector<double>& samples : times) medians.push_back(LatencyStats::Of(std::move(samples)).median);
    const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    std::vector<std::string> cells = {std::filesystem::path(file).filename().string(), TextTable::Number(mb, 0)};
    for (std::string& cell : row(mb, medians, round.facts)) cells.push_back(std::move(cell));
    table.AddRow(std::move(cells));
  }
  std::printf("%s, median of %d runs (load %.1f %.1f %.1f)\n", title, runs, load[0], load[1], load[2]);
  table.Print();
  return 0;
}

}  // namespace bench
