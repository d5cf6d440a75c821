#include "decoder/scan/VideoPacketScan.h"


extern "C" {
#include <libavformat/avformat.h>
}

// No stream information pass (but for MPEG-1 video, see Open): the container's headers name the streams and their time bases,
// and the parsers that split packets and find key frames run in av_read_frame all the same. The
// other streams are discarded, so that demuxers skip their data.
HRESULT VideoPacketScan::Open(const SourceFile& source, int streamIndex, AVCodecID codecId) {
  m_format.reset();
  m_checked = false;
  m_timeBase = AVRational{0, 1};
  m_streamIndex = streamIndex;
  m_codecId = codecId;
  if (streamIndex < 0 || source.OpenDemuxer(&m_format) < 0) return E_FAIL;
  // MPEG-1 video always shows a picture after the next one is decoded, but only decoding tells the
  // demuxer so: without the stream information pass it fills a missing presentation time with the
  // decoding time (MPEG-PS writes some packets without one), a picture early, colliding with the
  // picture before. For this codec alone the scan pays for that pass.
  if (codecId == AV_CODEC_ID_MPEG1VIDEO && avformat_find_stream_info(m_format.get(), nullptr) < 0) {
    m_format.reset();
    return E_FAIL;
  }
  m_packet.reset(av_packet_alloc());
  if (m_packet == nullptr) return E_FAIL;
  const bool streamsLater = (m_format->ctx_flags & AVFMTCTX_NOHEADER) != 0;
  if (!StreamMatches() && !(streamsLater && static_cast<unsigned>(streamIndex) >= m_format->nb_streams)) {
    m_format.reset();
    return E_FAIL;
  }
  return S_OK;
}

// The stream exists and is of the expected codec; the other streams known so far are discarded.
bool VideoPacketScan::StreamMatches() {
  if (m_checked) return true;
  if (m_format == nullptr || static_cast<unsigned>(m_streamIndex) >= m_format->nb_streams) return false;
  const AVStream* stream = m_format->streams[m_streamIndex];
  // The raw MPEG video demuxer names its stream MPEG-1 until decoding finds MPEG-2 (a .m2v file).
  const AVCodecID found = stream->codecpar->codec_id;
  if (found != m_codecId && !(found == AV_CODEC_ID_MPEG1VIDEO && m_codecId == AV_CODEC_ID_MPEG2VIDEO)) return false;
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    if (static_cast<int>(i) != m_streamIndex) m_format->streams[i]->discard = AVDISCARD_ALL;
  }
  m_timeBase = stream->time_base;
  m_units.Configure(stream->codecpar);
  m_checked = true;
  return true;
}

HRESULT VideoPacketScan::Read(const Visitor& visit) {
  if (m_format == nullptr) return E_FAIL;
  while (av_read_frame(m_format.get(), m_packet.get()) >= 0) {
    AVPacket* p = m_packet.get();
    if (p->stream_index != m_streamIndex) {
      av_packet_unref(p);
      continue;
    }
    if (!StreamMatches()) {
      av_packet_unref(p);
      return E_FAIL;
    }
    Packet packet;
    packet.pts = p->pts;
    packet.dts = p->dts;
    packet.duration = p->duration;
    packet.pos = p->pos;
    packet.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    packet.discard = (p->flags & AV_PKT_FLAG_DISCARD) != 0;
    packet.whole = (p->flags & AV_PKT_FLAG_CORRUPT) == 0 && m_units.Whole(p->data, p->size);
    av_packet_unref(p);
    if (!visit(packet)) return S_OK;
  }
  return S_OK;
}

HRESULT VideoPacketScan::ReadAll(std::vector<Packet>* packets) {
  if (packets == nullptr) return E_INVALIDARG;
  return Read([packets](const Packet& packet) {
    packets->push_back(packet);
    return true;
  });
}

HRESULT VideoPacketScan::SeekBefore(int64_t timestamp) {
  if (m_format == nullptr || !StreamMatches()) return E_FAIL;
  return av_seek_frame(m_format.get(), m_streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) >= 0 ? S_OK : E_FAIL;
}

HRESULT VideoPacketScan::SeekToByte(int64_t pos) {
  if (m_format == nullptr) return E_FAIL;
  return av_seek_frame(m_format.get(), -1, pos, AVSEEK_FLAG_BYTE) >= 0 ? S_OK : E_FAIL;
}

int64_t VideoPacketScan::FileBytes() const {
  if (m_format == nullptr || m_format->pb == nullptr) return -1;
  const int64_t size = avio_size(m_format->pb);
  return size >= 0 ? size : -1;
}
