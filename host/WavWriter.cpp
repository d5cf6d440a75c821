#include "host/WavWriter.h"


#include "host/FileOutput.h"

namespace {
void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutTag(std::vector<uint8_t>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }
}  // namespace

HRESULT WriteWav(const std::string& path, const AudioBlock& block) {
  const AudioHeader& h = block.header;
  if (h.channels <= 0 || h.sampleRate <= 0 || block.bytes.size() < kAudioHeaderBytes) return E_INVALIDARG;
  const uint32_t dataBytes = static_cast<uint32_t>(block.SampleBytes());
  const uint32_t blockAlign = static_cast<uint32_t>(h.channels) * 2;

  std::vector<uint8_t> file;
  file.reserve(44 + dataBytes);
  PutTag(&file, "RIFF");
  PutLe(&file, 36 + dataBytes, 4);
  PutTag(&file, "WAVE");
  PutTag(&file, "fmt ");
  PutLe(&file, 16, 4);          // size of the format chunk
  PutLe(&file, 1, 2);           // integer PCM
  PutLe(&file, static_cast<uint32_t>(h.channels), 2);
  PutLe(&file, static_cast<uint32_t>(h.sampleRate), 4);
  PutLe(&file, static_cast<uint32_t>(h.sampleRate) * blockAlign, 4);
  PutLe(&file, blockAlign, 2);
  PutLe(&file, 16, 2);          // bits per sample
  PutTag(&file, "data");
  PutLe(&file, dataBytes, 4);
  file.insert(file.end(), block.Samples(), block.Samples() + dataBytes);
  return WriteWholeFile(path, file.data(), file.size());
}
