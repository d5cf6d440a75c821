/*
 * Sorts its own copy of the samples once, then reads the percentiles and the maximum from it by
 * position.
 */
#include "host/LatencyStats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  // The rank counts from 1: p = 95 of 10 samples gives ceil(9.5) = 10, the last one. Clamping
  // turns the rank 0 of p = 0 into 1.
  const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

LatencyStats LatencyStats::Of(std::vector<double> samples) {
  LatencyStats stats;
  if (samples.empty()) return stats;
  std::sort(samples.begin(), samples.end());
  stats.count = static_cast<int>(samples.size());
  stats.median = Percentile(samples, 50);
  stats.p95 = Percentile(samples, 95);
  stats.p99 = Percentile(samples, 99);
  stats.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
  stats.max = samples.back();
  return stats;
}
