// PictureIndex from packets in file order: presentation order, what spoils an index, key frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "decoder/scan/PictureIndex.h"

namespace {

using Packet = VideoPacketScan::Packet;
constexpr int64_t kNone = AV_NOPTS_VALUE;

Packet P(int64_t pts, int64_t dts, bool key = false, bool discard = false) {
  Packet packet;
  packet.pts = pts;
  packet.dts = dts;
  packet.key = key;
  packet.discard = discard;
  return packet;
}

TEST(PictureIndex, BuildsOrRefuses) {
  struct Case {
    const char* what;
    std::vector<Packet> packets;
    HRESULT status;
    std::vector<int64_t> pictures;
  };
  const Case cases[] = {
      {"B-frames come out in presentation order", {P(0, -2, true), P(3, -1), P(1, 0), P(2, 1)}, S_OK, {0, 1, 2, 3}},
      {"decoding timestamps where there are no others (AVI)", {P(kNone, 0, true), P(kNone, 1), P(2, 2)}, S_OK, {0, 1, 2}},
      // MPEG-PS: a PES packet without PTS in a stream shown one frame after it is decoded.
      {"a decoding timestamp alone, shifted as the others are", {P(1, 0, true), P(2, 1), P(kNone, 2), P(4, 3)}, S_OK,
       {1, 2, 3, 4}},
      {"with reordering, where no shift holds", {P(1, 0, true), P(3, 1), P(kNone, 2), P(5, 3)}, S_OK, {1, 2, 3, 5}},
      // MPEG-PS with B-frames: the reference picture decoded at 4 lacks its PTS (7); at its decoding
      // time it would share 4 with the one before, so the pictures go on the decoding clock.
      {"B-frames on the decoding clock",
       {P(1, 0, true), P(4, 1), P(2, 2), P(3, 3), P(kNone, 4), P(5, 5), P(6, 6), P(10, 7), P(8, 8), P(9, 9)}, S_OK,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a presentation time off the decoding clock", {P(1, 0, true), P(3, 1), P(2, 2), P(kNone, 3), P(9, 4)}, E_FAIL, {}},
      {"packets that are not shown are left out", {P(-1, -1, true, true), P(0, 0), P(1, 1)}, S_OK, {0, 1}},
      {"a packet without any timestamp", {P(0, 0, true), P(kNone, kNone), P(2, 2)}, E_FAIL, {}},
      {"two pictures at one time", {P(0, 0, true), P(1, 1), P(1, 2)}, E_FAIL, {}},
      {"recordings joined: timestamps restart at a key frame, numbered in file order",
       {P(0, 0, true), P(1, 1), P(2, 2), P(0, 0, true), P(1, 1)}, S_FALSE, {0, 1, 2, 3, 4}},
      {"recordings with B-frames joined", {P(0, -1, true), P(2, 0), P(1, 1), P(0, -1, true), P(2, 0), P(1, 1)}, E_FAIL, {}},
      {"nothing shown", {P(0, 0, true, true)}, E_FAIL, {}},
      {"no packet", {}, E_FAIL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureIndex index;
    for (const Packet& packet : c.packets) index.Add(packet);
    EXPECT_EQ(index.Finish(), c.status);
    std::vector<int64_t> pictures;
    for (int n = 0; n < index.Count(); ++n) pictures.push_back(index.Timestamp(n));
    EXPECT_EQ(pictures, c.pictures);
  }
}

// Key frames of an open GOP: the leading pictures 20 to 23 follow the key frame at 24 in file
// order but lie before it, so decoding them starts from the key frame before (0).
TEST(PictureIndex, KeyFramesNeighboursAndRate) {
  PictureIndex index;
  std::vector<Packet> packets = {P(0, 0, true)};
  for (int64_t t = 1; t < 20; ++t) packets.push_back(P(t, t));
  packets.push_back(P(24, 20, true));
  for (int64_t t = 20; t < 24; ++t) packets.push_back(P(t, t + 1));
  packets.push_back(P(30, 25));  // a gap: nothing shown from 25 to 29
  for (const Packet& packet : packets) index.Add(packet);
  ASSERT_EQ(index.Finish(), S_OK);
  ASSERT_EQ(index.Count(), 26);
  EXPECT_EQ(index.KeyFrameAtOrBefore(22), 0);   // picture 22 at 22
  EXPECT_EQ(index.KeyFrameAtOrBefore(24), 24);  // picture 24 is the key frame
  EXPECT_EQ(index.KeyFrameAtOrBefore(25), 24);  // picture 25 at 30
  EXPECT_EQ(index.NextAfter(24), 30);
  EXPECT_EQ(index.NextAfter(-5), 0);
  EXPECT_EQ(index.NextAfter(30), std::numeric_limits<int64_t>::max());
  EXPECT_DOUBLE_EQ(index.AverageRate(AVRational{1, 10}), 25 / 3.0);  // 25 intervals over 3 s
  EXPECT_EQ(index.AverageRate(AVRational{0, 1}), 0.0);
  index.MoveFirstTo(100);
  EXPECT_EQ(index.Timestamp(0), 100);
  EXPECT_EQ(index.KeyFrameAtOrBefore(25), 124);
}

}  // namespace
