// TimestampJumps: where the timestamps of a video stream jump (recordings joined byte for byte,
// a splice, a clock that jumps forward), found from one pass over its packets without decoding,
// and the offsets that make the stream's time continuous, as players make it: a packet whose
// decoding timestamp lies more than kJumpSeconds after, or more than kBackTenths tenths of a
// second before, the one expected after the packet before it (that one's plus its duration)
// starts a segment, whose timestamps are all moved so that it continues one frame after that
// packet. Segments are found by byte position.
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
  // Where a packet has a presentation timestamp only (Matroska), jumps back beyond this many
  // seconds: pictures reordered go back less.
  static constexpr int64_t kReorderedSeconds = 1;

  // A key frame's packet: its continuous presentation timestamp and byte position.
  struct Key {
    int64_t pts;
    int64_t pos;
  };

  // Reads every packet of `stream` of `source` on a demuxer of its own; `frameTicks` (stream
  // time base) is the step after the packet before a jump when that packet has no duration.
  // `probe`: only where the probes suggest a jump (else every packet is read at once). S_OK,
  // E_FAIL when the file cannot be read again (then there are no jumps).
  [[nodiscard]] HRESULT Find(const SourceFile& source, const AVStream* stream, int64_t frameTicks, bool probe = true);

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
