#include "decoder/engine/FrameNumbering.h"

#include <algorithm>
#include <limits>

#include "decoder/engine/FrameTiming.h"
#include "decoder/scan/VideoStreamEnd.h"

extern "C" {
#include <libavutil/mathematics.h>
}

void FrameNumbering::Start(const AVStream* stream, int64_t firstPts) {
  m_stream = stream;
  m_firstPts = firstPts;
}

// The index reads the whole file once: a choice of the host, made with SetFrameNumbering.
HRESULT FrameNumbering::Number(const SourceFile& source, const AVFormatContext* format, AvFrameNumbering asked) {
  m_byPicture = false;
  if (asked == AvFrameNumbering::ByPicture && SUCCEEDED(m_index.Build(source, m_stream))) {
    m_index.MoveFirstTo(m_firstPts);
    m_byPicture = true;
    m_count = m_index.Count();
    return S_OK;
  }
  m_count = CountByTime(source, format);
  return asked == AvFrameNumbering::ByPicture ? kStatusNumberedByTime : S_OK;
}

// Frames are numbered by time from the first picture, so the count runs to the slot of the last
// picture. Durations do not tell where that is: a container's duration includes longer audio
// (FLV, ASF, Matroska), edit lists and start offsets shift it (MP4, MPEG-TS), animated PNG has
// none and rounding cuts it (NUT). The last shown packet's timestamp does, read from the end of
// the file (see FindVideoStreamEnd); the duration only says where the end should be, and serves
// alone when the packets cannot be read again or carry no timestamps (a raw elementary stream,
// whose pictures cannot be placed in time either: its count stays what its duration gives, 0).
int FrameNumbering::CountByTime(const SourceFile& source, const AVFormatContext* format) const {
  const AVRational timeBase = m_stream->time_base;
  const AVRational rate = m_stream->r_frame_rate;
  VideoStreamEnd end;
  if (SUCCEEDED(FindVideoStreamEnd(source, m_stream, EstimatedVideoEnd(format, m_stream), &end))) {
    // Pictures of packets without a presentation timestamp are placed by the decoder's guess
    // (AVI, the last packet of MPEG-PS): one picture per packet, counted on the decoding clock.
    if (end.presentationTimesMissing && end.firstDts != AV_NOPTS_VALUE && end.lastDts >= end.firstDts) {
      return frametiming::FrameCount(end.lastDts - end.firstDts, timeBase, rate) + 1;
    }
    const int64_t first = m_firstPts != AV_NOPTS_VALUE ? m_firstPts : end.first;
    if (end.last != AV_NOPTS_VALUE && end.last >= first) {
      return frametiming::FrameCount(end.last - first, timeBase, rate) + 1;
    }
  }
  // Matroska keeps only the segment's duration: the container's, in the stream's time base.
  int64_t duration = m_stream->duration;
  if (duration == AV_NOPTS_VALUE && format->duration != AV_NOPTS_VALUE) {
    duration = av_rescale_q(format->duration, AV_TIME_BASE_Q, timeBase);
  }
  return frametiming::FrameCount(duration, timeBase, rate);
}

int64_t FrameNumbering::TargetOf(int frame) const {
  return frametiming::FrameTarget(m_firstPts, frame, m_stream->time_base, m_stream->r_frame_rate);
}

// The slot after the last counted one, and at least one frame after the last picture, so that
// the last picture's own slot always has it. By picture every indexed picture has its frame.
int64_t FrameNumbering::EndOfPictures(int64_t lastPts) const {
  if (m_byPicture) return std::numeric_limits<int64_t>::max();
  const int64_t afterLast = lastPts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : frametiming::SaturatingAdd(lastPts, frametiming::OneFrameTicks(m_stream->time_base, m_stream->r_frame_rate));
  return std::max(TargetOf(m_count), afterLast);
}

HRESULT FrameNumbering::Rate(float* out) const {
  const double average = m_byPicture ? m_index.AverageRate(m_stream->time_base) : 0.0;
  if (average > 0.0) {
    *out = static_cast<float>(average);
    return S_OK;
  }
  const AVRational rate = m_stream->r_frame_rate;
  if (rate.den == 0) return E_INVALIDARG;
  *out = static_cast<float>(static_cast<double>(rate.num) / rate.den);
  return S_OK;
}
