// StreamCopy against memcpy in the same run: a 1080p BGR24 frame and an audio chunk between
// buffers that are not in the caches, and a small copy that is.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "buffers/StreamCopy.h"
#include "buffers/StreamCopyPaths.h"

namespace {

constexpr int64_t kFrameBytes = 6220800;  // 1920 x 1080 x 3
constexpr int64_t kChunkBytes = 1000000;
constexpr int64_t kHotBytes = 64 * 1024;
// Every cold copy moves between buffers taken in turn from a pool far larger than the last-level
// cache, so that neither side of one copy was touched by the copies just before it.
constexpr size_t kColdPoolBytes = size_t{512} << 20;

using CopyFn = void (*)(void*, const void*, size_t);

void CopyMemcpy(void* d, const void* s, size_t n) { std::memcpy(d, s, n); }
void CopyStream(void* d, const void* s, size_t n) { StreamCopy(d, s, static_cast<int>(n)); }
template <StreamCopyPath P>
void CopyPath(void* d, const void* s, size_t n) { StreamCopyWith(P, d, s, static_cast<int>(n)); }

// A page-aligned block whose pages all exist before timing starts.
struct Pool {
  explicit Pool(size_t bytes) : size(bytes), data(static_cast<unsigned char*>(std::aligned_alloc(4096, bytes))) {
    std::memset(data, 0x5A, size);
  }
  ~Pool() { std::free(data); }
  size_t size;
  unsigned char* data;
};

Pool& ColdPool() {
  static Pool pool(kColdPoolBytes);
  return pool;
}

void RunCopy(benchmark::State& state, CopyFn copy, bool cold) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  // Slots are a whole number of pages plus one line apart, so successive buffers do not share
  // cache sets; a source and its destination are half the pool apart.
  const size_t slot = (bytes + 4095) / 4096 * 4096 + 64;
  unsigned char* base;
  size_t slots;
  std::vector<unsigned char> hot;
  if (cold) {
    Pool& pool = ColdPool();
    base = pool.data;
    slots = pool.size / 2 / slot;
  } else {
    hot.assign(2 * slot, 0x5A);
    base = hot.data();
    slots = 1;
  }
  const size_t half = slots * slot;
  size_t next = 0;
  for (auto _ : state) {
    unsigned char* src = base + next * slot;
    unsigned char* dst = base + half + next * slot;
    copy(dst, src, bytes);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    if (++next == slots) next = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void Cold(benchmark::State& state, CopyFn copy) { RunCopy(state, copy, true); }
void Hot(benchmark::State& state, CopyFn copy) { RunCopy(state, copy, false); }

#define VOREL_COPY_BENCHES(name, fn)                                                       \
  BENCHMARK_CAPTURE(Cold, name, fn)->Arg(kFrameBytes)->Arg(kChunkBytes)->MinTime(0.5);     \
  BENCHMARK_CAPTURE(Hot, name, fn)->Arg(kHotBytes)->MinTime(0.5);

VOREL_COPY_BENCHES(memcpy, CopyMemcpy)
VOREL_COPY_BENCHES(StreamCopy, CopyStream)
VOREL_COPY_BENCHES(StreamCopySse2, CopyPath<StreamCopyPath::Sse2>)
VOREL_COPY_BENCHES(StreamCopyAvx2, CopyPath<StreamCopyPath::Avx2>)
VOREL_COPY_BENCHES(StreamCopyPortable, CopyPath<StreamCopyPath::Portable>)

}  // namespace

BENCHMARK_MAIN();
