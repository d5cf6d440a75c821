// TimestampJumps: where the timestamps of a video stream jump (recordings joined byte for byte,
// a splice, a clock that jumps forward), found from one pass over its packets without decoding,
// and the offsets that make the stream's time continuous, as players make it: a packet whose
// decoding timestamp lies more than kJumpSeconds after, or more than kBackTenths tenths of a
// second before, the one expected after the packet before it (that one's plus its duration)
// starts a segment, whose timestamps are all moved so that it continues one frame after that
// packet. Segments are found by byte position. Where packets carry presentation timestamps only
// (Matroska), FindRestarts finds where they start again instead.
//
// The pass over every packet is made only where the decoding timestamps at kProbes byte
// positions spread over the file suggest a jump (one going back, or one step far longer than
// the others), so that a stream without one costs Open a few short reads.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/scan/VideoPacketScan.h"
#include "decoder/support/SourceFile.h"
#include "platform/Status.h"

class TimestampJumps {
 public:
  // Jumps forward beyond this are made continuous; smaller ones are gaps in the pictures.
  static constexpr int64_t kJumpSeconds = 10;
  // Byte positions probed for a jump before any pass over all packets.
  static constexpr int kProbes = 32;
  // Jumps back beyond this many tenths of a second are made continuous.
  static constexpr int64_t kBackTenths = 1;

  // A key frame's packet: its continuous presentation timestamp and byte position.
  struct Key {
    int64_t pts;
    int64_t pos;
  };

  // Reads every packet of `stream` of `source` on a demuxer of its own, where the probes suggest a
  // jump; `frameTicks` (stream time base) is the step after the packet before a jump when that
  // packet has no duration. S_OK, E_FAIL when the file cannot be read again (then there are no
  // jumps).
  [[nodiscard]] HRESULT Find(const SourceFile& source, const AVStream* stream, int64_t frameTicks);
  // For packets with presentation timestamps only (Matroska; the decoding timestamps FFmpeg puts
  // beside them are guesses that reorder too): reads every packet; a picture that more of the
  // pictures before it are shown after than the stream's reorder depth explains (ReorderWindow)
  // starts a segment, moved so that its earliest picture comes `frameTicks` after the latest
  // picture before it. As Find.
  [[nodiscard]] HRESULT FindRestarts(const SourceFile& source, const AVStream* stream, int64_t frameTicks);

  // Some jump was found.
  bool Any() const { return m_segments.size() > 1; }
  // The offset of the segment of the byte at `pos`; `previous` (the packet before's) for a
  // packet of unknown position (-1).
  int64_t OffsetAt(int64_t pos, int64_t previous) const;
  // The largest continuous timestamp of a shown packet; AV_NOPTS_VALUE when none was found.
  int64_t LastShown() const { return m_lastShown; }
  // The key frames in file order (found only where there is a jump).
  const std::vector<Key>& Keys() const { return m_keys; }

 private:
  // Forgets what an earlier Find found and opens `scan` on the stream: S_OK or E_FAIL.
  HRESULT Open(const SourceFile& source, const AVStream* stream, VideoPacketScan* scan);
  // Whether the probes suggest a jump of more than `forward` or `backward` ticks.
  static bool Suspected(VideoPacketScan& scan, int64_t forward, int64_t backward);

  struct Segment {
    int64_t pos;     // byte position of its first packet
    int64_t offset;  // added to its timestamps
  };
  std::vector<Segment> m_segments;
  std::vector<Key> m_keys;
  int64_t m_lastShown = AV_NOPTS_VALUE;
};
