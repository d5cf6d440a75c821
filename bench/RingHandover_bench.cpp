// One slot hand-over between two threads through the ring: the writer (the benchmark thread) takes a
// free slot and commits it, the reader takes the ready slot and releases it. Reported as hand-overs
// per second, for a ring of one slot (strict ping-pong) and of eight.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "buffers/RingBuffer.h"

namespace {

void BM_RingHandover(benchmark::State& state) {
  CRingBuffer ring;
  if (ring.Create(static_cast<unsigned>(state.range(0)), 0) != S_OK) {
    state.SkipWithError("ring not created");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      const int index = ring.AcquireReady(10);
      if (index >= 0) (void)ring.Release(index);
    }
  });
  for (auto _ : state) {
    const int index = ring.AcquireFree(INFINITE);
    (void)ring.Commit(index, INFINITE);
  }
  stop = true;
  reader.join();
  state.counters["handovers_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RingHandover)->Arg(1)->Arg(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
