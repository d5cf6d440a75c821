// ReorderWindow over presentation timestamps in decoding order: B-frames of every kind are a
// reordering, timestamps that start again are not, however near or far back they go.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder/scan/ReorderWindow.h"

namespace {

TEST(ReorderWindow, TellsReorderingFromTimestampsThatStartAgain) {
  struct Case {
    const char* what;
    int depth;
    std::vector<int64_t> pts;  // in frames, in decoding order
    int restart;               // the first picture not explained by reordering; -1 for none
  };
  const Case cases[] = {
      {"B-pyramid of three (x264 -bf 3), depth 2", 2, {0, 4, 2, 1, 3, 8, 6, 5, 7, 9}, -1},
      // A run of B-frames goes back as many frames as it is long, at depth 1: no time bound holds.
      {"a run of seven B-frames after their reference, depth 1", 1, {0, 8, 1, 2, 3, 4, 5, 6, 7, 16, 9}, -1},
      {"a stream that states no depth is taken as depth 1", 0, {0, 2, 1, 4, 3}, -1},
      {"no reordering, timestamps restart at 0", 0, {0, 1, 2, 3, 4, 0, 1, 2}, 5},
      {"B-frames, a recording of one second joined to itself", 2, {0, 4, 2, 1, 3, 24, 22, 23, 0, 4, 2, 1}, 8},
      // Four pictures suffice: three pictures before it are shown after the 0.
      {"B-frames, recordings of four pictures joined", 2, {0, 3, 1, 2, 0, 3, 1, 2}, 4},
      {"a step back within reordering: a picture at the latest one's time", 2, {0, 4, 2, 1, 3, 3, 7, 5}, -1},
      {"a step back by less than the depth allows", 2, {0, 1, 2, 3, 4, 3, 5}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReorderWindow window(c.depth);
    int restart = -1;
    for (size_t i = 0; i < c.pts.size(); ++i) {
      if (!window.Note(c.pts[i]) && restart < 0) restart = static_cast<int>(i);
    }
    EXPECT_EQ(restart, c.restart);
  }
}

// After a restart the window starts anew on the caller's Clear: the second recording's own
// B-frames are a reordering again.
TEST(ReorderWindow, ClearStartsANewRun) {
  ReorderWindow window(2);
  for (const int64_t pts : {0, 4, 2, 1, 3}) EXPECT_TRUE(window.Note(pts));
  EXPECT_FALSE(window.Note(0));
  window.Clear();
  for (const int64_t pts : {0, 4, 2, 1, 3}) EXPECT_TRUE(window.Note(pts)) << pts;
}

}  // namespace
