// The stream facts of GetStreamFacts: what the open file states about its streams, in the layout
// the service writes at byte 0 of the shared memory and every client reads. A fact the file does
// not state is absent: its bit in the flags is clear and its bytes are zero.
// Installed with the client: the standard library and the protocol's byte order alone, everything
// in namespace vorelav.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/AvPublic.h"

namespace vorelav {

// Bits of the flags field: which facts the layout holds.
enum AvFact : std::uint32_t {
  kFactVideoCodec = 1u << 0, kFactAudioCodec = 1u << 1, kFactFrameRate = 1u << 2,
  kFactVideoDuration = 1u << 3, kFactAudioDuration = 1u << 4, kFactAudioTimeBase = 1u << 5,
  kFactRotation = 1u << 6,  // the stream has a display matrix
  kFactMirrored = 1u << 7,  // ... and it mirrors the picture (set only beside kFactRotation)
  kFactColourMatrix = 1u << 8, kFactColourRange = 1u << 9, kFactColourPrimaries = 1u << 10,
  kFactColourTransfer = 1u << 11, kFactKeyFrames = 1u << 12, kFactStartTime = 1u << 13,
};

// Byte offsets of the layout's fields; every number is little-endian.
enum AvFactOffset : std::uint32_t {
  kFactsSizeOffset = 0,               // uint32: kStreamFactsBytes
  kFactsFlagsOffset = 4,              // uint32: AvFact bits
  kFactsVideoCodecOffset = 8,         // char[32]: the codec's name ("h264", "vp9"), NUL-padded
  kFactsAudioCodecOffset = 40,        // char[32]
  kFactsFrameRateOffset = 72,         // int32 numerator, int32 denominator
  kFactsVideoDurationOffset = 80,     // float64: seconds
  kFactsAudioDurationOffset = 88,     // float64: seconds
  kFactsAudioTimeBaseOffset = 96,     // int32 numerator, int32 denominator
  kFactsRotationOffset = 104,         // int32: degrees counterclockwise, -180 to 180
  kFactsColourMatrixOffset = 108,     // int32: the code point of ITU-T H.273 (1 BT.709, 6 BT.601 ...)
  kFactsColourRangeOffset = 112,      // int32: 1 limited, 2 full
  kFactsColourPrimariesOffset = 116,  // int32: H.273 code point
  kFactsColourTransferOffset = 120,   // int32: H.273 code point
  kFactsKeyFramesOffset = 124,        // int32
  kFactsStartTimeOffset = 128,        // int64: microseconds, the first frame's time
  kFactsColourMatrixNameOffset = 136,     // char[16]: "bt709", "smpte170m", "bt2020nc" ...
  kFactsColourRangeNameOffset = 152,      // char[16]: "tv" (limited), "pc" (full)
  kFactsColourPrimariesNameOffset = 168,  // char[16]
  kFactsColourTransferNameOffset = 184,   // char[16]
};
constexpr std::uint32_t kFactsCodecNameBytes = 32;
constexpr std::uint32_t kFactsColourNameBytes = 16;
// The whole layout; the bytes after the last field are zero.
constexpr std::uint32_t kStreamFactsBytes = 256;

struct AvRational32 {
  std::int32_t num = 0;
  std::int32_t den = 0;
};

// The facts as numbers; a field is meaningful only when its bit is in `present`.
struct AvStreamFacts {
  std::uint32_t present = 0;
  std::string videoCodec;
  std::string audioCodec;
  // The rate frames are numbered at: by time the stream's rate, by picture the pictures' average.
  AvRational32 frameRate;
  double videoDuration = 0.0;  // the video stream's duration as the container states it
  double audioDuration = 0.0;  // the audio stream's, likewise
  AvRational32 audioTimeBase;  // GetAudioDuration counts in it
  std::int32_t rotation = 0;
  std::int32_t colourMatrix = 0;
  std::int32_t colourRange = 0;
  std::int32_t colourPrimaries = 0;
  std::int32_t colourTransfer = 0;
  std::string colourMatrixName;
  std::string colourRangeName;
  std::string colourPrimariesName;
  std::string colourTransferName;
  std::int32_t keyFrames = 0;
  std::int64_t startTime = 0;  // microseconds

