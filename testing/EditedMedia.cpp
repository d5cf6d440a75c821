#include "testing/EditedMedia.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "protocol/AvProtocol.h"
#include "testing/FileCache.h"

namespace vorel::testing {

std::string AviWithEveryFrameIndexedAsKey(Media media) {
  const std::string source = MediaPath(media);
  const std::string name = std::string(MediaName(media)) + "_every_frame_key.avi";
  // The key names the source by its place in the cache (its recipe's folder and name), not by its
  // full path, so that the Windows tests find the file the Linux tests made.
  const std::filesystem::path path(source);
  const std::string place = path.parent_path().filename().string() + "/" + path.filename().string();
  return CachedFile("avi index: every video chunk a key frame\n" + place, name, [&](const std::string& partial) {
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("idx1");
    if (at == std::string::npos || at + 8 > bytes.size()) return "no idx1 in " + source;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t end = std::min(bytes.size(), at + 8 + ReadLe32(data + at + 4));
    // Entries of 16 bytes: chunk id ("00dc", "00db" for video), flags (0x10 a key frame), offset, size.
    for (size_t entry = at + 8; entry + 16 <= end; entry += 16) {
      const char kind = bytes[entry + 3];
      if (bytes[entry + 2] == 'd' && (kind == 'c' || kind == 'b')) bytes[entry + 4] |= 0x10;
    }
    std::ofstream out(partial, std::ios::binary);
    out << bytes;
    return out ? std::string() : "cannot write " + partial;
  });
}

}  // namespace vorel::testing
