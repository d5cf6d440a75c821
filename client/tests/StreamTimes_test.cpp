// Frame times and stream facts through the client and the real service, against ffprobe on files
// made at test time: every picture's time by picture and by time, the range that does not fit the
// shared memory, and the facts (codec, rate, durations, time base, rotation, colour, key frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "client/InTreeNames.h"
#include "testing/AudioMedia.h"
#include "testing/FileCache.h"
#include "testing/FrameMd5.h"
#include "testing/LaunchedService.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"

namespace {

using vorel::testing::Media;
using vorel::testing::MediaFromArguments;
using vorel::testing::MediaPath;
using vorel::testing::ShellQuote;

// ffprobe's text of a time in seconds ("-0.080000", six decimals) in whole microseconds.
int64_t Microseconds(std::string text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  const size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  fraction.resize(6, '0');
  const int64_t value = std::stoll(text.substr(0, point)) * 1000000 + std::stoll(fraction);
  return negative ? -value : value;
}

// The lines ffprobe prints for `entries` of the first video stream, one value a line.
std::vector<std::string> ProbeLines(const std::string& path, const std::string& stream, const std::string& entries) {
  std::string output;
  vorel::testing::OutputAbout(path,
                              "ffprobe -v error -select_streams " + stream + " -show_entries " + entries +
                                  " -of csv=p=0 " + ShellQuote(path),
                              &output);
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ',' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The decoded pictures' best_effort_timestamp_time in presentation order, in microseconds.
std::vector<int64_t> PictureTimes(const std::string& path) {
  std::vector<int64_t> times;
  for (const std::string& line : ProbeLines(path, "v:0", "frame=best_effort_timestamp_time")) {
    times.push_back(Microseconds(line));
  }
  std::sort(times.begin(), times.end());
  return times;
}

AvClientOptions ServiceOptions() {
  AvClientOptions options;
  options.servicePath = vorel::testing::BinPath("VorelAvSvc");
  return options;
}

// A client with `path` open in the numbering asked.
struct OpenFile {
  OpenFile(const std::string& path, AvFrameNumbering numbering) : client(ServiceOptions()) {
    EXPECT_EQ(client.Start(), S_OK);
    EXPECT_EQ(client.SetFrameNumbering(numbering), S_OK);
    opened = client.Open(path);
  }
  // The times of every frame; empty (after a failure) when they cannot be read.
  std::vector<int64_t> AllTimes() {
    int32_t count = 0;
    std::vector<int64_t> times;
    EXPECT_EQ(client.GetFrameCount(&count), S_OK);
    EXPECT_EQ(client.GetFrameTimes(0, count, &times), S_OK);
    EXPECT_EQ(times.size(), static_cast<size_t>(count));
    return times;
  }
  AvClient client;
  HRESULT opened = E_FAIL;
};

std::string WebmOpus() {
  return MediaFromArguments("vp9_opus.webm",
                            "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 "
                            "-c:v libvpx-vp9 -b:v 200k -c:a libopus");
}

// Made from a source of its own, not from a recipe's file: the arguments are the file's key in
// the cache, and a path in them would differ between the Linux tests and the Windows ones.
std::string Rotated(int degrees) {
  return MediaFromArguments("rotated" + std::to_string(degrees) + ".mp4",
                            "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx264 -preset veryfast "
                            "-pix_fmt yuv420p -metadata:s:v:0 rotate=" + std::to_string(degrees));
}

std::string TenBit() {
  return MediaFromArguments("h264_10bit_bt2020.mkv",
                            "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=2 -c:v libx264 -preset veryfast "
                            "-bf 2 -pix_fmt yuv420p10le -colorspace bt2020nc -color_primaries bt2020 "
                            "-color_trc smpte2084 -color_range tv");
}

TEST(FrameTimes, EveryPictureAtFfprobesTimeByPictureAndByTime) {
  struct Case {
    const char* name;
    std::string path;
    bool slotsHoldPictures;  // by time, every picture's time is a slot's (the rate is the stated 30 fps)
  };
  const Case cases[] = {
      {"B-frames", MediaPath(Media::kH264Mp4), true},
      {"variable rate", MediaPath(Media::kVfrRateDropMp4), true},
      // Matroska states no rate: its slots are at the pictures' average rate, 400/19.
      {"variable rate, Matroska", MediaPath(Media::kVfrRateDropMkv), false},
      {"start offset", MediaPath(Media::kStartOffsetMp4), true},
      {"MPEG-TS at 11.4 s", MediaPath(Media::kStartOffsetTs), true},
      {"29.97 fps", MediaPath(Media::kMkv2997), true},
      {"WebM with Opus", WebmOpus(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int64_t> pictures = PictureTimes(c.path);
    ASSERT_FALSE(pictures.empty());
    {
      OpenFile file(c.path, AvFrameNumbering::ByPicture);
      ASSERT_EQ(file.opened, S_OK);
      std::vector<int64_t> times = file.AllTimes();
      EXPECT_EQ(times, pictures);
      const auto count = static_cast<int32_t>(times.size());
      int64_t last = 0;
      ASSERT_EQ(file.client.GetFrameTime(count - 1, &last), S_OK);
      EXPECT_EQ(last, pictures.back());
      EXPECT_EQ(file.client.GetFrameTime(count, &last), E_INVALIDARG);
      EXPECT_EQ(file.client.GetFrameTimes(count - 1, 2, &times), E_INVALIDARG);
      EXPECT_EQ(file.client.GetFrameTime(-1, &last), E_INVALIDARG);
    }
    // By time the frames are the slots from the first picture on: every picture starts one.
    OpenFile file(c.path, AvFrameNumbering::ByTime);
    ASSERT_EQ(file.opened, S_OK);
    const std::vector<int64_t> times = file.AllTimes();
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), pictures.front());
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    for (int64_t picture : c.slotsHoldPictures ? pictures : std::vector<int64_t>{}) {
      EXPECT_TRUE(std::binary_search(times.begin(), times.end(), picture)) << "no frame at " << picture << " us";
    }
  }
}

// 126,000 frames of 8 bytes take more than the region of a 16x16 file (1,000,000 bytes): the
// service refuses the range as a whole, the client asks for it in pieces.
TEST(FrameTimes, RangeBeyondTheSharedMemoryIsRefusedAndTheClientSplitsIt) {
  const std::string path = MediaFromArguments(
      "70_minutes_16x16.mkv", "-f lavfi -i color=size=16x16:rate=30:duration=4200 -c:v libx264 -preset ultrafast -g 3000");
  OpenFile file(path, AvFrameNumbering::ByTime);
  ASSERT_EQ(file.opened, S_OK);
  int32_t count = 0;
  ASSERT_EQ(file.client.GetFrameCount(&count), S_OK);
  ASSERT_EQ(count, 126000);
  uint8_t range[8];
  WriteLe32(0, range);
  WriteLe32(static_cast<uint32_t>(count), range + 4);
  uint32_t written = 1;
  EXPECT_EQ(file.client.Request(static_cast<uint32_t>(AvCommand::GetFrameTimes), range, sizeof range, 10000, &written),
            kStatusTimesDoNotFit);
  EXPECT_EQ(written, 0u);
  // An hour at 30 fps fits in one request.
  WriteLe32(108000, range + 4);
  EXPECT_EQ(file.client.Request(static_cast<uint32_t>(AvCommand::GetFrameTimes), range, sizeof range, 10000, &written),
            S_OK);
  EXPECT_EQ(written, 108000u);
  std::vector<int64_t> times;
  ASSERT_EQ(file.client.GetFrameTimes(0, count, &times), S_OK);
  ASSERT_EQ(times.size(), 126000u);
  const std::vector<int64_t> pictures = PictureTimes(path);
  EXPECT_EQ(times, pictures);
}

TEST(FrameTimes, WithoutVideoOrFileTheServiceSaysSo) {
  OpenFile file(MediaPath(Media::kAudioOnly), AvFrameNumbering::ByTime);
  ASSERT_EQ(file.opened, S_FALSE);
  int64_t time = 0;
  EXPECT_EQ(file.client.GetFrameTime(0, &time), kStatusNoStream);
  std::vector<int64_t> times;
  EXPECT_EQ(file.client.GetFrameTimes(0, 0, &times), kStatusNoStream);
  ASSERT_EQ(file.client.Close(), S_OK);
  AvStreamFacts facts;
  EXPECT_EQ(file.client.GetStreamFacts(&facts), kStatusNoStream);
}

// ffprobe's text of a stated fact; empty where it prints none ("N/A", "unknown").
std::string Stated(const std::string& path, const char* kind, const char* entry) {
  const std::string value = vorel::testing::ProbeStream(path, kind, entry);
  return value == "N/A" || value == "unknown" ? "" : value;
}

std::string Fraction(AvRational32 value) { return std::to_string(value.num) + "/" + std::to_string(value.den); }

void ExpectSeconds(bool present, double value, const std::string& stated) {
  EXPECT_EQ(present, !stated.empty()) << stated;
  if (present && !stated.empty()) { EXPECT_NEAR(value, std::stod(stated), 5e-7) << stated; }
}

void ExpectText(bool present, const std::string& value, const std::string& stated) {
  EXPECT_EQ(present, !stated.empty()) << stated;
  if (present) { EXPECT_EQ(value, stated); }
}

TEST(StreamFacts, AsFfprobeStatesThem) {
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"H.264 with AAC", MediaPath(Media::kH264AacMp4)},
      {"rotated 90", Rotated(90)},
      {"rotated 180", Rotated(180)},
      {"rotated 270", Rotated(270)},
      {"variable rate", MediaPath(Media::kVfrRateDropMp4)},
      {"10-bit BT.2020 PQ", TenBit()},
      {"29.97 fps", MediaPath(Media::kMkv2997)},
      {"WebM with Opus", WebmOpus()},
      {"audio only", MediaPath(Media::kAudioOnly)},
      // GetAudioDuration answers 71147520 here, in a time base of 1/14112000.
      {"MP3 of 5 s", MediaFromArguments("sine_5s.mp3", "-f lavfi -i sine=duration=5 -c:a libmp3lame")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile file(c.path, AvFrameNumbering::ByTime);
    ASSERT_GE(file.opened, S_OK);
    AvStreamFacts facts;
    ASSERT_EQ(file.client.GetStreamFacts(&facts), S_OK);
    const std::string& path = c.path;
    ExpectText(facts.Has(kFactVideoCodec), facts.videoCodec, Stated(path, "v", "codec_name"));
    ExpectText(facts.Has(kFactAudioCodec), facts.audioCodec, Stated(path, "a", "codec_name"));
    ExpectText(facts.Has(kFactFrameRate), Fraction(facts.frameRate), Stated(path, "v", "r_frame_rate"));
    ExpectSeconds(facts.Has(kFactVideoDuration), facts.videoDuration, Stated(path, "v", "duration"));
    ExpectSeconds(facts.Has(kFactAudioDuration), facts.audioDuration, Stated(path, "a", "duration"));
    ExpectText(facts.Has(kFactAudioTimeBase), Fraction(facts.audioTimeBase), Stated(path, "a", "time_base"));
    ExpectText(facts.Has(kFactColourMatrix), facts.colourMatrixName, Stated(path, "v", "color_space"));
    ExpectText(facts.Has(kFactColourRange), facts.colourRangeName, Stated(path, "v", "color_range"));
    ExpectText(facts.Has(kFactColourPrimaries), facts.colourPrimariesName, Stated(path, "v", "color_primaries"));
    ExpectText(facts.Has(kFactColourTransfer), facts.colourTransferName, Stated(path, "v", "color_transfer"));
    const std::vector<std::string> rotation = ProbeLines(path, "v:0", "stream_side_data=rotation");
    EXPECT_EQ(facts.Has(kFactRotation), !rotation.empty());
    if (!rotation.empty()) { EXPECT_EQ(std::to_string(facts.rotation), rotation[0]); }
    EXPECT_FALSE(facts.Has(kFactMirrored));
    // Key frames are known in MP4, whose index lists every sample.
    const bool mp4 = path.ends_with(".mp4");
    EXPECT_EQ(facts.Has(kFactKeyFrames), mp4);
    if (mp4) {
      const std::vector<std::string> flags = ProbeLines(path, "v:0", "packet=flags");
      const auto keys = std::count_if(flags.begin(), flags.end(), [](const std::string& f) { return f[0] == 'K'; });
      EXPECT_EQ(facts.keyFrames, keys);
    }
    const std::vector<int64_t> pictures = PictureTimes(path);
    EXPECT_EQ(facts.Has(kFactStartTime), !pictures.empty());
    if (!pictures.empty()) { EXPECT_EQ(facts.startTime, pictures.front()); }
  }
}

// By picture the rate is the pictures' average as a fraction, and the index knows the key frames
// of any container.
TEST(StreamFacts, ByPictureTheAverageRateAndTheIndexedKeyFrames) {
  for (Media media : {Media::kVfrRateDropMkv, Media::kMkv2997}) {
    SCOPED_TRACE(vorel::testing::MediaName(media));
    const std::string path = MediaPath(media);
    OpenFile file(path, AvFrameNumbering::ByPicture);
    ASSERT_EQ(file.opened, S_OK);
    AvStreamFacts facts;
    ASSERT_EQ(file.client.GetStreamFacts(&facts), S_OK);
    const std::vector<int64_t> pictures = PictureTimes(path);
    ASSERT_TRUE(facts.Has(kFactFrameRate));
    // (pictures - 1) intervals over the span from the first to the last, exactly as a fraction
    // (the times are whole milliseconds in Matroska).
    const double span = static_cast<double>(pictures.back() - pictures.front()) / 1e6;
    EXPECT_NEAR(static_cast<double>(facts.frameRate.num) / facts.frameRate.den,
                static_cast<double>(pictures.size() - 1) / span, 1e-9);
    const std::vector<std::string> flags = ProbeLines(path, "v:0", "packet=flags");
    ASSERT_TRUE(facts.Has(kFactKeyFrames));
    EXPECT_EQ(facts.keyFrames,
              std::count_if(flags.begin(), flags.end(), [](const std::string& f) { return f[0] == 'K'; }));
  }
}

}  // namespace