  bool Has(std::uint32_t fact) const { return (present & fact) != 0; }
};

namespace streamfacts {

// The layout's text and 32-bit fields: the fact's bit, where it lies, and the member it fills.
struct TextField {
  std::uint32_t fact;
  std::uint32_t offset;
  std::uint32_t bytes;
  std::string AvStreamFacts::*member;
};
inline constexpr TextField kTextFields[] = {
    {kFactVideoCodec, kFactsVideoCodecOffset, kFactsCodecNameBytes, &AvStreamFacts::videoCodec},
    {kFactAudioCodec, kFactsAudioCodecOffset, kFactsCodecNameBytes, &AvStreamFacts::audioCodec},
    {kFactColourMatrix, kFactsColourMatrixNameOffset, kFactsColourNameBytes, &AvStreamFacts::colourMatrixName},
    {kFactColourRange, kFactsColourRangeNameOffset, kFactsColourNameBytes, &AvStreamFacts::colourRangeName},
    {kFactColourPrimaries, kFactsColourPrimariesNameOffset, kFactsColourNameBytes, &AvStreamFacts::colourPrimariesName},
    {kFactColourTransfer, kFactsColourTransferNameOffset, kFactsColourNameBytes, &AvStreamFacts::colourTransferName},
};
struct Int32Field {
  std::uint32_t fact;
  std::uint32_t offset;
  std::int32_t AvStreamFacts::*member;
};
inline constexpr Int32Field kInt32Fields[] = {
    {kFactRotation, kFactsRotationOffset, &AvStreamFacts::rotation},
    {kFactColourMatrix, kFactsColourMatrixOffset, &AvStreamFacts::colourMatrix},
    {kFactColourRange, kFactsColourRangeOffset, &AvStreamFacts::colourRange},
    {kFactColourPrimaries, kFactsColourPrimariesOffset, &AvStreamFacts::colourPrimaries},
    {kFactColourTransfer, kFactsColourTransferOffset, &AvStreamFacts::colourTransfer},
    {kFactKeyFrames, kFactsKeyFramesOffset, &AvStreamFacts::keyFrames},
};

inline void WriteText(const std::string& text, std::uint32_t bytes, std::uint8_t* p) {
  std::memset(p, 0, bytes);
  std::memcpy(p, text.data(), std::min<std::size_t>(text.size(), bytes - 1));
}

inline std::string ReadText(const std::uint8_t* p, std::uint32_t bytes) {
  const void* end = std::memchr(p, 0, bytes);
  const std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - p) : bytes;
  return std::string(reinterpret_cast<const char*>(p), length);
}

inline void WriteRational(AvRational32 value, std::uint8_t* p) {
  WriteLe32(static_cast<std::uint32_t>(value.num), p);
  WriteLe32(static_cast<std::uint32_t>(value.den), p + 4);
}

inline AvRational32 ReadRational(const std::uint8_t* p) {
  return {static_cast<std::int32_t>(ReadLe32(p)), static_cast<std::int32_t>(ReadLe32(p + 4))};
}

}  // namespace streamfacts

// Writes `facts` into `layout` (kStreamFactsBytes bytes), absent facts as zero bytes.
inline void WriteStreamFacts(const AvStreamFacts& facts, std::uint8_t* layout) {
  using namespace streamfacts;
  std::memset(layout, 0, kStreamFactsBytes);
  WriteLe32(kStreamFactsBytes, layout + kFactsSizeOffset);
  WriteLe32(facts.present, layout + kFactsFlagsOffset);
  for (const TextField& field : kTextFields) {
    if (facts.Has(field.fact)) WriteText(facts.*field.member, field.bytes, layout + field.offset);
  }
  for (const Int32Field& field : kInt32Fields) {
    if (facts.Has(field.fact)) WriteLe32(static_cast<std::uint32_t>(facts.*field.member), layout + field.offset);
  }
  if (facts.Has(kFactFrameRate)) WriteRational(facts.frameRate, layout + kFactsFrameRateOffset);
  if (facts.Has(kFactAudioTimeBase)) WriteRational(facts.audioTimeBase, layout + kFactsAudioTimeBaseOffset);
  if (facts.Has(kFactVideoDuration)) {
    WriteLe64(std::bit_cast<std::int64_t>(facts.videoDuration), layout + kFactsVideoDurationOffset);
  }
  if (facts.Has(kFactAudioDuration)) {
    WriteLe64(std::bit_cast<std::int64_t>(facts.audioDuration), layout + kFactsAudioDurationOffset);
  }
  if (facts.Has(kFactStartTime)) WriteLe64(facts.startTime, layout + kFactsStartTimeOffset);
}

// Reads the facts from `layout` of `bytes` bytes: false (and `facts` untouched) for null, or when
// the layout is shorter than kStreamFactsBytes or its size field says another size.
[[nodiscard]] inline bool ReadStreamFacts(const std::uint8_t* layout, std::uint64_t bytes, AvStreamFacts* facts) {
  using namespace streamfacts;
  if (layout == nullptr || facts == nullptr) return false;
  if (bytes < kStreamFactsBytes || ReadLe32(layout + kFactsSizeOffset) != kStreamFactsBytes) return false;
  AvStreamFacts parsed;
  parsed.present = ReadLe32(layout + kFactsFlagsOffset);
  for (const TextField& field : kTextFields) parsed.*field.member = ReadText(layout + field.offset, field.bytes);
  for (const Int32Field& field : kInt32Fields) {
    parsed.*field.member = static_cast<std::int32_t>(ReadLe32(layout + field.offset));
  }
  parsed.frameRate = ReadRational(layout + kFactsFrameRateOffset);
  parsed.audioTimeBase = ReadRational(layout + kFactsAudioTimeBaseOffset);
  parsed.videoDuration = std::bit_cast<double>(ReadLe64(layout + kFactsVideoDurationOffset));
  parsed.audioDuration = std::bit_cast<double>(ReadLe64(layout + kFactsAudioDurationOffset));
  parsed.startTime = ReadLe64(layout + kFactsStartTimeOffset);
  *facts = std::move(parsed);
  return true;
}

}  // namespace vorelav
