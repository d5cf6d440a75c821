#include "decoder/scan/NonReferencePackets.h"

#include <cstddef>
#include <cstdint>

#include "decoder/scan/PrefixedUnits.h"

namespace {

// What a unit is to the verdict: the start of a non-reference picture; a unit that changes
// nothing; a unit that belongs to the picture started before it (and is not understood without
// one); anything else.
enum class Unit { kNonReference, kNeutral, kPartOfPicture, kOther };

// H.264 NAL unit types (Rec. ITU-T H.264, table 7-1): slices 1 to 4 (not IDR) carry nal_ref_idc.
constexpr int kH264SliceNonIdr = 1;
constexpr int kH264SliceDataPartitionC = 4;
constexpr int kH264AccessUnitDelimiter = 9;
constexpr int kH264FillerData = 12;

Unit ClassifyH264(const uint8_t* unit, size_t size) {
  if (size < 1 || (unit[0] & 0x80) != 0) return Unit::kOther;  // forbidden_zero_bit: damaged
  const int type = unit[0] & 0x1f;
  const int referenceIdc = (unit[0] >> 5) & 3;
  if (type >= kH264SliceNonIdr && type <= kH264SliceDataPartitionC) {
    return referenceIdc == 0 ? Unit::kNonReference : Unit::kOther;
  }
  if (type == kH264AccessUnitDelimiter || type == kH264FillerData) return Unit::kNeutral;
  return Unit::kOther;
}

// HEVC NAL unit types (Rec. ITU-T H.265, table 7-1): the even types up to RASL_N are sub-layer
// non-reference pictures; the reserved ones are left alone.
constexpr int kHevcRaslN = 8;
constexpr int kHevcAccessUnitDelimiter = 35;
constexpr int kHevcFillerData = 38;

Unit ClassifyHevc(const uint8_t* unit, size_t size) {
  if (size < 2 || (unit[0] & 0x80) != 0) return Unit::kOther;
  const int type = (unit[0] >> 1) & 0x3f;
  const int layer = ((unit[0] & 1) << 5) | (unit[1] >> 3);
  const int temporalIdPlus1 = unit[1] & 7;
  if (layer != 0 || temporalIdPlus1 != 1) return Unit::kOther;
  if (type <= kHevcRaslN) return type % 2 == 0 ? Unit::kNonReference : Unit::kOther;
  if (type == kHevcAccessUnitDelimiter || type == kHevcFillerData) return Unit::kNeutral;
  return Unit::kOther;
}

// MPEG-1 and MPEG-2 video start codes (ISO/IEC 13818-2, table 6-1): a B picture (picture coding
// type 3) is never a reference. Its slices and its own picture coding and display extensions may
// follow it; a quantiser matrix extension would stay in force for later pictures.
constexpr uint8_t kMpegPicture = 0x00;
constexpr uint8_t kMpegLastSlice = 0xaf;
constexpr uint8_t kMpegExtension = 0xb5;
constexpr int kMpegBPicture = 3;
constexpr int kMpegPictureDisplayExtension = 7;
constexpr int kMpegPictureCodingExtension = 8;

Unit ClassifyMpegVideo(const uint8_t* unit, size_t size) {
  if (size < 1) return Unit::kOther;
  const uint8_t code = unit[0];
  if (code == kMpegPicture) {
    if (size < 3) return Unit::kOther;
    return ((unit[2] >> 3) & 7) == kMpegBPicture ? Unit::kNonReference : Unit::kOther;
  }
  if (code <= kMpegLastSlice) return Unit::kPartOfPicture;
  if (code == kMpegExtension && size >= 2) {
    const int extension = unit[1] >> 4;
    if (extension == kMpegPictureDisplayExtension || extension == kMpegPictureCodingExtension) {
      return Unit::kPartOfPicture;
    }
  }
  return Unit::kOther;
}

}  // namespace

void NonReferencePackets::Configure(const AVCodecParameters* parameters) {
  m_codec = Codec::kNone;
  m_layout = kStartCodes;
  if (parameters == nullptr) return;
  const uint8_t* extra = parameters->extradata;
  const bool configurationRecord = extra != nullptr && parameters->extradata_size > 0 && extra[0] == 1;
  int length = kStartCodes;
  if (parameters->codec_id == AV_CODEC_ID_H264) {
    if (configurationRecord) {
      if (parameters->extradata_size < 7) return;
      length = (extra[4] & 3) + 1;
    }
    m_codec = Codec::kH264;
  } else if (parameters->codec_id == AV_CODEC_ID_HEVC) {
    // Without hvcC the temporal layers are unknown: a sub-layer non-reference picture may then be
    // a reference of a higher layer.
    if (!configurationRecord || parameters->extradata_size < 23) return;
    if (((extra[21] >> 3) & 7) != 1) return;  // numTemporalLayers
    length = (extra[21] & 3) + 1;
    m_codec = Codec::kHevc;
  } else if (parameters->codec_id == AV_CODEC_ID_MPEG1VIDEO || parameters->codec_id == AV_CODEC_ID_MPEG2VIDEO) {
    m_codec = Codec::kMpegVideo;  // always start codes
  } else {
    return;
  }
  if (length == 3) m_codec = Codec::kNone;  // not a valid prefix: nothing qualifies
  m_layout = length;
}

// A packet that brings new extradata changes how the decoder reads what follows: never left out.
bool NonReferencePackets::Holds(const AVPacket& packet) const {
  if (m_codec == Codec::kNone || packet.data == nullptr || packet.size <= 0) return false;
  if (av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, nullptr) != nullptr) return false;
  const auto classify = m_codec == Codec::kH264 ? ClassifyH264
                        : m_codec == Codec::kHevc ? ClassifyHevc
                                                  : ClassifyMpegVideo;
  const uint8_t* data = packet.data;
  const size_t size = static_cast<size_t>(packet.size);
  bool slice = false;
  // Folds one unit into the verdict; false once the packet cannot qualify.
  const auto take = [&](const uint8_t* unit, size_t length) {
    const Unit kind = classify(unit, length);
    if (kind == Unit::kPartOfPicture) return slice;
    if (kind == Unit::kNonReference) slice = true;
    return kind != Unit::kOther;
  };
  if (m_layout != kStartCodes) return ForEachPrefixedUnit(data, size, static_cast<size_t>(m_layout), take) && slice;
  // Start codes (00 00 01, also after more zeros): a unit runs from after one to the next;
  // emulation prevention keeps start codes out of the units themselves. Anything but zeros before
  // the first start code is not understood.
  size_t unit = 0;  // where the current unit starts, 0 before the first start code
  for (size_t at = 0; at + 2 < size; ++at) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) {
      if (unit == 0 && data[at] != 0) return false;
      continue;
    }
    if (unit != 0 && !take(data + unit, at - unit)) return false;
    unit = at + 3;
    at += 2;
  }
  if (unit == 0 || unit >= size) return false;  // no start code, or one without a unit
  return take(data + unit, size - unit) && slice;
}
