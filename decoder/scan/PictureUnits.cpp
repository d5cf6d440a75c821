#include "decoder/scan/PictureUnits.h"

#include "decoder/scan/PrefixedUnits.h"

// avcC: configurationVersion 1, then profile, compatibility, level, and the prefix size - 1 in the
// low two bits of byte 4. hvcC: configurationVersion 1, the prefix size - 1 in byte 21.
void PictureUnits::Configure(const AVCodecParameters* parameters) {
  m_codec = Codec::kNone;
  m_prefixBytes = 0;
  const uint8_t* extra = parameters->extradata;
  const int extraSize = parameters->extradata_size;
  if (extra == nullptr || extra[0] != 1) return;  // Annex B: start codes, no length prefixes
  if (parameters->codec_id == AV_CODEC_ID_H264 && extraSize >= 7) {
    m_codec = Codec::kH264;
    m_prefixBytes = (extra[4] & 3) + 1;
  } else if (parameters->codec_id == AV_CODEC_ID_HEVC && extraSize >= 23) {
    m_codec = Codec::kHevc;
    m_prefixBytes = (extra[21] & 3) + 1;
  }
  if (m_prefixBytes == 3) m_codec = Codec::kNone;  // not a size decoders accept
}

bool PictureUnits::Whole(const uint8_t* data, int size) const {
  if (m_codec == Codec::kNone) return true;
  if (data == nullptr || size <= 0) return false;
  bool slice = false;
  const auto note = [this, &slice](const uint8_t* unit, size_t /*length*/) {
    if ((unit[0] & 0x80) != 0) return false;  // forbidden_zero_bit
    if (m_codec == Codec::kH264) {
      const int type = unit[0] & 0x1f;
      slice = slice || (type >= 1 && type <= 5);
    } else {
      slice = slice || ((unit[0] >> 1) & 0x3f) <= 31;  // the VCL units
    }
    return true;
  };
  return ForEachPrefixedUnit(data, static_cast<size_t>(size), static_cast<size_t>(m_prefixBytes), note) && slice;
}
