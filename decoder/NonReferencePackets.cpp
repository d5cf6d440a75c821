#include "decoder/NonReferencePackets.h"

#include <cstddef>
#include <cstdint>

namespace {

// NAL unit types of H.264 (Rec. ITU-T H.264, table 7-1).
constexpr int kSliceNonIdr = 1;
constexpr int kSliceDataPartitionC = 4;
constexpr int kAccessUnitDelimiter = 9;
constexpr int kFillerData = 12;

enum class Unit { kNonReference, kNeutral, kOther };

Unit Classify(uint8_t header) {
  if ((header & 0x80) != 0) return Unit::kOther;  // forbidden_zero_bit: damaged
  const int type = header & 0x1f;
  const int referenceIdc = (header >> 5) & 3;
  if (type >= kSliceNonIdr && type <= kSliceDataPartitionC) {
    return referenceIdc == 0 ? Unit::kNonReference : Unit::kOther;
  }
  if (type == kAccessUnitDelimiter || type == kFillerData) return Unit::kNeutral;
  return Unit::kOther;
}

// Folds one unit into the verdict so far; false once the packet cannot qualify.
bool Take(Unit unit, bool* slice) {
  if (unit == Unit::kOther) return false;
  if (unit == Unit::kNonReference) *slice = true;
  return true;
}

}  // namespace

void NonReferencePackets::Configure(const AVCodecParameters* parameters) {
  m_layout = kNone;
  if (parameters == nullptr || parameters->codec_id != AV_CODEC_ID_H264) return;
  const uint8_t* extra = parameters->extradata;
  if (extra != nullptr && parameters->extradata_size >= 7 && extra[0] == 1) {
    const int length = (extra[4] & 3) + 1;
    if (length != 3) m_layout = length;  // 3 is not a valid prefix: nothing qualifies
    return;
  }
  m_layout = kStartCodes;
}

// A packet that brings new extradata changes how the decoder reads what follows: never left out.
bool NonReferencePackets::Holds(const AVPacket& packet) const {
  if (m_layout == kNone || packet.data == nullptr || packet.size <= 0) return false;
  if (av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, nullptr) != nullptr) return false;
  const uint8_t* data = packet.data;
  const size_t size = static_cast<size_t>(packet.size);
  bool slice = false;
  if (m_layout != kStartCodes) {
    const size_t prefix = static_cast<size_t>(m_layout);
    size_t at = 0;
    while (at < size) {
      if (size - at < prefix) return false;
      size_t length = 0;
      for (size_t i = 0; i < prefix; ++i) length = (length << 8) | data[at + i];
      at += prefix;
      if (length == 0 || length > size - at) return false;
      if (!Take(Classify(data[at]), &slice)) return false;
      at += length;
    }
    return slice;
  }
  // Start codes (00 00 01, also after more zeros): the byte after each is a unit's header;
  // emulation prevention keeps start codes out of the units themselves. Anything but zeros before
  // the first start code is not understood.
  bool started = false;
  for (size_t at = 0; at + 2 < size; ++at) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) {
      if (!started && data[at] != 0) return false;
      continue;
    }
    if (at + 3 >= size) return false;  // a start code without a unit
    started = true;
    if (!Take(Classify(data[at + 3]), &slice)) return false;
    at += 2;
  }
  return started && slice;
}
