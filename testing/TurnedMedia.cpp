/*
 * Builds the media table in two nested loops: each source is encoded once, then its file is passed
 * to WithDisplayMatrix with every turn's matrix, so the turns of a source share one encoding. Rows
 * come grouped by source, seven turns apiece, 28 in all.
 */
#include "testing/TurnedMedia.h"

#include <array>
#include <cstdint>

#include "testing/AudioMedia.h"
#include "testing/EditedMedia.h"

namespace vorel::testing {

std::vector<TurnedMedia> TurnedMediaTable(size_t sources) {
  struct Source {
    const char* name;
    const char* file;
    const char* arguments;
    bool alpha;
  };
  // The trailing space matters: each source's encoder arguments are appended directly.
  const std::string input = "-f lavfi -i testsrc2=size=" + std::to_string(kTurnedWidth) + "x" +
                            std::to_string(kTurnedHeight) + ":rate=25 -frames:v 3 ";
  const Source all[] = {
      {"h264", "turned_src_h264.mp4", "-c:v libx264 -preset veryfast -pix_fmt yuv420p", false},
      {"h264_10bit", "turned_src_h264_10.mp4", "-c:v libx264 -preset veryfast -pix_fmt yuv420p10le", false},
      {"ffv1_12bit", "turned_src_ffv1_12.mov", "-c:v ffv1 -pix_fmt yuv420p12le", false},
      {"prores4444_alpha", "turned_src_prores4444.mov", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le", true},
  };
  // 1.0 in the display matrix's 16.16 fixed point.
  constexpr int32_t one = 0x10000;
  struct Turn {
    const char* name;
    std::array<int32_t, 4> matrix;
    // True exactly where the matrix has a zero diagonal, which exchanges the axes: 90x52 is shown
    // as 52x90.
    bool quarter;
  };
  const Turn turns[] = {
      {"cw90", {0, one, -one, 0}, true},       {"180", {-one, 0, 0, -one}, false},
      {"cw270", {0, -one, one, 0}, true},      {"hflip", {-one, 0, 0, one}, false},
      {"vflip", {one, 0, 0, -one}, false},     {"transpose", {0, one, one, 0}, true},
      {"antitranspose", {0, -one, -one, 0}, true},
  };
  std::vector<TurnedMedia> table;
  size_t used = 0;
  for (const Source& source : all) {
    // Stops before the next source is encoded: 2 gives 14 rows, and a count above four gives them
    // all.
    if (sources != 0 && used++ == sources) break;
    const std::string made = MediaFromArguments(source.file, input + source.arguments);
    // Keeps the dot, so the names end as in turned_h264_cw90.mp4; a source file name without one
    // would throw here.
    const std::string extension = std::string(source.file).substr(std::string(source.file).rfind('.'));
    for (const Turn& turn : turns) {
      TurnedMedia media;
      media.name = std::string(source.name) + " " + turn.name;
      media.path = WithDisplayMatrix(made, std::string("turned_") + source.name + "_" + turn.name + extension, turn.matrix);
      media.alpha = source.alpha;
      media.quarter = turn.quarter;
      table.push_back(media);
    }
  }
  return table;
}

}  // namespace vorel::testing
