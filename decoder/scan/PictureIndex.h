// PictureIndex: the pictures of one video stream in presentation order, from one pass over its
// packets without decoding (VideoPacketScan): each picture's timestamp, and the key frames where
// decoding can start. About 8 bytes per picture and per key frame.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/scan/TimestampJumps.h"
#include "decoder/scan/VideoPacketScan.h"
#include "platform/Status.h"

class PictureIndex {
 public:
  // Reads every packet of `stream` of the file `source` on a demuxer of its own, its timestamps
  // made continuous by `jumps` (found on the same stream). Pictures of damaged packets that the
  // decoder does not give are left out (see LeaveOutUndecoded). S_OK; E_FAIL when the file cannot
  // be read again, or as Finish.
  [[nodiscard]] HRESULT Build(const SourceFile& source, const AVStream* stream, const TimestampJumps& jumps);
  // As above, with the timestamps as the file has them.
  [[nodiscard]] HRESULT Build(const SourceFile& source, const AVStream* stream) {
    return Build(source, stream, TimestampJumps{});
  }

  // Building by hand: Clear, Add each packet in file order, then Finish. Packets that are not
  // shown are left out. A packet with a decoding timestamp only (AVI; a PES packet without PTS in
  // MPEG-PS/TS) is shown at that time plus the distance between the two timestamps of the other
  // packets when that distance is the same for all of them (no reordering), else at that time
  // itself. Where that puts two pictures at one time (B-frames in MPEG-PS, whose reference
  // pictures lack the PTS), the pictures are shown on the decoding clock instead: the n-th picture
  // in presentation order at the n-th decoding timestamp plus the delay of the first picture,
  // when every presentation timestamp the packets carry is one of those times. Finish orders the
  // pictures by time: S_OK. Where pictures share a timestamp because the timestamps start again
  // at a key frame (recordings joined) while they rise from one packet to the next everywhere
  // else (presentation order is file order): S_FALSE, and the pictures are numbered in file
  // order, picture n at timestamp n. E_FAIL when a shown packet has no timestamp, two share one
  // otherwise (pictures that cannot be told apart), or none is shown; the index is then empty.
  void Clear();
  void Add(const VideoPacketScan::Packet& packet);
  [[nodiscard]] HRESULT Finish();

  // Moves every timestamp by the same amount so that picture 0 is at `first`: the decoder places
  // the pictures of packets with decoding timestamps only (AVI) one reorder step later.
  void MoveFirstTo(int64_t first);

  int Count() const { return static_cast<int>(m_pictures.size()); }
  int KeyFrameCount() const { return static_cast<int>(m_keyFrames.size()); }
  // Timestamp of picture n, 0 <= n < Count().
  int64_t Timestamp(int n) const { return m_pictures[static_cast<size_t>(n)]; }
  // Timestamp of the last key frame at or before picture n (0 <= n < Count()) in presentation
  // order; picture 0's when none is.
  int64_t KeyFrameAtOrBefore(int n) const;
  // Timestamp of the first picture after `timestamp`; INT64_MAX when none is.
  int64_t NextAfter(int64_t timestamp) const;
  // Pictures per second over the stream, from the first picture's time to the last one's; 0 for
  // fewer than two pictures or a time base without a positive numerator.
  double AverageRate(AVRational timeBase) const;

 private:
  struct DecodingTimeOnly {
    int64_t dts;
    bool key;
  };

  std::vector<int64_t> m_pictures;   // ascending once finished
  std::vector<int64_t> m_keyFrames;  // ascending once finished
  std::vector<DecodingTimeOnly> m_decodingTimeOnly;  // placed by Finish
  std::vector<int64_t> m_decodingTimes;  // of every shown packet, while all have one; for Finish
  bool m_complete = true;  // every shown packet so far had a timestamp
  // The distance from decoding to presentation timestamp of the packets that carry both, while
  // it is the same for all of them.
  int64_t m_shift = 0;
  bool m_shiftKnown = false;
  bool m_shiftConstant = true;
  bool m_decodingTimesComplete = true;
  // Presentation order is file order but for restarts of the timestamps at key frames.
  bool m_fileOrder = true;
  int64_t m_restarts = 0;
  int64_t m_previousPts = AV_NOPTS_VALUE;

  // Places the pictures on the decoding clock (see Add): false when the packets do not fit it.
  bool PlaceOnDecodingClock();
  // Numbers the pictures added in file order: S_FALSE.
  HRESULT NumberInFileOrder();
  // Decodes around the pictures at `broken` (timestamps of packets that do not look whole) and
  // leaves out those that do not come out of the decoder.
  void LeaveOutUndecoded(const SourceFile& source, const AVStream* stream, std::vector<int64_t> broken);
};
