// Test media whose display matrix turns or mirrors their pictures: every turn the tool's
// autorotate knows, over sources of 8, 10 and 12 bits and one with alpha.
#pragma once

#include <string>
#include <vector>

namespace vorel::testing {

struct TurnedMedia {
  std::string name;  // "h264_10bit cw90"
  std::string path;
  bool alpha = false;
  bool quarter = false;  // width and height swap when upright
};

// Coded pictures are kTurnedWidth x kTurnedHeight, 3 of them.
constexpr int kTurnedWidth = 90;
constexpr int kTurnedHeight = 52;

// Sources x turns; `sources` 0 for all of them, else the first `sources` (8-bit H.264 first).
std::vector<TurnedMedia> TurnedMediaTable(size_t sources = 0);

}  // namespace vorel::testing
