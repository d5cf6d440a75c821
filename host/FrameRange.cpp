#include "host/FrameRange.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

// A decimal number in [-INT32_MAX, INT32_MAX] that fills the whole text.
bool ParseNumber(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [next, error] = std::from_chars(begin, end, *value);
  return error == std::errc() && next == end && *value != INT32_MIN;
}

// A frame number counted from the end when negative, clamped to [0, count] as a slice's bound is.
int32_t SliceBound(int32_t number, int32_t count) {
  const int64_t resolved = number < 0 ? int64_t{count} + number : number;
  return static_cast<int32_t>(std::clamp<int64_t>(resolved, 0, count));
}

}  // namespace

FrameRange FrameRange::In(int32_t frameCount) const {
  FrameRange resolved = *this;
  if (single) {
    // A frame outside the stream stays outside: its end is where it would end, and it holds none.
    resolved.first = first < 0 ? static_cast<int32_t>(std::max<int64_t>(int64_t{frameCount} + first, -1)) : first;
    resolved.end = resolved.first < 0 ? resolved.first : resolved.first + 1;
    if (resolved.first < 0) resolved.first = 0;
    return resolved;
  }
  resolved.first = SliceBound(first, frameCount);
  if (end) resolved.end = SliceBound(*end, frameCount);
  return resolved;
}

int32_t FrameRange::CountIn(int32_t frameCount) const {
  const FrameRange resolved = In(frameCount);
  const int32_t stop = std::min(resolved.end.value_or(frameCount), frameCount);
  if (stop <= resolved.first) return 0;
  return static_cast<int32_t>((static_cast<int64_t>(stop) - resolved.first + step - 1) / step);
}

std::optional<FrameRange> ParseFrameRange(const std::string& text, std::string* error) {
  std::vector<std::string> parts{""};
  for (char c : text) {
    if (c == ':') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  auto fail = [&](const std::string& why) -> std::optional<FrameRange> {
    if (error) *error = "invalid range '" + text + "': " + why;
    return std::nullopt;
  };
  if (text.empty() || parts.size() > 3) return fail("expected A:B or A:B:STEP");
  FrameRange range;
  if (!parts[0].empty() && !ParseNumber(parts[0], &range.first)) {
    return fail("A must be a frame number (negative counts from the end)");
  }
  if (parts.size() == 1) {
    if (range.first == INT32_MAX) return fail("A is too large");
    range.single = true;
    range.end = range.first < 0 ? std::nullopt : std::optional<int32_t>(range.first + 1);
    return range;
  }
  if (!parts[1].empty()) {
    int32_t end = 0;
    if (!ParseNumber(parts[1], &end)) return fail("B must be a frame number (negative counts from the end)");
    // Numbers of different signs are compared once the stream's count is known.
    if ((end < 0) == (range.first < 0) && end <= range.first) return fail("B must be above A (B is not included)");
    range.end = end;
  }
  if (parts.size() == 3 && !parts[2].empty()) {
    if (!ParseNumber(parts[2], &range.step) || range.step < 1) return fail("STEP must be 1 or above");
  }
  return range;
}
