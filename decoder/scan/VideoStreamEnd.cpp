#include "decoder/scan/VideoStreamEnd.h"

#include <algorithm>
#include <optional>

#include "decoder/engine/FrameTiming.h"
#include "decoder/scan/ReorderWindow.h"
#include "decoder/scan/VideoPacketScan.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

// The tail read starts this long before the estimated end, so that the last key frame before
// the end is found also when the estimate is a little late (a container duration that includes
// longer audio).
constexpr int64_t kTailSeconds = 3;

// What the packets read so far say about the stream's shown pictures.
struct Tracker {
  VideoStreamEnd end;
  int64_t shown = 0;     // shown packets read
  bool keySeen = false;  // a key frame was read, and every packet after it
  std::optional<ReorderWindow> reorder;  // where set, checks that the shown timestamps only reorder

  bool OnPacket(const VideoPacketScan::Packet& packet) {
    if (packet.discard) return true;
    ++shown;
    if (packet.key) keySeen = true;
    if (packet.dts != AV_NOPTS_VALUE) {
      if (end.firstDts == AV_NOPTS_VALUE) end.firstDts = packet.dts;
      end.lastDts = end.lastDts == AV_NOPTS_VALUE ? packet.dts : std::max(end.lastDts, packet.dts);
    }
    if (packet.pts == AV_NOPTS_VALUE) end.presentationTimesMissing = true;
    const int64_t ts = packet.ShownTimestamp();
    if (ts == AV_NOPTS_VALUE) return true;
    if (reorder && !reorder->Note(ts)) end.timesGoBack = true;
    if (end.first == AV_NOPTS_VALUE) end.first = ts;
    end.last = end.last == AV_NOPTS_VALUE ? ts : std::max(end.last, ts);
    return true;
  }
};

// The first shown packet, read from the start of the file.
bool ReadFirst(VideoPacketScan& scan, VideoStreamEnd* head) {
  Tracker tracker;
  const HRESULT r = scan.Read([&tracker](const VideoPacketScan::Packet& packet) {
    tracker.OnPacket(packet);
    return tracker.shown == 0;
  });
  *head = tracker.end;
  return SUCCEEDED(r) && tracker.shown > 0;
}

HRESULT ReadEverything(const SourceFile& source, const AVStream* stream, VideoStreamEnd* end) {
  VideoPacketScan scan;
  if (FAILED(scan.Open(source, stream->index, stream->codecpar->codec_id))) return E_FAIL;
  Tracker all;
  all.reorder.emplace(stream->codecpar->video_delay);
  if (FAILED(scan.Read([&all](const VideoPacketScan::Packet& packet) { return all.OnPacket(packet); })) ||
      all.end.last == AV_NOPTS_VALUE) {
    return E_FAIL;
  }
  *end = all.end;
  return S_OK;
}

}  // namespace

int64_t EstimatedVideoEnd(const AVFormatContext* format, const AVStream* stream) {
  if (stream->duration != AV_NOPTS_VALUE) {
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return frametiming::SaturatingAdd(start, stream->duration);
  }
  if (format->duration != AV_NOPTS_VALUE) {
    const int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    return av_rescale_q(frametiming::SaturatingAdd(start, format->duration), AV_TIME_BASE_Q, stream->time_base);
  }
  return AV_NOPTS_VALUE;
}

HRESULT FindVideoStreamEnd(const SourceFile& source, const AVStream* stream, int64_t estimatedEnd, VideoStreamEnd* end) {
  if (stream == nullptr || end == nullptr) return E_INVALIDARG;
  if (estimatedEnd != AV_NOPTS_VALUE && stream->time_base.num > 0) {
    VideoPacketScan scan;
    VideoStreamEnd head;
    if (SUCCEEDED(scan.Open(source, stream->index, stream->codecpar->codec_id)) && ReadFirst(scan, &head)) {
      const int64_t back = av_rescale_q(kTailSeconds, AVRational{1, 1}, stream->time_base);
      Tracker tail;
      if (SUCCEEDED(scan.SeekBefore(frametiming::SaturatingAdd(estimatedEnd, -back))) &&
          SUCCEEDED(scan.Read([&tail](const VideoPacketScan::Packet& packet) { return tail.OnPacket(packet); })) &&
          tail.keySeen && tail.end.last != AV_NOPTS_VALUE) {
        *end = tail.end;
        end->first = head.first;
        end->firstDts = head.firstDts;
        end->fromTail = true;
        return S_OK;
      }
    }
  }
  return ReadEverything(source, stream, end);
}
