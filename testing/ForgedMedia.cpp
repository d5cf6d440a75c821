// Test support: forged media, written byte by byte.
#include "testing/ForgedMedia.h"

#include <fstream>
#include <iterator>

#include "testing/AudioMedia.h"
#include "testing/MediaFiles.h"

namespace vorel::testing {
namespace {

using Bytes = std::string;

// Most significant byte first, the order MP4 uses for its integers: 0x10000 becomes the bytes 00
// 01 00 00.
Bytes U32(uint32_t value) {
  return Bytes{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
               static_cast<char>(value)};
}
Bytes U16(uint16_t value) { return Bytes{static_cast<char>(value >> 8), static_cast<char>(value)}; }
Bytes Zeros(size_t count) { return Bytes(count, '\0'); }

// The size counts the 8 bytes of size and type as well as the payload, so an empty payload gives
// 8. `type` must be exactly four characters, trailing space included ("raw ", "url "), as nothing
// pads it.
Bytes Box(const char* type, const Bytes& payload) { return U32(static_cast<uint32_t>(8 + payload.size())) + type + payload; }
// A full box: version 0 and `flags`.
Bytes FullBox(const char* type, uint32_t flags, const Bytes& payload) { return Box(type, U32(flags) + payload); }

// The identity matrix of mvhd and tkhd.
Bytes Matrix() {
  // The first two columns are 16.16 fixed point and the last is 2.30, so 0x10000 and 0x40000000
  // both mean 1.0.
  return U32(0x10000) + U32(0) + U32(0) + U32(0) + U32(0x10000) + U32(0) + U32(0) + U32(0) + U32(0x40000000);
}

std::string Write(const std::string& name, const Bytes& bytes) {
  // An earlier file of the same name is replaced. The temporary stream closes at the end of its
  // statement, so the bytes are flushed before the path is returned.
  const std::string path = CacheDir() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

}  // namespace

// `samples` only ever lands in fixed-width fields, so the file has the same length whatever count
// it claims.
std::string ForgedMp4(const std::string& name, uint32_t samples) {
  constexpr uint16_t kSide = 2;
  constexpr uint32_t kSampleBytes = kSide * kSide * 3;
  const Bytes mvhd = FullBox("mvhd", 0, U32(0) + U32(0) + U32(1000) + U32(samples) + U32(0x10000) + U16(0x100) +
                                           Zeros(10) + Matrix() + Zeros(24) + U32(2));
  const Bytes tkhd = FullBox("tkhd", 3, U32(0) + U32(0) + U32(1) + U32(0) + U32(samples) + Zeros(8) + Zeros(8) +
                                           Matrix() + U32(kSide << 16) + U32(kSide << 16));
  const Bytes mdhd = FullBox("mdhd", 0, U32(0) + U32(0) + U32(25) + U32(samples) + U16(0x55c4) + U16(0));
  // The explicit length keeps the terminating zero of the handler name, which a plain C string
  // conversion would drop.
  const Bytes hdlr = FullBox("hdlr", 0, U32(0) + "vide" + Zeros(12) + Bytes("v\0", 2));
  // Flag 1 of the "url " entry says the media data is in this same file, so it carries no
  // location.
  const Bytes dinf = Box("dinf", FullBox("dref", 0, U32(1) + FullBox("url ", 1, "")));
  // A visual sample entry of uncompressed 24-bit RGB.
  const Bytes entry = Zeros(6) + U16(1) + Zeros(16) + U16(kSide) + U16(kSide) + U32(0x480000) + U32(0x480000) +
                      U32(0) + U16(1) + Zeros(32) + U16(24) + U16(0xFFFF);
  // One run in stts, one chunk in stsc and a common size in stsz stand for all samples, with no
  // entry per sample. With 80 million samples the table describes 960,000,000 bytes of media.
  const Bytes stbl = Box("stbl", FullBox("stsd", 0, U32(1) + Box("raw ", entry)) +
                                     FullBox("stts", 0, U32(1) + U32(samples) + U32(1)) +
                                     FullBox("stsc", 0, U32(1) + U32(1) + U32(samples) + U32(1)) +
                                     FullBox("stsz", 0, U32(kSampleBytes) + U32(samples)) +
                                     FullBox("stco", 0, U32(1) + U32(0)));
  const Bytes minf = Box("minf", FullBox("vmhd", 1, Zeros(8)) + dinf + stbl);
  const Bytes moov = Box("moov", mvhd + Box("trak", tkhd + Box("mdia", mdhd + hdlr + minf)));
  const Bytes ftyp = Box("ftyp", Bytes("isom") + U32(512) + "isom");
  // The media data is 12 zero bytes, enough for a single 2x2 RGB sample.
  return Write(name, ftyp + moov + Box("mdat", Zeros(kSampleBytes)));
}

std::string ForgedY4m(const std::string& name, int width, int height, int frames, size_t bytesPerFrame) {
  Bytes bytes = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F25:1 Ip A1:1 C420jpeg\n";
  // Each frame is filled with one value, so neighbouring frames can be told apart: 16, 24, 32 and
  // so on. A `bytesPerFrame` below the picture size leaves the frame short: 64x48 needs 4608
  // bytes.
  for (int i = 0; i < frames; ++i) bytes += "FRAME\n" + Bytes(bytesPerFrame, static_cast<char>(16 + 8 * i));
  return Write(name, bytes);
}

// STREAMINFO follows "fLaC" and its block header; its bytes 13 to 17 end with the 36 bits of the
// total sample count.
std::string LyingFlac() {
  const std::string made = MediaFromArguments("tone_2s.flac", StereoTone48k(2) + "-c:a flac");
  std::ifstream in(made, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Four bytes of "fLaC" and four of the block header come before the STREAMINFO body, which is 34
  // bytes long.
  constexpr size_t kStreamInfo = 8;
  if (bytes.size() < kStreamInfo + 34 || bytes.compare(0, 4, "fLaC") != 0) return {};
  // The high half of byte 13 belongs to the preceding field and must survive, so only its low four
  // bits are set. With the four whole bytes after it that makes 4 + 32 = 36 one bits.
  bytes[kStreamInfo + 13] = static_cast<char>(bytes[kStreamInfo + 13] | 0x0F);
  for (size_t i = kStreamInfo + 14; i < kStreamInfo + 18; ++i) bytes[i] = '\xFF';
  return Write("lying.flac", bytes);
}

}  // namespace vorel::testing
