// TimestampJumps: segments of continuous time from a pass over the video packets.
#include "decoder/scan/TimestampJumps.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "decoder/scan/ReorderWindow.h"

extern "C" {
#include <libavutil/mathematics.h>
}

// The first decoding timestamp after each probed byte; a step back, or one more than `forward`
// beyond twice the steps' median (a part of the file of a lower bit rate takes longer steps), is
// a suspected jump.
bool TimestampJumps::Suspected(VideoPacketScan& scan, int64_t forward, int64_t backward) {
  const int64_t bytes = scan.FileBytes();
  // The probes cannot be placed without a size, so the answer is yes and the pass over all packets
  // decides. Failed seeks and reads below are answered the same way.
  if (bytes <= 0) return true;
  std::vector<int64_t> times;
  for (int i = 0; i < kProbes; ++i) {
    // Dividing first keeps the product within the file size: 3200 bytes are probed at 0, 100, 200
    // and so on up to 3100.
    if (FAILED(scan.SeekToByte(bytes / kProbes * i))) return true;
    int64_t dts = AV_NOPTS_VALUE;
    // Reading goes on past packets without a timestamp and stops at the first that has one. A
    // probe that reaches the end of the file without one adds no time.
    if (FAILED(scan.Read([&dts](const VideoPacketScan::Packet& packet) {
          dts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
          return dts == AV_NOPTS_VALUE;
        }))) {
      return true;
    }
    if (dts != AV_NOPTS_VALUE) times.push_back(dts);
  }
  std::vector<int64_t> steps;
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] < times[i - 1] - backward) return true;
    steps.push_back(times[i] - times[i - 1]);
  }
  if (steps.empty()) return false;
  std::vector<int64_t> sorted = steps;
  // Works on a copy because it reorders the elements. With steps of 20, 20, 20 and 90 seconds the
  // median is 20, so the limit at 10 seconds of `forward` is 50 and the last step is suspected.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const int64_t median = sorted[sorted.size() / 2];
  return std::any_of(steps.begin(), steps.end(), [&](int64_t step) { return step > 2 * median + forward; });
}

HRESULT TimestampJumps::Open(const SourceFile& source, const AVStream* stream, VideoPacketScan* scan) {
  m_segments.clear();
  m_keys.clear();
  m_lastShown = AV_NOPTS_VALUE;
  return stream != nullptr && SUCCEEDED(scan->Open(source, stream->index, stream->codecpar->codec_id)) ? S_OK : E_FAIL;
}

HRESULT TimestampJumps::Find(const SourceFile& source, const AVStream* stream, int64_t frameTicks) {
  VideoPacketScan scan;
  if (FAILED(Open(source, stream, &scan))) return E_FAIL;
  const int64_t forward = av_rescale_q(kJumpSeconds, AVRational{1, 1}, stream->time_base);
  const int64_t backward = av_rescale_q(kBackTenths, AVRational{1, 10}, stream->time_base);
  // The probes have moved the demuxer, so the full pass must first go back to byte 0. Returning
  // here leaves no segments and no last shown timestamp.
  if (!Suspected(scan, forward, backward) || FAILED(scan.SeekToByte(0))) return S_OK;
  int64_t offset = 0;
  int64_t expected = AV_NOPTS_VALUE;  // continuous decoding timestamp expected next
  int64_t lastDts = AV_NOPTS_VALUE;   // continuous decoding timestamp of the packet before
  std::vector<Key> keys;
  const HRESULT read = scan.Read([&](const VideoPacketScan::Packet& packet) {
    const int64_t dts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (dts != AV_NOPTS_VALUE) {
      if (expected != AV_NOPTS_VALUE && packet.pos >= 0) {
        // The current offset is already applied, so only a new jump shows as a difference. With
        // frames of 40 ticks and the packet before at 5000, 5040 is expected; a packet at 0
        // differs by -5040, gets offset 5040 and lands on 5040.
        const int64_t delta = dts + offset - expected;
        if (delta > forward || delta < -backward) {
          // Continues one frame after the packet before.
          offset = lastDts + std::max<int64_t>(frameTicks, 1) - dts;
          m_segments.push_back(Segment{packet.pos, offset});
        }
      }
      lastDts = dts + offset;
      expected = lastDts + (packet.duration > 0 ? packet.duration : std::max<int64_t>(frameTicks, 1));
    }
    const int64_t shown = packet.ShownTimestamp();
    // Discarded packets still move the clock above, but do not count as shown.
    if (!packet.discard && shown != AV_NOPTS_VALUE && (m_lastShown == AV_NOPTS_VALUE || shown + offset > m_lastShown)) {
      m_lastShown = shown + offset;
    }
    if (packet.key && packet.pts != AV_NOPTS_VALUE && packet.pos >= 0) keys.push_back(Key{packet.pts + offset, packet.pos});
    return true;
  });
  if (FAILED(read)) {
    m_segments.clear();
    m_lastShown = AV_NOPTS_VALUE;
    return E_FAIL;
  }
  if (!m_segments.empty()) {
    // The bytes before the first jump need a segment of their own with offset 0; it also makes one
    // jump count as two segments, which Any() relies on.
    m_segments.insert(m_segments.begin(), Segment{0, 0});
    m_keys = std::move(keys);
  }
  return S_OK;
}

