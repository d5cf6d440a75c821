/*
 * Writes a WAV file whose length is known only at the end. Begin writes a header for no samples,
 * Append adds samples and counts their bytes, and Finish overwrites the header with the real sizes
 * and commits the file. The layout is fixed in the constructor, because the header's length cannot
 * change once samples follow it.
 */
#include "host/WavWriter.h"

#include <cstring>

namespace {

// Expected samples beyond this are written RF64-ready: a margin below the plain limit for
// lengths that the container states a little short.
constexpr uint64_t kRf64ReadyBytes = uint64_t{3} << 30;
constexpr uint32_t kDs64ChunkBytes = 28;  // RIFF size, data size, sample count (64-bit), table length

// Lowest byte first: 48000 (0xBB80) in 4 bytes is 80 BB 00 00.
void SetLe(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> WavHeader(int channels, int sampleRate, uint64_t dataBytes, WavLayout layout) {
  const bool ready = layout == WavLayout::Rf64Ready;
  // The 8 bytes are the chunk's name and size, so the header grows by 36 to 80.
  const uint32_t extra = ready ? 8 + kDs64ChunkBytes : 0;
  std::vector<uint8_t> header(44 + extra);
  uint8_t* p = header.data();
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
  const uint64_t riffBytes = 36 + extra + dataBytes;
  const bool rf64 = ready && (riffBytes > 0xFFFFFFFFull || dataBytes > kWavMaxDataBytes);
  std::memcpy(p, rf64 ? "RF64" : "RIFF", 4);
  SetLe(p + 4, rf64 ? 0xFFFFFFFFull : riffBytes, 4);
  std::memcpy(p + 8, "WAVE", 4);
  if (ready) {
    std::memcpy(p + 12, rf64 ? "ds64" : "JUNK", 4);
    SetLe(p + 16, kDs64ChunkBytes, 4);
    // A JUNK chunk keeps the zeros of the new vector, and so does the ds64 table length at offset
    // 44.
    if (rf64) {
      SetLe(p + 20, riffBytes, 8);
      SetLe(p + 28, dataBytes, 8);
      // Counts samples per channel, 2 bytes each. This needs channels above 0, which Begin checks
      // for the writer.
      SetLe(p + 36, dataBytes / (static_cast<uint64_t>(channels) * 2), 8);
    }
    // Moves the base so that the offsets below fit both layouts: "fmt " lands at 12 or at 48.
    p += 8 + kDs64ChunkBytes;
  }
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
  std::memcpy(p + 12, "fmt ", 4);
  SetLe(p + 16, 16, 4);  // size of the format chunk
  SetLe(p + 20, 1, 2);   // integer PCM
  SetLe(p + 22, static_cast<uint32_t>(channels), 2);
  SetLe(p + 24, static_cast<uint32_t>(sampleRate), 4);
  // Bytes per second: 48000 in stereo gives 192000.
  SetLe(p + 28, static_cast<uint64_t>(static_cast<uint32_t>(sampleRate)) * blockAlign, 4);
  SetLe(p + 32, blockAlign, 2);
  SetLe(p + 34, 16, 2);  // bits per sample
  std::memcpy(p + 36, "data", 4);
  SetLe(p + 40, rf64 ? 0xFFFFFFFFull : dataBytes, 4);
  return header;
}

WavFileWriter::WavFileWriter(std::string path, int channels, int sampleRate, uint64_t expectedDataBytes)
    : m_file(std::move(path)),
      m_channels(channels),
      m_sampleRate(sampleRate),
      m_layout(expectedDataBytes > kRf64ReadyBytes ? WavLayout::Rf64Ready : WavLayout::Plain) {}

HRESULT WavFileWriter::Begin() {
  if (m_channels <= 0 || m_sampleRate <= 0) return E_INVALIDARG;
  HRESULT status = m_file.Create();
  const std::vector<uint8_t> header = WavHeader(m_channels, m_sampleRate, 0, m_layout);
  if (SUCCEEDED(status)) status = m_file.Write(header.data(), header.size());
  return status;
}

HRESULT WavFileWriter::Append(const void* samples, size_t bytes) {
  // Checked before writing, so a refused block leaves the file and the count as they were.
  if (m_layout == WavLayout::Plain && m_dataBytes + bytes > kWavMaxDataBytes) {
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  const HRESULT status = m_file.Write(samples, bytes);
  if (SUCCEEDED(status)) m_dataBytes += bytes;
  return status;
}

HRESULT WavFileWriter::Finish() {
  // The same layout as in Begin gives the same length, so this replaces the old header exactly and
  // touches no samples.
  const std::vector<uint8_t> header = WavHeader(m_channels, m_sampleRate, m_dataBytes, m_layout);
  const HRESULT status = m_file.WriteAt(0, header.data(), header.size());
  // A header that could not be written stops the commit.
  return FAILED(status) ? status : m_file.Commit();
}
