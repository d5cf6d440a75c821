// Which H.264, HEVC and MPEG-1/2 video packets a walk may leave out: only those that hold
// non-reference pictures and units of no lasting effect; anything else or anything malformed is
// kept.
#include "decoder/scan/NonReferencePackets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/support/FfmpegPtr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// H.264 NAL unit headers: nal_ref_idc in bits 5-6, the type in bits 0-4.
const Bytes kNonRefSlice = {0x01};
const Bytes kRefSlice = {0x41};
const Bytes kLowRefSlice = {0x21};
const Bytes kNonRefPartitionA = {0x02};
const Bytes kIdr = {0x65};
const Bytes kSei = {0x06};
const Bytes kSps = {0x67};
const Bytes kAud = {0x09};
const Bytes kFiller = {0x0c};
const Bytes kEndOfSequence = {0x0a};
const Bytes kForbiddenBit = {0x81};
// HEVC NAL unit headers: the type in bits 1-6 of the first byte, the layer across both, the
// temporal id plus 1 in bits 0-2 of the second.
const Bytes kTrailN = {0x00, 0x01};
const Bytes kTrailR = {0x02, 0x01};
const Bytes kRaslN = {0x10, 0x01};
const Bytes kCra = {0x2a, 0x01};
const Bytes kHevcAud = {0x46, 0x01};
const Bytes kHevcSei = {0x4e, 0x01};
const Bytes kTrailNTemporalId1 = {0x00, 0x02};
const Bytes kTrailNLayer1 = {0x00, 0x09};

// MPEG-1/2 video units by their start code value.
const Bytes kMpegSlice = {0x01};
const Bytes kSequenceHeader = {0xb3};
const Bytes kGopHeader = {0xb8};
const Bytes kUserData = {0xb2};

// A picture header: temporal reference 0, the picture coding type in bits 3-5 of its third byte.
Bytes MpegPicture(int codingType) { return {0x00, 0x00, static_cast<uint8_t>(codingType << 3)}; }
// An extension, its identifier in the top bits of the byte after the start code value.
Bytes MpegExtension(int identifier) { return {0xb5, static_cast<uint8_t>((identifier << 4) | 0x0f)}; }
const Bytes kBPicture = MpegPicture(3);
const Bytes kPPicture = MpegPicture(2);
const Bytes kPictureCodingExtension = MpegExtension(8);
const Bytes kQuantMatrixExtension = MpegExtension(3);

// A unit: its header and two bytes of payload.
Bytes Unit(const Bytes& header) {
  Bytes unit = header;
  unit.insert(unit.end(), {0x9a, 0x44});
  return unit;
}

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

