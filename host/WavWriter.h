// Writes 16-bit PCM WAV files from samples as they come. A file of
// more than 4 GB of samples is RF64 (the EBU's 64-bit WAV), when its length was expected so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/InTreeNames.h"
#include "host/FileOutput.h"

// The most sample bytes a plain WAV file holds (its sizes are 32-bit, the RIFF size counts 36
// bytes of header).
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;

enum class WavLayout {
  Plain,      // the 44-byte header
  Rf64Ready,  // 80 bytes: a "JUNK" chunk after "WAVE" that becomes "ds64" when the file needs it
};

// The header of a file of `dataBytes` bytes of samples in `layout`: RIFF with the 32-bit sizes
// when they hold the sizes, else (Rf64Ready only) RF64 with 0xFFFFFFFF there and the sizes in ds64.
std::vector<uint8_t> WavHeader(int channels, int sampleRate, uint64_t dataBytes, WavLayout layout);

class WavFileWriter {
 public:
  // Nothing is written before Begin. `expectedDataBytes` (0: unknown) chooses the layout: RF64
  // ready when the samples may come near the plain file's limit.
  WavFileWriter(std::string path, int channels, int sampleRate, uint64_t expectedDataBytes);

  // Creates the file with a header for no samples yet; OutputFile's statuses.
  [[nodiscard]] HRESULT Begin();
  // Appends interleaved 16-bit samples. ERROR_FILE_TOO_LARGE when a plain file would pass its
  // limit (the length was not expected): nothing more can be written then.
  [[nodiscard]] HRESULT Append(const void* samples, size_t bytes);
  // Writes the final header and renames the file into place.
  [[nodiscard]] HRESULT Finish();

  uint64_t DataBytes() const { return m_dataBytes; }

 private:
  OutputFile m_file;
  int m_channels;
  int m_sampleRate;
  WavLayout m_layout;
  uint64_t m_dataBytes = 0;
};
