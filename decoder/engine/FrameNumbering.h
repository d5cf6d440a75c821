// FrameNumbering: which picture of the open video stream each frame number names, by time (the
// stream's rate from the first picture) or by picture (an index of every picture's timestamp).
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/scan/PictureIndex.h"
#include "platform/Status.h"
#include "protocol/AvProtocol.h"

class FrameNumbering {
 public:
  // Frames of `stream` (which outlives the numbering) by time from `firstPts`, the first
  // picture's timestamp (the stream's start when it has none); none counted yet.
  void Start(const AVStream* stream, int64_t firstPts);
  // Numbers the frames of the stream of `format`, opened on `source`: by picture when that
  // was asked and the index can be built (S_OK), else by time (S_OK, or kStatusNumberedByTime
  // when by picture was asked).
  [[nodiscard]] HRESULT Number(const SourceFile& source, const AVFormatContext* format, AvFrameNumbering asked);

  bool ByPicture() const { return m_byPicture; }
  const PictureIndex& Index() const { return m_index; }
  int Count() const { return m_count; }  // frames 0 to Count() - 1 exist
  int64_t FirstPts() const { return m_firstPts; }
  // Timestamp of frame n by time: the first picture plus n exact frame durations.
  int64_t TargetOf(int frame) const;
  // Timestamp from which the last picture of the stream is no longer on screen, given the
  // timestamp of the last picture received (AV_NOPTS_VALUE for none).
  int64_t EndOfPictures(int64_t lastPts) const;
  // By picture the pictures' average rate; by time, or with fewer than two pictures, the
  // stream's rate. E_INVALIDARG when that rate's denominator is 0.
  [[nodiscard]] HRESULT Rate(float* out) const;

 private:
  int CountByTime(const SourceFile& source, const AVFormatContext* format) const;

  const AVStream* m_stream = nullptr;
  int64_t m_firstPts = AV_NOPTS_VALUE;
  int m_count = 0;
  bool m_byPicture = false;
  PictureIndex m_index;
};
