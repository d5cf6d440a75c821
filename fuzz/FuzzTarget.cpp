// The libFuzzer entry of one target; VOREL_FUZZ_ENTRY names its entry function.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vorel::fuzz::VOREL_FUZZ_ENTRY(data, size);
}
