// Where converted audio goes: room for interleaved 16-bit sample frames, asked before each
// conversion and counted after it.
#pragma once

#include <cstdint>

#include "platform/Status.h"

class AudioSampleSink {
 public:
  virtual ~AudioSampleSink() = default;
  // Room for `frames` more sample frames at the write position. A failure ends the reading.
  [[nodiscard]] virtual HRESULT Reserve(int frames, int16_t** samples) = 0;
  // Counts `frames` sample frames written at the position Reserve gave (at most the room asked).
  virtual void Commit(int frames) = 0;
};
