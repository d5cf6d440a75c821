// PictureUnits: whether a packet of H.264 or HEVC in length-prefixed form (MP4, MOV, Matroska:
// avcC or hvcC extradata) is whole, read without decoding: its NAL units' length prefixes tile the
// packet exactly and one of them is a slice of a picture. A decoder refuses a packet that is not
// (damaged bytes over a length prefix, a packet cut by the end of the file): no picture comes of
// it. Other codecs and Annex B streams are not checked.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/codec_par.h>
}

class PictureUnits {
 public:
  // Takes the codec and the length prefixes' size from the stream's parameters.
  void Configure(const AVCodecParameters* parameters);
  // False only for a packet of a checked stream that is not whole.
  bool Whole(const uint8_t* data, int size) const;

 private:
  enum class Codec { kNone, kH264, kHevc };
  Codec m_codec = Codec::kNone;
  int m_prefixBytes = 0;
};
