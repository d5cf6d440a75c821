// PictureIndex: pictures in presentation order from a pass over the packets.
#include "decoder/PictureIndex.h"

#include <algorithm>
#include <limits>

// Each failure leaves the index empty, never partly filled.
HRESULT PictureIndex::Build(const char* path, const AVStream* stream) {
  Clear();
  if (path == nullptr || stream == nullptr) return E_FAIL;
  VideoPacketScan scan;
  if (FAILED(scan.Open(path, stream->index, stream->codecpar->codec_id))) return E_FAIL;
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
  m_complete = true;
}

void PictureIndex::Add(const VideoPacketScan::Packet& packet) {
  // Tested before the timestamp, so a discarded packet without one does not spoil the index.
  if (packet.discard) return;
  const int64_t timestamp = packet.ShownTimestamp();
  if (timestamp == AV_NOPTS_VALUE) {
    m_complete = false;
    return;
  }
  m_pictures.push_back(timestamp);
  if (packet.key) m_keyFrames.push_back(timestamp);
}

HRESULT PictureIndex::Finish() {
  // Packets come in decoding order, so with B-frames timestamps may arrive as 0, 3, 1, 2; the
  // searches below need them ascending. Two pictures with equal timestamps fail the build.
  std::sort(m_pictures.begin(), m_pictures.end());
  std::sort(m_keyFrames.begin(), m_keyFrames.end());
  if (!m_complete || m_pictures.empty() ||
      std::adjacent_find(m_pictures.begin(), m_pictures.end()) != m_pictures.end()) {
    Clear();
    return E_FAIL;
  }
  return S_OK;
}

// Key frames shift by the same amount, so they still match their pictures: 0, 40, 80 moved to 40
// becomes 40, 80, 120.
void PictureIndex::MoveFirstTo(int64_t first) {
  if (m_pictures.empty() || first == AV_NOPTS_VALUE) return;
  const int64_t shift = first - m_pictures.front();
  for (int64_t& timestamp : m_pictures) timestamp += shift;
  for (int64_t& timestamp : m_keyFrames) timestamp += shift;
}

// A key frame at the timestamp itself counts, since upper_bound stops just past it. Without an
// earlier one the first picture stands in, so the index must not be empty.
int64_t PictureIndex::KeyFrameAtOrBefore(int n) const {
  const int64_t timestamp = Timestamp(n);
  const auto after = std::upper_bound(m_keyFrames.begin(), m_keyFrames.end(), timestamp);
  return after == m_keyFrames.begin() ? m_pictures.front() : *(after - 1);
}

// Past the last picture the result is the largest int64_t, which compares as later than any other
// timestamp.
int64_t PictureIndex::NextAfter(int64_t timestamp) const {
  const auto after = std::upper_bound(m_pictures.begin(), m_pictures.end(), timestamp);
  return after == m_pictures.end() ? std::numeric_limits<int64_t>::max() : *after;
}

// Counts intervals, not pictures: 0, 40, 80 at 1/1000 is two intervals in 0.08 s, so 25.
double PictureIndex::AverageRate(AVRational timeBase) const {
  if (m_pictures.size() < 2 || timeBase.num <= 0 || timeBase.den <= 0) return 0.0;
  const double seconds = static_cast<double>(m_pictures.back() - m_pictures.front()) * timeBase.num / timeBase.den;
  return seconds > 0.0 ? static_cast<double>(m_pictures.size() - 1) / seconds : 0.0;
}
