/*
 * Counts a stream's shown packets in a single pass that ends at the first one carrying a
 * timestamp.
 */
#include "decoder/scan/UntimedPictures.h"

#include "decoder/scan/VideoPacketScan.h"

HRESULT CountUntimedPictures(const SourceFile& source, const AVStream* stream, int* pictures) {
  if (stream == nullptr || pictures == nullptr) return E_INVALIDARG;
  VideoPacketScan scan;
  if (FAILED(scan.Open(source, stream->index, stream->codecpar->codec_id))) return E_FAIL;
  int shown = 0;
  bool timed = false;
  if (FAILED(scan.Read([&shown, &timed](const VideoPacketScan::Packet& packet) {
        if (packet.discard) return true;
        timed = packet.ShownTimestamp() != AV_NOPTS_VALUE;
        if (!timed) ++shown;
        return !timed;
      }))) {
    return E_FAIL;
  }
  *pictures = shown;
  // `timed` describes the last shown packet read, which is enough because reading stops at the
  // first timed one.
  return timed || shown == 0 ? S_FALSE : S_OK;
}
