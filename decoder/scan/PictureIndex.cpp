// PictureIndex: pictures in presentation order from a pass over the packets.
#include "decoder/scan/PictureIndex.h"

#include <algorithm>
#include <limits>

HRESULT PictureIndex::Build(const SourceFile& source, const AVStream* stream) {
  Clear();
  if (stream == nullptr) return E_FAIL;
  VideoPacketScan scan;
  if (FAILED(scan.Open(source, stream->index, stream->codecpar->codec_id))) return E_FAIL;
  if (FAILED(scan.Read([this](const VideoPacketScan::Packet& packet) {
        Add(packet);
        return m_complete;  // a picture without a timestamp spoils the index: stop reading
      }))) {
    Clear();
    return E_FAIL;
  }
  return Finish();
}

void PictureIndex::Clear() {
  m_pictures.clear();
  m_keyFrames.clear();
  m_decodingTimeOnly.clear();
  m_complete = true;
  m_shift = 0;
  m_shiftKnown = false;
  m_shiftConstant = true;
}

void PictureIndex::Add(const VideoPacketScan::Packet& packet) {
  if (packet.discard) return;
  if (packet.pts == AV_NOPTS_VALUE) {
    if (packet.dts == AV_NOPTS_VALUE) {
      m_complete = false;
    } else {
      m_decodingTimeOnly.push_back({packet.dts, packet.key});
    }
    return;
  }
  if (packet.dts != AV_NOPTS_VALUE) {
    const int64_t shift = packet.pts - packet.dts;
    if (m_shiftKnown && shift != m_shift) m_shiftConstant = false;
    m_shift = shift;
    m_shiftKnown = true;
  }
  m_pictures.push_back(packet.pts);
  if (packet.key) m_keyFrames.push_back(packet.pts);
}

HRESULT PictureIndex::Finish() {
  const int64_t shift = m_shiftKnown && m_shiftConstant ? m_shift : 0;
  for (const DecodingTimeOnly& packet : m_decodingTimeOnly) {
    m_pictures.push_back(packet.dts + shift);
    if (packet.key) m_keyFrames.push_back(packet.dts + shift);
  }
  m_decodingTimeOnly.clear();
  std::sort(m_pictures.begin(), m_pictures.end());
  std::sort(m_keyFrames.begin(), m_keyFrames.end());
  if (!m_complete || m_pictures.empty() ||
      std::adjacent_find(m_pictures.begin(), m_pictures.end()) != m_pictures.end()) {
    Clear();
    return E_FAIL;
  }
  return S_OK;
}

void PictureIndex::MoveFirstTo(int64_t first) {
  if (m_pictures.empty() || first == AV_NOPTS_VALUE) return;
  const int64_t shift = first - m_pictures.front();
  for (int64_t& timestamp : m_pictures) timestamp += shift;
  for (int64_t& timestamp : m_keyFrames) timestamp += shift;
}

int64_t PictureIndex::KeyFrameAtOrBefore(int n) const {
  const int64_t timestamp = Timestamp(n);
  const auto after = std::upper_bound(m_keyFrames.begin(), m_keyFrames.end(), timestamp);
  return after == m_keyFrames.begin() ? m_pictures.front() : *(after - 1);
}

int64_t PictureIndex::NextAfter(int64_t timestamp) const {
  const auto after = std::upper_bound(m_pictures.begin(), m_pictures.end(), timestamp);
  return after == m_pictures.end() ? std::numeric_limits<int64_t>::max() : *after;
}

double PictureIndex::AverageRate(AVRational timeBase) const {
  if (m_pictures.size() < 2 || timeBase.num <= 0 || timeBase.den <= 0) return 0.0;
  const double seconds = static_cast<double>(m_pictures.back() - m_pictures.front()) * timeBase.num / timeBase.den;
  return seconds > 0.0 ? static_cast<double>(m_pictures.size() - 1) / seconds : 0.0;
}
