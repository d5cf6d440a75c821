// Summaries of measured durations: median and upper percentiles.
#pragma once

#include <vector>

struct LatencyStats {
  int count = 0;
  double median = 0;
  double p95 = 0;
  double p99 = 0;
  double mean = 0;
  double max = 0;

  // Summarises the samples (any unit; the result keeps it). All zero for no samples.
  static LatencyStats Of(std::vector<double> samples);
};

// The p-th percentile (0..100) of sorted samples, by the nearest-rank method; 0 for none.
double Percentile(const std::vector<double>& sorted, double p);
