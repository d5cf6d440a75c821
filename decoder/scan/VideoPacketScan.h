// VideoPacketScan: a pass over the packets of one video stream of a local file, without decoding,
// on a demuxer of its own, so that the caller's demuxer and decoder never move.
//
// What it returns: one VideoPacketScan::Packet per packet of the stream, in file order (which is
// decoding order), with the container's presentation and decoding timestamps (in TimeBase(), the
// stream's time base), the packet's duration, whether it is a key frame (decoding can start
// there), whether the container marks it as decoded for reference only and never shown (the
// packets before an MP4 edit list's start), and whether its bytes look whole (PictureUnits).
// Packets of the other streams are not read.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

#include "decoder/scan/PictureUnits.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/SourceFile.h"
#include "platform/Status.h"

class VideoPacketScan {
 public:
  struct Packet {
    int64_t pts = AV_NOPTS_VALUE;  // AV_NOPTS_VALUE where the container stores none (AVI)
    int64_t dts = AV_NOPTS_VALUE;  // AV_NOPTS_VALUE where the container stores none
    int64_t duration = 0;          // 0 when unknown
    int64_t pos = -1;              // byte position in the file, -1 when unknown
    bool key = false;
    bool discard = false;
    bool whole = true;  // false: a decoder is likely to refuse it (see PictureUnits)

    // When the picture is shown: the presentation timestamp, or the decoding timestamp where the
    // container stores only that; AV_NOPTS_VALUE when it stores neither.
    int64_t ShownTimestamp() const { return pts != AV_NOPTS_VALUE ? pts : dts; }
  };

  // Called once per packet; returning false ends the reading early.
  using Visitor = std::function<bool(const Packet&)>;

  // Opens a demuxer of its own on `source`, the file the decoder opened, and finds stream `streamIndex`, which
  // must be of `codecId` (the same stream the caller's demuxer found there). E_FAIL when the file
  // does not open or the stream is not there; streams that containers such as FLV announce only
  // with their first packet are checked when that packet comes.
  [[nodiscard]] HRESULT Open(const SourceFile& source, int streamIndex, AVCodecID codecId);

  // Reads from where the demuxer stands (the start of the file after Open) to the end of the
  // file, or until `visit` returns false: S_OK; E_FAIL when not open or the stream turns out to
  // be of another codec. A read error ends the reading like the end of the file.
  [[nodiscard]] HRESULT Read(const Visitor& visit);

  // As Read, into a vector (appended).
  [[nodiscard]] HRESULT ReadAll(std::vector<Packet>* packets);

  // Positions the demuxer on a key frame at or before `timestamp` (stream time base), as far as
  // the container can; E_FAIL when it cannot seek (the position is then unknown: Open again).
  [[nodiscard]] HRESULT SeekBefore(int64_t timestamp);

  // Positions the demuxer at byte `pos` of the file (it reads on from the next packet there);
  // E_FAIL when it cannot.
  [[nodiscard]] HRESULT SeekToByte(int64_t pos);
  // The file's size in bytes; -1 when unknown or not open.
  int64_t FileBytes() const;

  // The stream's time base; {0, 1} before a successful Open.
  AVRational TimeBase() const { return m_timeBase; }

 private:
  bool StreamMatches();

  AVFormatContextPtr m_format;
  AVPacketPtr m_packet;
  int m_streamIndex = -1;
  AVCodecID m_codecId = AV_CODEC_ID_NONE;
  AVRational m_timeBase{0, 1};
  bool m_checked = false;  // the stream was found and is of the expected codec
  PictureUnits m_units;
};
