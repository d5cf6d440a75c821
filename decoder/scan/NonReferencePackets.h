// NonReferencePackets: tells, from a video packet's bytes alone, that no other picture refers to
// the picture it holds, so that a walk towards a later target can leave the packet out entirely
// instead of handing it to the decoder to skip.
//
// H.264: a packet qualifies when its NAL units are slices with nal_ref_idc 0 and nothing else but
// access unit delimiters and filler. HEVC with a single temporal layer (as its hvcC says): slices
// of sub-layer non-reference pictures (TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N) of layer 0, with
// delimiters and filler. MPEG-1 and MPEG-2 video: B pictures with their slices and their own
// picture coding and display extensions. Parameter sets, sequence and GOP headers, user data,
// SEI, end-of-sequence units, key frames, new extradata side data, anything malformed, and every
// other codec never qualify, so a packet is left out only where the standard itself lets a
// decoder discard it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

class NonReferencePackets {
 public:
  // Reads how the stream frames its units: the length prefix of avcC or hvcC extradata (as the
  // decoders do), else start codes; nothing qualifies for other streams, nor for HEVC without
  // hvcC that names a single temporal layer.
  void Configure(const AVCodecParameters* parameters);
  void Reset() { m_codec = Codec::kNone; }
  // True when the packet holds only non-reference pictures (see above); false when unsure.
  bool Holds(const AVPacket& packet) const;

 private:
  enum class Codec { kNone, kH264, kHevc, kMpegVideo };
  static constexpr int kStartCodes = 0;
  Codec m_codec = Codec::kNone;
  int m_layout = kStartCodes;  // 1 to 4: bytes of the length before each NAL unit; 0: start codes
};
