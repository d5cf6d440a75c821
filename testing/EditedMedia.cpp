#include "testing/EditedMedia.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "protocol/AvProtocol.h"
#include "testing/FileCache.h"
#include "testing/RunCommand.h"

namespace vorel::testing {

namespace {

// A made file's place in the cache (its recipe's folder and its name), not its full path: the
// cache keys of files edited from it then hold on Windows too, so that the Windows tests find the
// files the Linux tests made.
std::string CachePlace(const std::string& source) {
  const std::filesystem::path path(source);
  return path.parent_path().filename().string() + "/" + path.filename().string();
}

std::string WholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return out ? std::string() : "cannot write " + path;
}

void WriteNoise(std::string* bytes, size_t at, size_t count) {
  std::mt19937 random(20261219);
  for (size_t i = at; i < std::min(bytes->size(), at + count); ++i) (*bytes)[i] = static_cast<char>(random());
}

// The mdat box's payload holds the samples back to back, each NAL unit behind a 4-byte length:
// the 40th non-IDR slice found from there becomes a NAL unit of type 0, which decoders ignore.
std::string BreakOneSlice(std::string* bytes) {
  const size_t mdat = bytes->find("mdat");
  if (mdat == std::string::npos) return "no mdat";
  const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
  int slices = 0;
  for (size_t at = mdat + 4; at + 5 <= bytes->size();) {
    const size_t length = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) | (size_t{data[at + 2]} << 8) | data[at + 3];
    if (length == 0 || at + 4 + length > bytes->size()) break;
    if ((data[at + 4] & 0x1f) == 1 && ++slices == 40) {
      (*bytes)[at + 4] = static_cast<char>(data[at + 4] & 0xe0);
      return "";
    }
    at += 4 + length;
  }
  return "fewer than 40 inter slices";
}

}  // namespace

const char* DamageName(Damage damage) {
  switch (damage) {
    case Damage::kNoiseNearEnd: return "noise_near_end";
    case Damage::kNoiseInMiddle: return "noise_in_middle";
    case Damage::kCutShort: return "cut_short";
    case Damage::kRefusedPacket: return "refused_packet";
  }
  return "";
}

std::string DamagedCopy(Media media, Damage damage) {
  const std::string source = MediaPath(media);
  const std::string name = std::string(MediaName(media)) + "_" + DamageName(damage) + ".mp4";
  return CachedFile("damaged\n" + std::string(DamageName(damage)) + "\n" + CachePlace(source), name,
                    [&](const std::string& partial) {
    std::string bytes = WholeFile(source);
    if (bytes.empty()) return "cannot read " + source;
    switch (damage) {
      case Damage::kNoiseNearEnd: WriteNoise(&bytes, bytes.size() * 95 / 100, 3072); break;
      case Damage::kNoiseInMiddle: WriteNoise(&bytes, bytes.size() / 2, 3072); break;
      case Damage::kRefusedPacket:
        if (const std::string error = BreakOneSlice(&bytes); !error.empty()) return error + " in " + source;
        break;
      case Damage::kCutShort: {
        std::string output;
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + ShellQuote(source) +
                                    " -c copy -movflags +faststart -f mp4 " + ShellQuote(partial) + " 2>&1";
        if (RunCommand(command, &output) != 0) return command + "\n" + output;
        bytes = WholeFile(partial);
        bytes.resize(bytes.size() * 9 / 10);
        break;
      }
    }
    return WriteBytes(partial, bytes);
  });
}

std::string AviWithEveryFrameIndexedAsKey(Media media) {
  const std::string source = MediaPath(media);
  const std::string name = std::string(MediaName(media)) + "_every_frame_key.avi";
  return CachedFile("avi index: every video chunk a key frame\n" + CachePlace(source), name, [&](const std::string& partial) {
    std::string bytes = WholeFile(source);
    const size_t at = bytes.find("idx1");
    if (at == std::string::npos || at + 8 > bytes.size()) return "no idx1 in " + source;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t end = std::min(bytes.size(), at + 8 + ReadLe32(data + at + 4));
    // Entries of 16 bytes: chunk id ("00dc", "00db" for video), flags (0x10 a key frame), offset, size.
    for (size_t entry = at + 8; entry + 16 <= end; entry += 16) {
      const char kind = bytes[entry + 3];
      if (bytes[entry + 2] == 'd' && (kind == 'c' || kind == 'b')) bytes[entry + 4] |= 0x10;
    }
    return WriteBytes(partial, bytes);
  });
}

// The track header (tkhd, version 0) holds after its tag: version and flags, two times, the track
// id, a reserved word, the duration, 8 reserved bytes, layer, group, volume and 2 reserved bytes:
// the matrix {a, b, u, c, d, v, x, y, w} starts 44 bytes after the tag, big-endian.
std::string WithDisplayMatrix(const std::string& source, const std::string& name, const std::array<int32_t, 4>& matrix) {
  std::string key = "display matrix\n" + CachePlace(source);
  for (const int32_t value : matrix) key += " " + std::to_string(value);
  return CachedFile(key, name, [&](const std::string& partial) {
    std::string bytes = WholeFile(source);
    const size_t at = bytes.find("tkhd");
    if (at == std::string::npos || at + 44 + 36 > bytes.size() || bytes[at + 4] != 0) return "no tkhd in " + source;
    const size_t offsets[] = {0, 4, 12, 16};  // a, b, c, d
    for (int i = 0; i < 4; ++i) {
      const auto value = static_cast<uint32_t>(matrix[i]);
      for (int k = 0; k < 4; ++k) bytes[at + 44 + offsets[i] + k] = static_cast<char>(value >> (24 - 8 * k));
    }
    return WriteBytes(partial, bytes);
  });
}

}  // namespace vorel::testing
