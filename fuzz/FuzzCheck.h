// FUZZ_CHECK: stops the process with a message when a property of a fuzz target does not hold,
// so that libFuzzer keeps the input and a replay fails. OneDecoderThread: see below.
#pragma once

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

}  // namespace vorel::fuzz
