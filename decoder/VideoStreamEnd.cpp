#include "decoder/VideoStreamEnd.h"

#include <algorithm>

#include "decoder/FrameTiming.h"
#include "decoder/VideoPacketScan.h"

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
  bool keySeen = false;  // a key frame was read, and every packet after it

  bool OnPacket(const VideoPacketScan::Packet& packet) {
    if (packet.discard) return true;
    const int64_t ts = packet.ShownTimestamp();
    if (ts == AV_NOPTS_VALUE) return true;
    if (packet.pts == AV_NOPTS_VALUE) end.decodingTimestampsOnly = true;
    if (end.first == AV_NOPTS_VALUE) end.first = ts;
    end.last = end.last == AV_NOPTS_VALUE ? ts : std::max(end.last, ts);
    if (packet.key) keySeen = true;
    return true;
  }
};

// The first shown packet with a timestamp, read from the start of the file.
bool ReadFirst(VideoPacketScan& scan, int64_t* first) {
  Tracker head;
  const HRESULT r = scan.Read([&head](const VideoPacketScan::Packet& packet) {
    head.OnPacket(packet);
    return head.end.first == AV_NOPTS_VALUE;
  });
  *first = head.end.first;
  return SUCCEEDED(r) && head.end.first != AV_NOPTS_VALUE;
}

HRESULT ReadEverything(const char* path, const AVStream* stream, VideoStreamEnd* end) {
  VideoPacketScan scan;
  if (FAILED(scan.Open(path, stream->index, stream->codecpar->codec_id))) return E_FAIL;
  Tracker all;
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

HRESULT FindVideoStreamEnd(const char* path, const AVStream* stream, int64_t estimatedEnd, VideoStreamEnd* end) {
  if (path == nullptr || stream == nullptr || end == nullptr) return E_INVALIDARG;
  if (estimatedEnd != AV_NOPTS_VALUE && stream->time_base.num > 0) {
    VideoPacketScan scan;
    int64_t first = AV_NOPTS_VALUE;
    if (SUCCEEDED(scan.Open(path, stream->index, stream->codecpar->codec_id)) && ReadFirst(scan, &first)) {
      const int64_t back = av_rescale_q(kTailSeconds, AVRational{1, 1}, stream->time_base);
      Tracker tail;
      if (SUCCEEDED(scan.SeekBefore(frametiming::SaturatingAdd(estimatedEnd, -back))) &&
          SUCCEEDED(scan.Read([&tail](const VideoPacketScan::Packet& packet) { return tail.OnPacket(packet); })) &&
          tail.keySeen) {
        *end = tail.end;
        end->first = first;
        end->fromTail = true;
        return S_OK;
      }
    }
  }
  return ReadEverything(path, stream, end);
}
