// The streaming copy: non-temporal prefetch and stores, one path per instruction set, chosen once.
#include "buffers/StreamCopy.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "buffers/StreamCopyPaths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VOREL_STREAM_COPY_X86 1
#endif

namespace {

constexpr size_t kBlock = 64;
// How far ahead of the block being copied the source is prefetched.
constexpr size_t kPrefetchAhead = 320;

// Non-temporal prefetch: the line is fetched for this read without displacing the caches.
inline void PrefetchNta(const unsigned char* p) { __builtin_prefetch(p, 0, 0); }

// Copies fewer than 64 bytes with plain moves: one at a time up to 3, else whole 32-bit words,
// then a 16-bit word when bit 1 of the count is set, then a byte when bit 0 is.
inline void CopySmall(unsigned char* dst, const unsigned char* src, size_t bytes) {
  if (bytes <= 3) {
    for (size_t i = 0; i < bytes; ++i) dst[i] = src[i];
    return;
  }
  size_t words = bytes / 4;
  for (size_t i = 0; i < words; ++i, dst += 4, src += 4) std::memcpy(dst, src, 4);
  if (bytes & 2) {
    std::memcpy(dst, src, 2);
    dst += 2;
    src += 2;
  }
  if (bytes & 1) *dst = *src;
}

// Whole 64-byte blocks, one cache line each, with 8-byte words: the path for processors without
// non-temporal stores reachable from portable code.
void BlocksPortable(unsigned char* dst, const unsigned char* src, size_t blocks) {
  for (size_t b = 0; b < blocks; ++b, dst += kBlock, src += kBlock) {
    PrefetchNta(src + kPrefetchAhead);
    uint64_t w[8];
    std::memcpy(w, src, sizeof w);
    std::memcpy(dst, w, sizeof w);
  }
}

#if VOREL_STREAM_COPY_X86
// Four 16-byte loads and non-temporal stores per block; the destination is 16-byte aligned.
__attribute__((target("sse2"))) void BlocksSse2(unsigned char* dst, const unsigned char* src,
                                                size_t blocks) {
  for (size_t b = 0; b < blocks; ++b, dst += kBlock, src += kBlock) {
    _mm_prefetch(reinterpret_cast<const char*>(src + kPrefetchAhead), _MM_HINT_NTA);
    const __m128i* s = reinterpret_cast<const __m128i*>(src);
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    __m128i w0 = _mm_loadu_si128(s + 0);
    __m128i w1 = _mm_loadu_si128(s + 1);
    __m128i w2 = _mm_loadu_si128(s + 2);
    __m128i w3 = _mm_loadu_si128(s + 3);
    _mm_stream_si128(d + 0, w0);
    _mm_stream_si128(d + 1, w1);
    _mm_stream_si128(d + 2, w2);
    _mm_stream_si128(d + 3, w3);
  }
}

// Two 32-byte loads and non-temporal stores per block; the destination is 32-byte aligned.
__attribute__((target("avx2"))) void BlocksAvx2(unsigned char* dst, const unsigned char* src,
                                                size_t blocks) {
  for (size_t b = 0; b < blocks; ++b, dst += kBlock, src += kBlock) {
    _mm_prefetch(reinterpret_cast<const char*>(src + kPrefetchAhead), _MM_HINT_NTA);
    const __m256i* s = reinterpret_cast<const __m256i*>(src);
    __m256i* d = reinterpret_cast<__m256i*>(dst);
    __m256i w0 = _mm256_loadu_si256(s + 0);
    __m256i w1 = _mm256_loadu_si256(s + 1);
    _mm256_stream_si256(d + 0, w0);
    _mm256_stream_si256(d + 1, w1);
  }
}
#endif

using BlocksFn = void (*)(unsigned char*, const unsigned char*, size_t);

BlocksFn Blocks(StreamCopyPath path) {
  switch (path) {
#if VOREL_STREAM_COPY_X86
    case StreamCopyPath::Sse2:
      return BlocksSse2;
    case StreamCopyPath::Avx2:
      return BlocksAvx2;
#endif
    default:
      return BlocksPortable;
  }
}

inline void StoreFence() {
#if VOREL_STREAM_COPY_X86
  _mm_sfence();
#else
  __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
}

void Copy(BlocksFn blocks, unsigned char* dst, const unsigned char* src, int count) {
  if (count <= 0) return;
  size_t bytes = static_cast<size_t>(count);
  for (size_t offset = 0; offset <= 256; offset += kBlock) PrefetchNta(src + offset);
  if (bytes >= kBlock) {
    // The destination is brought to a whole cache line so that every block store fills one line
    // of the write-combining buffers, which the 16- and 32-byte stores also need for alignment.
    size_t head = (kBlock - reinterpret_cast<uintptr_t>(dst) % kBlock) % kBlock;
    CopySmall(dst, src, head);
    dst += head;
    src += head;
    bytes -= head;
    size_t whole = bytes / kBlock;
    blocks(dst, src, whole);
    StoreFence();
    dst += whole * kBlock;
    src += whole * kBlock;
    bytes %= kBlock;
  }
  CopySmall(dst, src, bytes);
}

}  // namespace

bool StreamCopyPathAvailable(StreamCopyPath path) {
  switch (path) {
    case StreamCopyPath::Portable:
      return true;
#if VOREL_STREAM_COPY_X86
    case StreamCopyPath::Sse2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
    case StreamCopyPath::Avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

// The widest stores the processor has. On the development machine the 32-byte non-temporal
// stores copied cold frames as fast as the 16-byte ones or faster (both well ahead of memcpy);
// bench/StreamCopy_bench compares the paths in one run.
StreamCopyPath StreamCopyDefaultPath() {
  static const StreamCopyPath chosen = [] {
    for (StreamCopyPath path : {StreamCopyPath::Avx2, StreamCopyPath::Sse2})
      if (StreamCopyPathAvailable(path)) return path;
    return StreamCopyPath::Portable;
  }();
  return chosen;
}

void StreamCopyWith(StreamCopyPath path, void* dst, const void* src, int bytes) {
  if (!StreamCopyPathAvailable(path)) path = StreamCopyPath::Portable;
  Copy(Blocks(path), static_cast<unsigned char*>(dst), static_cast<const unsigned char*>(src), bytes);
}

void StreamCopy(void* dst, const void* src, int bytes) {
  static const BlocksFn blocks = Blocks(StreamCopyDefaultPath());
  Copy(blocks, static_cast<unsigned char*>(dst), static_cast<const unsigned char*>(src), bytes);
}

void StreamCopyLarge(void* dst, const void* src, size_t bytes) {
  constexpr size_t kPiece = size_t{1} << 30;
  auto* to = static_cast<unsigned char*>(dst);
  auto* from = static_cast<const unsigned char*>(src);
  while (bytes > 0) {
    const size_t piece = bytes < kPiece ? bytes : kPiece;
    StreamCopy(to, from, static_cast<int>(piece));
    to += piece;
    from += piece;
    bytes -= piece;
  }
}