// Stream parameters of `codec` with its configuration record (avcC, hvcC) of the given prefix
// length and temporal layers, or none (prefix 0: start codes).
class Parameters {
 public:
  explicit Parameters(int prefix, AVCodecID codec = AV_CODEC_ID_H264, int temporalLayers = 1)
      : m_parameters(avcodec_parameters_alloc()) {
    m_parameters->codec_id = codec;
    if (prefix <= 0) return;
    Bytes record;
    if (codec == AV_CODEC_ID_HEVC) {
      record.assign(23, 0);
      record[0] = 1;
      record[21] = static_cast<uint8_t>((temporalLayers << 3) | (prefix - 1));
    } else {
      record = {1, 0x64, 0, 0x1f, static_cast<uint8_t>(0xfc | (prefix - 1)), 0xe0, 0};
    }
    m_parameters->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(m_parameters->extradata, record.data(), record.size());
    m_parameters->extradata_size = static_cast<int>(record.size());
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
  AVCodecID codec;
  std::vector<Bytes> headers;
  bool holds;
};

const UnitsCase kUnitCases[] = {
    {"non-reference slice", AV_CODEC_ID_H264, {kNonRefSlice}, true},
    {"delimiter, two non-reference slices, filler", AV_CODEC_ID_H264, {kAud, kNonRefSlice, kNonRefSlice, kFiller}, true},
    {"non-reference data partition", AV_CODEC_ID_H264, {kNonRefPartitionA}, true},
    {"reference slice", AV_CODEC_ID_H264, {kRefSlice}, false},
    {"slice of the lowest reference priority", AV_CODEC_ID_H264, {kLowRefSlice}, false},
    {"non-reference field with a reference field", AV_CODEC_ID_H264, {kNonRefSlice, kRefSlice}, false},
    {"IDR slice", AV_CODEC_ID_H264, {kIdr}, false},
    {"SEI before a non-reference slice", AV_CODEC_ID_H264, {kSei, kNonRefSlice}, false},
    {"parameter set before a non-reference slice", AV_CODEC_ID_H264, {kSps, kNonRefSlice}, false},
    {"non-reference slice, end of sequence", AV_CODEC_ID_H264, {kNonRefSlice, kEndOfSequence}, false},
    {"forbidden bit set", AV_CODEC_ID_H264, {kForbiddenBit}, false},
    {"delimiter only", AV_CODEC_ID_H264, {kAud}, false},
    {"HEVC TRAIL_N", AV_CODEC_ID_HEVC, {kTrailN}, true},
    {"HEVC delimiter and RASL_N", AV_CODEC_ID_HEVC, {kHevcAud, kRaslN}, true},
    {"HEVC TRAIL_R", AV_CODEC_ID_HEVC, {kTrailR}, false},
    {"HEVC CRA", AV_CODEC_ID_HEVC, {kCra}, false},
    {"HEVC SEI before TRAIL_N", AV_CODEC_ID_HEVC, {kHevcSei, kTrailN}, false},
    {"HEVC TRAIL_N of temporal layer 1", AV_CODEC_ID_HEVC, {kTrailNTemporalId1}, false},
    {"HEVC TRAIL_N of layer 1", AV_CODEC_ID_HEVC, {kTrailNLayer1}, false},
    {"B picture, coding extension, slices", AV_CODEC_ID_MPEG2VIDEO, {kBPicture, kPictureCodingExtension, kMpegSlice, kMpegSlice}, true},
    {"two B fields", AV_CODEC_ID_MPEG2VIDEO, {kBPicture, kMpegSlice, kBPicture, kMpegSlice}, true},
    {"MPEG-1 B picture", AV_CODEC_ID_MPEG1VIDEO, {kBPicture, kMpegSlice}, true},
    {"P picture", AV_CODEC_ID_MPEG2VIDEO, {kPPicture, kMpegSlice}, false},
    {"B field, P field", AV_CODEC_ID_MPEG2VIDEO, {kBPicture, kMpegSlice, kPPicture, kMpegSlice}, false},
    {"slices without a picture", AV_CODEC_ID_MPEG2VIDEO, {kMpegSlice}, false},
    {"sequence header before a B picture", AV_CODEC_ID_MPEG2VIDEO, {kSequenceHeader, kBPicture, kMpegSlice}, false},
    {"GOP header before a B picture", AV_CODEC_ID_MPEG2VIDEO, {kGopHeader, kBPicture, kMpegSlice}, false},
    {"B picture with user data", AV_CODEC_ID_MPEG2VIDEO, {kBPicture, kUserData, kMpegSlice}, false},
    {"B picture with a quantiser matrix", AV_CODEC_ID_MPEG2VIDEO, {kBPicture, kQuantMatrixExtension, kMpegSlice}, false},
};

// H.264 in both framings; HEVC length-prefixed only, since without hvcC its temporal layers are
// unknown and nothing qualifies; MPEG video has start codes only.
TEST(NonReferencePackets, UnitsInEachFraming) {
  for (const UnitsCase& c : kUnitCases) {
    std::vector<Bytes> units;
    for (const Bytes& header : c.headers) units.push_back(Unit(header));
    const bool mpeg = c.codec == AV_CODEC_ID_MPEG1VIDEO || c.codec == AV_CODEC_ID_MPEG2VIDEO;
    for (const int prefix : {0, 1, 2, 4}) {
      if (mpeg && prefix > 0) continue;
      SCOPED_TRACE(std::string(c.name) + (prefix == 0 ? ", start codes" : ", length prefix of " + std::to_string(prefix)));
      const Parameters parameters(prefix, c.codec);
      const bool holds = c.holds && (prefix > 0 || c.codec != AV_CODEC_ID_HEVC);
      EXPECT_EQ(Holds(parameters.get(), prefix == 0 ? StartCoded(units) : LengthPrefixed(units, prefix)), holds);
    }
  }
}

// A sub-layer non-reference picture of a stream with several temporal layers may be a reference
// of a higher layer.
TEST(NonReferencePackets, HevcWithTemporalLayersKeepsEverything) {
  const Bytes slice = LengthPrefixed({Unit(kTrailN)}, 4);
  EXPECT_TRUE(Holds(Parameters(4, AV_CODEC_ID_HEVC, 1).get(), slice));
  EXPECT_FALSE(Holds(Parameters(4, AV_CODEC_ID_HEVC, 2).get(), slice));
  EXPECT_FALSE(Holds(Parameters(4, AV_CODEC_ID_HEVC, 0).get(), slice));  // unknown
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