HRESULT TimestampJumps::FindRestarts(const SourceFile& source, const AVStream* stream, int64_t frameTicks) {
  VideoPacketScan scan;
  if (FAILED(Open(source, stream, &scan))) return E_FAIL;
  // Each run of timestamps as the file has them: its first byte, its earliest and latest picture.
  struct Run {
    int64_t pos;
    int64_t earliest;
    int64_t latest;
  };
  std::vector<Run> runs{Run{0, AV_NOPTS_VALUE, AV_NOPTS_VALUE}};
  std::vector<std::pair<size_t, Key>> keys;  // with the run each lies in
  ReorderWindow reorder(stream->codecpar->video_delay);
  const HRESULT read = scan.Read([&](const VideoPacketScan::Packet& packet) {
    const int64_t pts = packet.ShownTimestamp();
    if (packet.discard || pts == AV_NOPTS_VALUE) return true;
    // A packet of unknown position cannot start a segment, so it stays in the current run.
    if (!reorder.Note(pts) && packet.pos >= 0) {
      reorder.Clear();
      (void)reorder.Note(pts);
      runs.push_back(Run{packet.pos, pts, pts});
    }
    Run& run = runs.back();
    run.earliest = run.earliest == AV_NOPTS_VALUE ? pts : std::min(run.earliest, pts);
    run.latest = run.latest == AV_NOPTS_VALUE ? pts : std::max(run.latest, pts);
    // The run's index is kept instead of an offset, which is unknown until the whole run is read:
    // a reordered picture after the key frame may be the earliest.
    if (packet.key && packet.pos >= 0) keys.emplace_back(runs.size() - 1, Key{pts, packet.pos});
    return true;
  });
  // The window accepts pictures until it is full, so where a second run exists the first one holds
  // pictures and its `latest` is set.
  if (FAILED(read) || runs.size() < 2) return FAILED(read) ? E_FAIL : S_OK;
  // Each run after the first continues one frame after the latest picture before it.
  int64_t latest = runs.front().latest;
  for (size_t i = 0; i < runs.size(); ++i) {
    // If the latest picture so far is at 5000, a frame is 40 ticks and this run's earliest is 200,
    // the offset is 4840 and that picture lands on 5040.
    const int64_t offset = i == 0 ? 0 : latest + std::max<int64_t>(frameTicks, 1) - runs[i].earliest;
    m_segments.push_back(Segment{runs[i].pos, offset});
    latest = std::max(latest, runs[i].latest + offset);
  }
  m_lastShown = latest;
  // Segments were pushed one per run in the same order, so a run's index is also its segment's.
  for (const auto& [run, key] : keys) m_keys.push_back(Key{key.pts + m_segments[run].offset, key.pos});
  return S_OK;
}

int64_t TimestampJumps::OffsetAt(int64_t pos, int64_t previous) const {
  if (m_segments.empty()) return 0;
  if (pos < 0) return previous;
  // Finds the first segment starting after `pos`; the one before it holds the byte. This needs
  // segments in ascending position. With segments at 0 and 9000, byte 8999 belongs to the first
  // and byte 9000 to the second.
  const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), pos,
                                      [](int64_t value, const Segment& segment) { return value < segment.pos; });
  return after == m_segments.begin() ? 0 : std::prev(after)->offset;
}
