// A range of frame numbers as the tool's --range option gives it: A:B[:STEP].
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Frames first, first + step, ... below end (end excluded); no end: up to the last frame.
struct FrameRange {
  int32_t first = 0;
  std::optional<int32_t> end;
  int32_t step = 1;

  // The number of frames the range holds in a stream of `frameCount` frames.
  int32_t CountIn(int32_t frameCount) const;
};

// Parses "A", "A:B", "A:B:STEP", "A:", ":B" and "::STEP" forms (A defaults to 0, B to the end,
// STEP to 1; "A" alone is the single frame A). Returns nullopt with a message in `*error` for
// anything else: negative numbers, B not above A, STEP below 1, text that is not a number.
std::optional<FrameRange> ParseFrameRange(const std::string& text, std::string* error);
