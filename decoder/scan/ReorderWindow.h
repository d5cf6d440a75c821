// ReorderWindow: whether the presentation timestamps of a video stream's packets, read in decoding
// order, can be a reordering of its pictures (B-frames), or go back further than reordering
// explains (timestamps that start again: recordings joined).
//
// A decoder that reorders `depth` pictures (the stream's reorder depth, FFmpeg's has_b_frames)
// never shows a picture after more than `depth` of the pictures decoded before it: that is what
// the depth bounds. How far back in time a reordered picture lies is not bounded by it (a run of
// B-frames after their reference goes back as many frames as the run is long at depth 1), so the
// window counts pictures, not seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ReorderWindow {
 public:
  // Depths above this are taken as it (a stream that states none may claim the largest buffer).
  static constexpr int kMaxDepth = 16;

  // `depth` below 1 is taken as 1, so that a stream whose depth is not stated may still reorder.
  explicit ReorderWindow(int depth);

  // Notes the picture of the next packet, shown at `pts`: false when more than the depth of the
  // pictures noted before it are shown after it (not a reordering; it is noted all the same).
  bool Note(int64_t pts);
  // Forgets the pictures noted so far (a new run of timestamps starts).
  void Clear() { m_latest.clear(); }

 private:
  size_t m_depth;
  std::vector<int64_t> m_latest;  // the largest depth + 1 timestamps noted, ascending
};
