// Which H.264 packets a walk may leave out: only those whose every NAL unit is a non-reference
// slice, an access unit delimiter or filler, in both NAL framings; anything else or anything
// malformed is kept.
#include "decoder/NonReferencePackets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/FfmpegPtr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// NAL unit headers: nal_ref_idc in bits 5-6, the type in bits 0-4.
constexpr uint8_t kNonRefSlice = 0x01;
constexpr uint8_t kRefSlice = 0x41;
constexpr uint8_t kLowRefSlice = 0x21;
constexpr uint8_t kNonRefPartitionA = 0x02;
constexpr uint8_t kIdr = 0x65;
constexpr uint8_t kSei = 0x06;
constexpr uint8_t kSps = 0x67;
constexpr uint8_t kAud = 0x09;
constexpr uint8_t kFiller = 0x0c;
constexpr uint8_t kEndOfSequence = 0x0a;
constexpr uint8_t kForbiddenBit = 0x81;

// A unit: its header byte and two bytes of payload.
Bytes Unit(uint8_t header) { return {header, 0x9a, 0x44}; }

Bytes LengthPrefixed(const std::vector<Bytes>& units, int prefix) {
  Bytes out;
  for (const Bytes& unit : units) {
    for (int i = prefix - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(unit.size() >> (8 * i)));
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

Bytes StartCoded(const std::vector<Bytes>& units) {
  Bytes out;
  for (size_t i = 0; i < units.size(); ++i) {
    if (i == 0) out.push_back(0);  // a four-byte start code first, three-byte ones after
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), units[i].begin(), units[i].end());
  }
  return out;
}

// Stream parameters of H.264 (or `codec`) with avcC extradata of the given prefix length, or
// none (start codes).
class Parameters {
 public:
  explicit Parameters(int prefix, AVCodecID codec = AV_CODEC_ID_H264) : m_parameters(avcodec_parameters_alloc()) {
    m_parameters->codec_id = codec;
    if (prefix > 0) {
      const uint8_t avcc[] = {1, 0x64, 0, 0x1f, static_cast<uint8_t>(0xfc | (prefix - 1)), 0xe0, 0};
      m_parameters->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(avcc) + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(m_parameters->extradata, avcc, sizeof(avcc));
      m_parameters->extradata_size = sizeof(avcc);
    }
  }
  ~Parameters() { avcodec_parameters_free(&m_parameters); }
  Parameters(const Parameters&) = delete;
  Parameters& operator=(const Parameters&) = delete;
  const AVCodecParameters* get() const { return m_parameters; }

 private:
  AVCodecParameters* m_parameters;
};

bool Holds(const AVCodecParameters* parameters, const Bytes& bytes) {
  NonReferencePackets packets;
  packets.Configure(parameters);
  AVPacketPtr packet(av_packet_alloc());
  EXPECT_EQ(av_new_packet(packet.get(), static_cast<int>(bytes.size())), 0);
  if (!bytes.empty()) std::memcpy(packet->data, bytes.data(), bytes.size());
  return packets.Holds(*packet);
}

struct UnitsCase {
  const char* name;
  std::vector<uint8_t> headers;
  bool holds;
};

const UnitsCase kUnitCases[] = {
    {"non-reference slice", {kNonRefSlice}, true},
    {"delimiter, two non-reference slices, filler", {kAud, kNonRefSlice, kNonRefSlice, kFiller}, true},
    {"non-reference data partition", {kNonRefPartitionA}, true},
    {"reference slice", {kRefSlice}, false},
    {"slice of the lowest reference priority", {kLowRefSlice}, false},
    {"non-reference field with a reference field", {kNonRefSlice, kRefSlice}, false},
    {"IDR slice", {kIdr}, false},
    {"SEI before a non-reference slice", {kSei, kNonRefSlice}, false},
    {"parameter set before a non-reference slice", {kSps, kNonRefSlice}, false},
    {"non-reference slice, end of sequence", {kNonRefSlice, kEndOfSequence}, false},
    {"forbidden bit set", {kForbiddenBit}, false},
    {"delimiter only", {kAud}, false},
};

TEST(NonReferencePackets, UnitsInEachFraming) {
  for (const UnitsCase& c : kUnitCases) {
    std::vector<Bytes> units;
    for (const uint8_t header : c.headers) units.push_back(Unit(header));
    for (const int prefix : {0, 1, 2, 4}) {
      SCOPED_TRACE(std::string(c.name) + (prefix == 0 ? ", start codes" : ", length prefix of " + std::to_string(prefix)));
      const Parameters parameters(prefix);
      EXPECT_EQ(Holds(parameters.get(), prefix == 0 ? StartCoded(units) : LengthPrefixed(units, prefix)), c.holds);
    }
  }
}

TEST(NonReferencePackets, MalformedOrForeignPacketsAreKept) {
  const Parameters avcc(4);
  const Bytes slice = LengthPrefixed({Unit(kNonRefSlice)}, 4);
  Bytes longer = slice;
  longer[3] = 9;  // a length past the packet's end
  EXPECT_FALSE(Holds(avcc.get(), longer));
  EXPECT_FALSE(Holds(avcc.get(), Bytes{0, 0, 0, 0}));             // a unit of length 0
  EXPECT_FALSE(Holds(avcc.get(), Bytes(slice.begin(), slice.end() - 1)));
  Bytes trailing = slice;
  trailing.push_back(0);  // part of a length prefix
  EXPECT_FALSE(Holds(avcc.get(), trailing));
  EXPECT_FALSE(Holds(avcc.get(), Bytes{}));

  const Parameters annexB(0);
  Bytes garbage = StartCoded({Unit(kNonRefSlice)});
  garbage.insert(garbage.begin(), 0x55);  // bytes before the first start code
  EXPECT_FALSE(Holds(annexB.get(), garbage));
  EXPECT_FALSE(Holds(annexB.get(), Bytes{0, 0, 1}));             // a start code without a unit
  EXPECT_FALSE(Holds(annexB.get(), Bytes{0x01, 0x9a, 0x44}));    // no start code

  EXPECT_FALSE(Holds(Parameters(3).get(), LengthPrefixed({Unit(kNonRefSlice)}, 3)));  // no valid prefix
  EXPECT_FALSE(Holds(Parameters(4, AV_CODEC_ID_HEVC).get(), slice));
  EXPECT_FALSE(Holds(nullptr, slice));
}

// New extradata in a packet changes how the decoder reads the packets after it.
TEST(NonReferencePackets, PacketWithNewExtradataIsKept) {
  const Parameters avcc(4);
  NonReferencePackets packets;
  packets.Configure(avcc.get());
  const Bytes slice = LengthPrefixed({Unit(kNonRefSlice)}, 4);
  AVPacketPtr packet(av_packet_alloc());
  ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(slice.size())), 0);
  std::memcpy(packet->data, slice.data(), slice.size());
  EXPECT_TRUE(packets.Holds(*packet));
  ASSERT_NE(av_packet_new_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, 8), nullptr);
  EXPECT_FALSE(packets.Holds(*packet));
  packets.Reset();
  av_packet_free_side_data(packet.get());
  EXPECT_FALSE(packets.Holds(*packet));
}

}  // namespace
