#include "host/FrameRange.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

// A decimal number in [0, INT32_MAX] that fills the whole text.
bool ParseCount(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [next, error] = std::from_chars(begin, end, *value);
  return error == std::errc() && next == end && *value >= 0;
}

}  // namespace

int32_t FrameRange::CountIn(int32_t frameCount) const {
  const int32_t stop = std::min(end.value_or(frameCount), frameCount);
  if (stop <= first) return 0;
  return static_cast<int32_t>((static_cast<int64_t>(stop) - first + step - 1) / step);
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
  if (!parts[0].empty() && !ParseCount(parts[0], &range.first)) return fail("A must be a frame number 0 or above");
  if (parts.size() == 1) {
    if (range.first == INT32_MAX) return fail("A is too large");
    range.end = range.first + 1;
    return range;
  }
  if (!parts[1].empty()) {
    int32_t end = 0;
    if (!ParseCount(parts[1], &end)) return fail("B must be a frame number 0 or above");
    if (end <= range.first) return fail("B must be above A (B is not included)");
    range.end = end;
  }
  if (parts.size() == 3 && !parts[2].empty()) {
    if (!ParseCount(parts[2], &range.step) || range.step < 1) return fail("STEP must be 1 or above");
  }
  return range;
}
