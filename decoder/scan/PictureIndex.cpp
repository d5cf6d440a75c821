// PictureIndex: pictures in presentation order from a pass over the packets.
#include "decoder/scan/PictureIndex.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "decoder/scan/DecodedPictures.h"

HRESULT PictureIndex::Build(const SourceFile& source, const AVStream* stream, const TimestampJumps& jumps) {
  Clear();
  if (stream == nullptr) return E_FAIL;
  VideoPacketScan scan;
  if (FAILED(scan.Open(source, stream->index, stream->codecpar->codec_id))) return E_FAIL;
  int64_t offset = 0;
  std::vector<int64_t> broken;  // shown pictures of packets that do not look whole
  if (FAILED(scan.Read([this, &jumps, &offset, &broken](VideoPacketScan::Packet packet) {
        offset = jumps.OffsetAt(packet.pos, offset);
        if (packet.pts != AV_NOPTS_VALUE) packet.pts += offset;
        if (packet.dts != AV_NOPTS_VALUE) packet.dts += offset;
        if (!packet.whole && !packet.discard && packet.ShownTimestamp() != AV_NOPTS_VALUE) {
          broken.push_back(packet.ShownTimestamp());
        }
        Add(packet);
        return m_complete;  // a picture without a timestamp spoils the index: stop reading
      }))) {
    Clear();
    return E_FAIL;
  }
  const HRESULT finished = Finish();
  if (finished == S_OK && !broken.empty() && !jumps.Any()) LeaveOutUndecoded(source, stream, std::move(broken));
  return finished;
}

// A damaged file's index lists pictures the decoder never gives (the ffmpeg tool shows none for
// them): a packet whose bytes were overwritten, or the last one, cut by the end of the file.
// Decoding at Open to find them, even only the last GOP, would cost many times the pass over the
// packets (the 1080p sample of 10 s is one GOP of 250 pictures: about 1 s to decode, 4 ms to
// pass over); the pass's look at each packet's NAL units (PictureUnits) costs nothing beside the
// reading, and only where it finds a packet that is not whole does a decode settle the numbering:
// from the key frame before that picture to the key frame after the next one, so that leading
// pictures decoded after a key frame are in it too. Only the pictures of such packets that do not
// come out are left out. A packet that looks whole and gives no picture all the same (a codec or
// container the pass does not look into) stays numbered.
void PictureIndex::LeaveOutUndecoded(const SourceFile& source, const AVStream* stream, std::vector<int64_t> broken) {
  std::sort(broken.begin(), broken.end());
  std::vector<int64_t> decoded;
  int64_t decodedUntil = std::numeric_limits<int64_t>::min();
  std::vector<int64_t> lost;
  for (const int64_t timestamp : broken) {
    if (timestamp > decodedUntil) {
      const auto at = std::lower_bound(m_pictures.begin(), m_pictures.end(), timestamp);
      if (at == m_pictures.end()) continue;
      const int64_t from = KeyFrameAtOrBefore(static_cast<int>(at - m_pictures.begin()));
      const auto next = std::upper_bound(m_keyFrames.begin(), m_keyFrames.end(), timestamp);
      const int64_t until = next == m_keyFrames.end() ? std::numeric_limits<int64_t>::max() : *next;
      decoded.clear();
      if (FAILED(DecodePicturesBetween(source, stream, from, until, &decoded))) return;
      std::sort(decoded.begin(), decoded.end());
      decodedUntil = until;
    }
    if (!std::binary_search(decoded.begin(), decoded.end(), timestamp)) lost.push_back(timestamp);
  }
  if (lost.size() >= m_pictures.size()) return;  // no picture decodes: the walk says so
  const auto leaveOut = [&lost](std::vector<int64_t>* times) {
    times->erase(std::remove_if(times->begin(), times->end(),
                                [&lost](int64_t t) { return std::binary_search(lost.begin(), lost.end(), t); }),
                 times->end());
  };
  leaveOut(&m_pictures);
  leaveOut(&m_keyFrames);
}

