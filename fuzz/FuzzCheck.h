// FUZZ_CHECK: stops the process with a message when a property of a fuzz target does not hold,
// so that libFuzzer keeps the input and a replay fails. OneDecoderThread, LimitLibraryBlocks: see
// below.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                        \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                 \
      std::fputc('\n', stderr);                                                          \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace vorel::fuzz {

// FFmpeg sizes its decoder and scaler threads by the processor count; one thread makes each
// input decode the same way every time and keeps an Open cheap, while our own code runs the same.
void OneDecoderThread();

// A few bytes of input may claim a picture of hundreds of megapixels, and FFmpeg then asks for a
// block of hundreds of megabytes for each picture and for the output buffer. The service meets
// such a file under its memory ceiling, which refuses the memory (E_OUTOFMEMORY); a fuzz run has
// no ceiling, and a few such pictures with the ring's buffers went past libFuzzer's memory limit.
// This caps every block FFmpeg allocates at kMostLibraryBlockBytes for the process, so that those
// files take the same failure path instead. A 4096 x 4096 picture at 4 bytes a pixel still fits.
constexpr size_t kMostLibraryBlockBytes = size_t{128} << 20;
void LimitLibraryBlocks();

}  // namespace vorel::fuzz
