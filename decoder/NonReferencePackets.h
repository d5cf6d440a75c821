// NonReferencePackets: tells, from a video packet's bytes alone, that no other picture refers to
// the picture it holds, so that a walk towards a later target can leave the packet out entirely
// instead of handing it to the decoder to skip.
//
// Only H.264 is read: a packet qualifies when its NAL units are slices with nal_ref_idc 0 and
// nothing else but access unit delimiters and filler. Parameter sets, SEI, end-of-sequence units,
// IDR slices, anything malformed, and every other codec never qualify, so a packet is left out
// only where the standard itself lets a decoder discard it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

class NonReferencePackets {
 public:
  // Reads how the stream frames its NAL units: the length prefix of avcC extradata (as the
  // decoder does), else start codes; no H.264 stream, nothing qualifies.
  void Configure(const AVCodecParameters* parameters);
  void Reset() { m_layout = kNone; }
  // True when the packet holds only non-reference pictures (see above); false when unsure.
  bool Holds(const AVPacket& packet) const;

 private:
  // 1 to 4: bytes of the length before each NAL unit; 0: start codes; -1: not H.264.
  static constexpr int kNone = -1;
  static constexpr int kStartCodes = 0;
  int m_layout = kNone;
};
