// A range of frame numbers as the tool's --range option gives it: A:B[:STEP].
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Frames first, first + step, ... below end (end excluded); no end: up to the last frame. A
// negative first or end counts from the end of the stream, as a Python index does (-1 is the last
// frame); In() resolves them against a stream's frame count.
struct FrameRange {
  int32_t first = 0;
  std::optional<int32_t> end;
  int32_t step = 1;
  // "A" alone: the one frame A, which the stream must hold.
  bool single = false;

  // The range in a stream of `frameCount` frames, every number 0 or above: negative ones counted
  // from the end, then clamped to the stream as a Python slice is (a single frame is not clamped).
  FrameRange In(int32_t frameCount) const;
  // The number of frames the range holds in a stream of `frameCount` frames.
  int32_t CountIn(int32_t frameCount) const;
};

// Parses "A", "A:B", "A:B:STEP", "A:", ":B" and "::STEP" forms (A defaults to 0, B to the end,
// STEP to 1; "A" alone is the single frame A; A and B may be negative, counting from the end).
// Returns nullopt with a message in `*error` for anything else: B not above A when both have the
// same sign, STEP below 1, text that is not a number.
std::optional<FrameRange> ParseFrameRange(const std::string& text, std::string* error);
