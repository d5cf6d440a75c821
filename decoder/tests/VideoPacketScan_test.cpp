// VideoPacketScan against ffprobe's list of the same stream's packets: timestamps, key frames and
// packets that are decoded but not shown, in file order; and positioning before a key frame.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "decoder/scan/VideoPacketScan.h"
#include "testing/FileCache.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"

namespace {

using vorel::testing::Media;
using vorel::testing::MediaPath;

// One packet as text: "pts,dts,flags" with N/A for a missing timestamp and flags K and D.
std::string Describe(const VideoPacketScan::Packet& packet) {
  auto ts = [](int64_t v) { return v == AV_NOPTS_VALUE ? std::string("N/A") : std::to_string(v); };
  return ts(packet.pts) + "," + ts(packet.dts) + "," + (packet.key ? "K" : "_") + (packet.discard ? "D" : "_");
}

std::vector<std::string> ProbePackets(const std::string& path) {
  std::string output;
  vorel::testing::OutputAbout(path,
                              "ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts,flags -of csv=p=0 " +
                                  vorel::testing::ShellQuote(path),
                              &output);
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ',') line.pop_back();  // MPEG-TS adds an empty field
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Index and codec of the first video stream, as the decoder's own demuxer finds it.
struct VideoStream {
  int index = -1;
  AVCodecID codec = AV_CODEC_ID_NONE;
};
VideoStream FirstVideoStream(const std::string& path) {
  AVFormatContext* format = nullptr;
  VideoStream found;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return found;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) found = {index, format->streams[index]->codecpar->codec_id};
  }
  avformat_close_input(&format);
  return found;
}

TEST(VideoPacketScan, GivesEveryPacketOfTheStreamAsTheProbeListsThem) {
  // MP4 (index), MPEG-TS (parsed, no index), AVI (no presentation timestamps), an MP4 edit list
  // (packets not shown), FLV (streams announced by their first packet, audio interleaved).
  for (Media media : {Media::kH264Mp4, Media::kH264Ts, Media::kMpeg4Avi, Media::kEditListMp4, Media::kLongAudioFlv}) {
    if (!vorel::testing::Makeable(media)) continue;
    const std::string path = MediaPath(media);
    SCOPED_TRACE(path);
    const VideoStream stream = FirstVideoStream(path);
    ASSERT_GE(stream.index, 0);
    SourceFile source;
    ASSERT_EQ(source.Open(path.c_str()), S_OK);
    VideoPacketScan scan;
    ASSERT_EQ(scan.Open(source, stream.index, stream.codec), S_OK);
    std::vector<VideoPacketScan::Packet> packets;
    ASSERT_EQ(scan.ReadAll(&packets), S_OK);
    std::vector<std::string> scanned;
    for (const auto& packet : packets) scanned.push_back(Describe(packet));
    EXPECT_EQ(scanned, ProbePackets(path));
    EXPECT_GT(scan.TimeBase().num, 0);
  }
}

TEST(VideoPacketScan, SeeksToTheKeyFrameBeforeATimestamp) {
  const std::string path = MediaPath(Media::kH264Mp4);  // key frames every 25 frames
  const VideoStream stream = FirstVideoStream(path);
  SourceFile source;
  ASSERT_EQ(source.Open(path.c_str()), S_OK);
  VideoPacketScan scan;
  ASSERT_EQ(scan.Open(source, stream.index, stream.codec), S_OK);
  std::vector<VideoPacketScan::Packet> all;
  ASSERT_EQ(scan.ReadAll(&all), S_OK);
  std::vector<VideoPacketScan::Packet> keys;
  for (const auto& packet : all) {
    if (packet.key) keys.push_back(packet);
  }
  ASSERT_EQ(keys.size(), 4u);
  ASSERT_EQ(scan.SeekBefore(keys[2].pts + 1), S_OK);
  VideoPacketScan::Packet first;
  ASSERT_EQ(scan.Read([&first](const VideoPacketScan::Packet& packet) {
    first = packet;
    return false;
  }),
            S_OK);
  EXPECT_EQ(Describe(first), Describe(keys[2]));
}

TEST(VideoPacketScan, RefusesAStreamThatIsNotThere) {
  const std::string path = MediaPath(Media::kH264Mp4);
  SourceFile source;
  ASSERT_EQ(source.Open(path.c_str()), S_OK);
  SourceFile missing;
  EXPECT_LT(missing.Open((path + ".missing").c_str()), 0);
  VideoPacketScan scan;
  EXPECT_EQ(scan.Open(source, 5, AV_CODEC_ID_H264), E_FAIL);
  EXPECT_EQ(scan.Open(source, 0, AV_CODEC_ID_HEVC), E_FAIL);
  EXPECT_EQ(scan.Open(missing, 0, AV_CODEC_ID_H264), E_FAIL);
  std::vector<VideoPacketScan::Packet> packets;
  EXPECT_EQ(scan.ReadAll(&packets), E_FAIL);
}

}  // namespace
