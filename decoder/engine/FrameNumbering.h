// FrameNumbering: which picture of the open video stream each frame number names, by time (the
// stream's rate from the first picture) or by picture (an index of every picture's timestamp).
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/scan/PictureIndex.h"
#include "decoder/scan/TimestampJumps.h"
#include "platform/Status.h"
#include "protocol/AvProtocol.h"

class FrameNumbering {
 public:
  // Frames of `stream` (which outlives the numbering) by time from `firstPts`, the first
  // picture's timestamp (the stream's start when it has none), at the rate the stream's fields
  // give (frametiming::ChooseFrameRate); none counted yet.
  void Start(const AVStream* stream, int64_t firstPts);
  // Numbers the frames of the stream of `format`, opened on `source`: by picture when that
  // was asked and the index can be built (S_OK), else by time (S_OK, or kStatusNumberedByTime
  // when by picture was asked). A rate the stream's fields do not give is measured first, over
  // the first pictures.
  [[nodiscard]] HRESULT Number(const SourceFile& source, const AVFormatContext* format, AvFrameNumbering asked);

  bool ByPicture() const { return m_byPicture; }
  // The packets carry no timestamps (a raw elementary stream, by both numberings), or by picture
  // timestamps that start again in the middle (recordings joined, file order being presentation
  // order): frame n is the n-th picture the decoder gives from the stream's first byte, shown at
  // TargetOf(n), and a walk reaches it reading on from there.
  bool InStreamOrder() const { return m_streamOrder; }
  const PictureIndex& Index() const { return m_index; }
  // Where the stream's timestamps jump (MPEG-TS, MPEG-PS: containers whose timestamps may be
  // discontinuous; a Matroska file without an index whose timestamps start again): the walker
  // moves every packet's timestamps by them, and the numbering counts on that time.
  const TimestampJumps& Jumps() const { return m_jumps; }
  int Count() const { return m_count; }  // frames 0 to Count() - 1 exist
  int64_t FirstPts() const { return m_firstPts; }
  // Timestamp of frame n by time: the first picture plus n exact frame durations.
  int64_t TargetOf(int frame) const;
  // Timestamp from which the last picture of the stream is no longer on screen, given the
  // timestamp of the last picture received (AV_NOPTS_VALUE for none).
  int64_t EndOfPictures(int64_t lastPts) const;
  // By picture the pictures' average rate; by time, or with fewer than two pictures, FrameRate().
  // E_INVALIDARG when that rate's denominator is 0.
  [[nodiscard]] HRESULT Rate(float* out) const;
  // The rate frames are numbered at by time, and the walk's idea of one frame: {0, 1} before Start.
  AVRational FrameRate() const { return m_rate; }
  // Rate() as a fraction: by picture the pictures' average, reduced to 32-bit terms; FrameRate()
  // otherwise.
  AVRational RateFraction() const;
  // Presentation timestamp of frame n (0 <= n < Count()): by picture the picture's own, by time
  // TargetOf(n).
  int64_t FrameTimestamp(int frame) const;
  // The same in microseconds, rounded to the nearest.
  int64_t FrameMicroseconds(int frame) const;
  // Key frames of the stream, when the numbering indexed every picture; -1 otherwise.
  int IndexedKeyFrames() const;
  // One frame duration and half of one at FrameRate(), in whole ticks of the stream's time base.
  int64_t OneFrameTicks() const;
  int64_t HalfFrameTicks() const;

 private:
  int CountByTime(const SourceFile& source, const AVFormatContext* format);
  // Numbers by picture on the index built: S_OK.
  HRESULT UseIndex();
  // Numbers the pictures of a stream without timestamps in stream order: false when it has some.
  bool NumberInStreamOrder(const SourceFile& source, AvFrameNumbering asked);
  // Numbers `pictures` pictures in stream order, one frame apart; by picture the index holds
  // their times. False when no index can hold them.
  bool NumberPicturesInOrder(int pictures, AvFrameNumbering asked);
  // The rate of the first pictures of the stream, from their timestamps; {0, 1} when they give none.
  AVRational MeasureRate(const SourceFile& source) const;

  const AVStream* m_stream = nullptr;
  AVRational m_timeBase{0, 1};
  AVRational m_rate{0, 1};
  bool m_rateToMeasure = false;  // the stream's fields gave no rate: Number measures one
  int64_t m_firstPts = AV_NOPTS_VALUE;
  int m_count = 0;
  bool m_byPicture = false;
  bool m_streamOrder = false;
  PictureIndex m_index;
  TimestampJumps m_jumps;
};