void PictureIndex::Clear() {
  m_pictures.clear();
  m_keyFrames.clear();
  m_decodingTimeOnly.clear();
  m_decodingTimes.clear();
  m_decodingTimesComplete = true;
  m_fileOrder = true;
  m_restarts = 0;
  m_previousPts = AV_NOPTS_VALUE;
  m_complete = true;
  m_shift = 0;
  m_shiftKnown = false;
  m_shiftConstant = true;
}

void PictureIndex::Add(const VideoPacketScan::Packet& packet) {
  if (packet.discard) return;
  if (packet.dts == AV_NOPTS_VALUE) m_decodingTimesComplete = false;
  if (m_decodingTimesComplete) m_decodingTimes.push_back(packet.dts);
  if (packet.pts == AV_NOPTS_VALUE) {
    m_fileOrder = false;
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
  if (m_previousPts != AV_NOPTS_VALUE && packet.pts <= m_previousPts) {
    if (packet.key) {
      ++m_restarts;
    } else {
      m_fileOrder = false;
    }
  }
  m_previousPts = packet.pts;
  m_pictures.push_back(packet.pts);
  if (packet.key) m_keyFrames.push_back(packet.pts);
}

HRESULT PictureIndex::Finish() {
  if (m_complete && m_fileOrder && m_restarts > 0 && m_decodingTimeOnly.empty()) return NumberInFileOrder();
  const std::vector<int64_t> carried = m_pictures;  // the presentation timestamps of the packets
  const std::vector<int64_t> carriedKeys = m_keyFrames;
  const int64_t shift = m_shiftKnown && m_shiftConstant ? m_shift : 0;
  for (const DecodingTimeOnly& packet : m_decodingTimeOnly) {
    m_pictures.push_back(packet.dts + shift);
    if (packet.key) m_keyFrames.push_back(packet.dts + shift);
  }
  std::sort(m_pictures.begin(), m_pictures.end());
  std::sort(m_keyFrames.begin(), m_keyFrames.end());
  const auto distinct = [this] {
    return !m_pictures.empty() && std::adjacent_find(m_pictures.begin(), m_pictures.end()) == m_pictures.end();
  };
  bool placed = m_complete && distinct();
  if (m_complete && !placed && !m_decodingTimeOnly.empty()) {
    m_pictures = carried;
    m_keyFrames = carriedKeys;
    placed = PlaceOnDecodingClock() && distinct();
  }
  m_decodingTimeOnly.clear();
  m_decodingTimes.clear();
  if (!placed) {
    Clear();
    return E_FAIL;
  }
  return S_OK;
}

// Picture n at n, and a key frame where the timestamps start again: the first of each recording.
HRESULT PictureIndex::NumberInFileOrder() {
  const std::vector<int64_t> carried = std::move(m_pictures);
  Clear();
  m_keyFrames.push_back(0);
  for (size_t n = 0; n < carried.size(); ++n) {
    m_pictures.push_back(static_cast<int64_t>(n));
    if (n > 0 && carried[n] <= carried[n - 1]) m_keyFrames.push_back(static_cast<int64_t>(n));
  }
  return S_FALSE;
}

// MPEG video shows its pictures at the pace they are decoded, one picture later (or a few):
// sorted, the presentation times are the decoding times plus the first picture's delay. A key
// frame without a presentation time is put at its decoding time plus that delay, at or before
// where a reference picture is shown, so that decoding for a picture never starts after it.
bool PictureIndex::PlaceOnDecodingClock() {
  if (!m_decodingTimesComplete || m_pictures.empty() || m_decodingTimes.empty()) return false;
  std::vector<int64_t> clock = m_decodingTimes;
  std::sort(clock.begin(), clock.end());
  const int64_t delay = *std::min_element(m_pictures.begin(), m_pictures.end()) - clock.front();
  for (int64_t& time : clock) time += delay;
  for (const int64_t carried : m_pictures) {
    if (!std::binary_search(clock.begin(), clock.end(), carried)) return false;
  }
  for (const DecodingTimeOnly& packet : m_decodingTimeOnly) {
    if (packet.key) m_keyFrames.push_back(packet.dts + delay);
  }
  std::sort(m_keyFrames.begin(), m_keyFrames.end());
  m_pictures = std::move(clock);
  return true;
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
