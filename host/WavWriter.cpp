#include "host/WavWriter.h"

#include <cstring>

#include "host/FileOutput.h"

namespace {

constexpr size_t kWavHeaderBytes = 44;

void SetLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

HRESULT WriteWav(const std::string& path, const AudioBlock& block) {
  const AudioHeader& h = block.header;
  if (h.channels <= 0 || h.sampleRate <= 0 || block.bytes.size() < kAudioHeaderBytes) return E_INVALIDARG;
  const auto dataBytes = static_cast<uint32_t>(block.SampleBytes());
  const uint32_t blockAlign = static_cast<uint32_t>(h.channels) * 2;

  std::vector<uint8_t> file(kWavHeaderBytes + dataBytes);
  uint8_t* p = file.data();
  std::memcpy(p, "RIFF", 4);
  SetLe(p + 4, 36 + dataBytes, 4);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  SetLe(p + 16, 16, 4);  // size of the format chunk
  SetLe(p + 20, 1, 2);   // integer PCM
  SetLe(p + 22, static_cast<uint32_t>(h.channels), 2);
  SetLe(p + 24, static_cast<uint32_t>(h.sampleRate), 4);
  SetLe(p + 28, static_cast<uint32_t>(h.sampleRate) * blockAlign, 4);
  SetLe(p + 32, blockAlign, 2);
  SetLe(p + 34, 16, 2);  // bits per sample
  std::memcpy(p + 36, "data", 4);
  SetLe(p + 40, dataBytes, 4);
  if (dataBytes > 0) std::memcpy(p + kWavHeaderBytes, block.Samples(), dataBytes);
  return WriteWholeFile(path, file.data(), file.size());
}
