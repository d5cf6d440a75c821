// The vorelav tool end to end with the real service, on files made with the ffmpeg tool: what it
// prints and writes is checked against what FFmpeg itself reports and decodes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

#include "client/InTreeNames.h"
#include "host/tests/ToolProcess.h"
#include "testing/AudioMedia.h"
#include "testing/FileCache.h"
#include "testing/ForgedMedia.h"
#include "testing/FrameMd5.h"
#include "testing/LaunchedService.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"
#include "testing/SanitizerBuild.h"
#include "testing/TestSystem.h"
#include "testing/TurnedMedia.h"
#include "testing/WaitUntil.h"

extern char** environ;

namespace {

using vorel::testing::Media;
using vorel::testing::MediaPath;
using vorel::testing::ShellQuote;

using host::tests::RunTool;
using host::tests::ScratchDir;
using host::tests::ToolRun;

std::string Quoted(Media media) { return ShellQuote(MediaPath(media)); }

// The members of a flat JSON object as their source text ("320", "\"avc1\"", "null").
std::map<std::string, std::string> ParseFlatJson(const std::string& text) {
  std::map<std::string, std::string> members;
  size_t i = text.find('{');
  if (i == std::string::npos) return members;
  ++i;
  auto skipSpace = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  auto readString = [&] {
    std::string value;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') ++i;
      value += text[i];
    }
    ++i;
    return value;
  };
  for (;;) {
    skipSpace();
    if (i >= text.size() || text[i] != '"') break;
    const std::string key = readString();
    skipSpace();
    if (i >= text.size() || text[i] != ':') break;
    ++i;
    skipSpace();
    std::string value;
    if (i < text.size() && text[i] == '"') {
      value = std::string(1, '"').append(readString()) + '"';
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '}') value += text[i++];
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    }
    members[key] = value;
    skipSpace();
    if (i >= text.size() || text[i] != ',') break;
    ++i;
  }
  return members;
}

double ParseRate(const std::string& fraction) {
  const size_t slash = fraction.find('/');
  return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

TEST(Tool, InfoJsonMatchesFfprobe) {
  for (Media media : {Media::kH264AacMp4, Media::kAlphaMov, Media::kAudioOnly}) {
    SCOPED_TRACE(vorel::testing::MediaName(media));
    const std::string path = MediaPath(media);
    const ToolRun run = RunTool("info --json " + ShellQuote(path), true);
    ASSERT_EQ(0, run.exitCode) << run.output;
    auto json = ParseFlatJson(run.output);
    ASSERT_FALSE(json.empty()) << run.output;
    auto probe = [&](const char* kind, const char* entry) { return vorel::testing::ProbeStream(path, kind, entry); };

    if (probe("v", "width").empty()) {
      for (const char* key : {"width", "height", "bits_per_pixel", "frame_count", "frame_rate", "codec_tag"}) {
        EXPECT_EQ("null", json[key]) << key;
      }
    } else {
      EXPECT_EQ(probe("v", "width"), json["width"]);
      EXPECT_EQ(probe("v", "height"), json["height"]);
      EXPECT_EQ(std::to_string(std::stoul(probe("v", "codec_tag"), nullptr, 16)), json["codec_tag"]);
      const double rate = ParseRate(probe("v", "r_frame_rate"));
      EXPECT_NEAR(rate, std::stod(json["frame_rate"]), rate * 1e-6);
      // The frame count is the stream's duration in whole frame durations.
      const double ticksPerUnit = 1.0 / ParseRate(probe("v", "time_base"));
      const auto ticks = static_cast<int64_t>(ticksPerUnit / rate + 0.5);
      EXPECT_EQ(std::to_string(std::stoll(probe("v", "duration_ts")) / ticks), json["frame_count"]);
      const bool alpha = media == Media::kAlphaMov;
      EXPECT_EQ(alpha ? "32" : "24", json["bits_per_pixel"]);
    }
    if (probe("a", "channels").empty()) {
      EXPECT_EQ("null", json["channels"]);
    } else {
      EXPECT_EQ(probe("a", "channels"), json["channels"]);
      EXPECT_EQ(probe("a", "sample_rate"), json["sample_rate"]);
      EXPECT_EQ(probe("a", "duration_ts"), json["audio_duration"]);
    }
  }
}

TEST(Tool, FramesWithoutRangeWritesEveryFrame) {
  // The whole file with decode-ahead; the images decode back, in order, to the frames.
  const std::string dir = ScratchDir("frames-all");
  const ToolRun run = RunTool("frames " + Quoted(Media::kH264Mkv) + " -o " + ShellQuote(dir) + " --quiet");
  ASSERT_EQ(0, run.exitCode) << run.output;
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(MediaPath(Media::kH264Mkv), false);
  EXPECT_EQ(reference, vorel::testing::ReferenceFrameMd5(dir + "/frame_%06d.png", false));
}

TEST(Tool, FramesWritesTheExactPictures) {
  struct Case {
    Media media;
    const char* format;
    const char* range;
    std::vector<int> frames;
  };
  const Case cases[] = {
      // Decode-ahead over a stepped range, then a single frame far into the file.
      {Media::kH264Mp4, "png", "3:40:4", {3, 7, 11, 15, 19, 23, 27, 31, 35, 39}},
      {Media::kH264Mp4, "bmp", "97", {97}},
      // Negative numbers count from the end of the 100 frames.
      {Media::kH264Mp4, "png", "-1", {99}},
      {Media::kH264Mp4, "bmp", "-3:", {97, 98, 99}},
      {Media::kH264Mp4, "png", ":-97:2", {0, 2}},
      {Media::kAlphaMov, "png", "0:25:6", {0, 6, 12, 18, 24}},
      {Media::kAlphaMov, "bmp", "10:12", {10, 11}},
      // 101 pixels of BGR make rows of 303 bytes padded to 304 in the mapping.
      {Media::kSmall101x10, "png", "0:25:8", {0, 8, 16, 24}},
      {Media::kSmall101x10, "bmp", "3", {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(vorel::testing::MediaName(c.media)) + " " + c.format + " " + c.range);
    const bool alpha = c.media == Media::kAlphaMov;
    const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(MediaPath(c.media), alpha);
    const std::string dir = ScratchDir(std::string("frames-") + c.format);
    const ToolRun run = RunTool("frames " + Quoted(c.media) + " -o " + ShellQuote(dir) + " --format " + c.format +
                                " --range " + c.range);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(c.frames.size(), static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                                 std::filesystem::directory_iterator())));
    for (int n : c.frames) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame_%06d.%s", n, c.format);
      const std::string image = dir + name;
      ASSERT_TRUE(std::filesystem::exists(image)) << image;
      // FFmpeg decodes the image back; its pixels, as BGR or BGRA, must be the frame's.
      const std::vector<std::string> decoded = vorel::testing::ReferenceFrameMd5(image, alpha);
      ASSERT_EQ(1u, decoded.size());
      EXPECT_EQ(reference.at(static_cast<size_t>(n)), decoded[0]) << "frame " << n;
    }
  }
}

// The frame options: images decoded back by FFmpeg equal the tool's frames with the same layout,
// size, conversion and orientation (16-bit PNG keeps 16 bits, gray PNG is gray); bad values are
// usage errors.
TEST(Tool, FramesTakeTheLayoutSizeConversionAndOrientation) {
  struct Case {
    const char* options;
    const char* format;
    const char* toolConversion;  // the same frames from the ffmpeg tool
    const char* imageFormat;     // the images' pixels as FFmpeg decodes them back
  };
  const vorel::testing::TurnedMedia media = vorel::testing::TurnedMediaTable(1).front();  // H.264, turned 90
  const Case cases[] = {
      {"--pixel-format rgb48 --size 45x26 --orientation display", "png",
       "-vf scale=45:26 -pix_fmt rgb48le -sws_flags bicubic+accurate_rnd", "rgb48le"},
      {"--pixel-format bgr48 --orientation display --conversion fast", "png", "-pix_fmt rgb48le -sws_flags bicubic",
       "rgb48le"},
      {"--pixel-format gray --size 31x17", "png", "-vf scale=31:17 -pix_fmt gray -sws_flags bicubic+accurate_rnd", "gray"},
      {"--pixel-format rgb --conversion fast", "bmp", "-pix_fmt bgr24 -sws_flags bicubic", "bgr24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const bool upright = std::string(c.options).find("display") != std::string::npos;
    const std::vector<std::string> reference =
        vorel::testing::ToolFrameMd5(media.path, c.toolConversion, upright ? "" : "-noautorotate ");
    const std::string dir = ScratchDir("frames-choices");
    const ToolRun run = RunTool("frames " + ShellQuote(media.path) + " -o " + ShellQuote(dir) + " --format " + c.format +
                                " --range 0:3 --quiet " + c.options);
    ASSERT_EQ(0, run.exitCode) << run.output;
    for (int n = 0; n < 3; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame_%06d.%s", n, c.format);
      const std::vector<std::string> decoded =
          vorel::testing::ToolFrameMd5(dir + name, std::string("-pix_fmt ") + c.imageFormat);
      ASSERT_EQ(1u, decoded.size());
      EXPECT_EQ(reference.at(static_cast<size_t>(n)), decoded[0]) << "frame " << n;
    }
  }
  for (const char* bad : {"--pixel-format yuv", "--size 0x10", "--size 10", "--size 10x10x", "--orientation up",
                          "--conversion quick", "--pixel-format rgb48 --format bmp"}) {
    SCOPED_TRACE(bad);
    const ToolRun run = RunTool("frames " + ShellQuote(media.path) + " -o " + ShellQuote(ScratchDir("frames-bad")) +
                                " " + bad);
    EXPECT_EQ(2, run.exitCode) << run.output;
  }
}

// The AVI has 86 slots at 15 fps and 26 pictures: by picture, one image per picture, in order;
// info tells the numbering and the count of each.
TEST(Tool, FramesByPictureWritesEveryPicture) {
  const std::string dir = ScratchDir("frames-by-picture");
  const ToolRun run = RunTool("frames " + Quoted(Media::kVfrDroppedAvi) + " --by-picture -o " + ShellQuote(dir) + " --quiet");
  ASSERT_EQ(0, run.exitCode) << run.output;
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(MediaPath(Media::kVfrDroppedAvi), false);
  ASSERT_EQ(reference.size(), 26u);
  EXPECT_EQ(reference, vorel::testing::ReferenceFrameMd5(dir + "/frame_%06d.png", false));

  for (const auto& [option, count, numbering] : {std::tuple{"", "86", "\"by time\""},
                                                 std::tuple{" --by-picture", "26", "\"by picture\""}}) {
    SCOPED_TRACE(option);
    const ToolRun info = RunTool("info --json" + std::string(option) + " " + Quoted(Media::kVfrDroppedAvi), true);
    ASSERT_EQ(0, info.exitCode) << info.output;
    const auto json = ParseFlatJson(info.output);
    EXPECT_EQ(json.at("frame_count"), count);
    EXPECT_EQ(json.at("frame_numbering"), numbering);
  }
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le(const std::vector<char>& bytes, size_t offset, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes.at(offset + i));
  return value;
}

TEST(Tool, AudioWritesTheSamplesOfTheBlock) {
  // 12 s of stereo at 48 kHz is 2.3 MB: the block arrives in three chunks. The channels differ
  // and the level ramps, so a chunk out of place or a swapped channel shows.
  const std::string longPcm = vorel::testing::MediaFromArguments(
      "ramp-12s.wav",
      "-f lavfi -i \"aevalsrc=sin(440*2*PI*t)*t/12|cos(300*2*PI*t)*0.5:s=48000:d=12\" -c:a pcm_s16le");
  for (const std::string& path : {longPcm, MediaPath(Media::kH264AacMp4)}) {
    SCOPED_TRACE(path);
    AvClientOptions options;
    options.servicePath = vorel::testing::BinPath("VorelAvSvc");
    AvClient client(options);
    ASSERT_EQ(S_OK, client.Start());
    ASSERT_TRUE(SUCCEEDED(client.Open(path)));
    AudioBlock block;
    ASSERT_EQ(S_OK, client.ReadAudio(&block));
    ASSERT_EQ(S_OK, client.Shutdown());

    const std::string wav = ScratchDir("audio") + "/out.wav";
    const ToolRun run = RunTool("audio " + ShellQuote(path) + " -o " + ShellQuote(wav));
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<char> file = ReadFile(wav);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(file.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(1u, Le(file, 20, 2));  // integer PCM
    EXPECT_EQ(static_cast<uint32_t>(block.header.channels), Le(file, 22, 2));
    EXPECT_EQ(static_cast<uint32_t>(block.header.sampleRate), Le(file, 24, 4));
    EXPECT_EQ(16u, Le(file, 34, 2));
    EXPECT_EQ(0, std::memcmp(file.data() + 36, "data", 4));
    ASSERT_EQ(block.SampleBytes(), Le(file, 40, 4));
    ASSERT_EQ(block.SampleBytes(), file.size() - 44);
    EXPECT_EQ(0, std::memcmp(file.data() + 44, block.Samples(), block.SampleBytes()));
    if (path == longPcm) {
      const std::vector<char> reference = vorel::testing::ReferenceS16(path);
      ASSERT_EQ(reference.size(), block.SampleBytes());
      EXPECT_EQ(0, std::memcmp(reference.data(), block.Samples(), reference.size()));
    }
  }
}

// --start and --end in seconds: the WAV holds exactly those sample frames of the tool's decode,
// read by windows (an MP3 and AAC beside video); a start at the end writes nothing, with a message.
TEST(Tool, AudioFromStartToEnd) {
  const std::vector<std::string> paths = vorel::testing::AudioWindowMedia();
  ASSERT_FALSE(paths.empty());
  for (const std::string& path : {paths.front(), paths.back()}) {
    SCOPED_TRACE(path);
    const std::vector<char> reference = vorel::testing::ReferenceS16(path);
    const std::string wav = ScratchDir("audio-part") + "/part.wav";
    struct Case {
      std::string range;
      size_t first;
      size_t end;
    };
    const Case cases[] = {{"--start 1.5 --end 4.25", 72000, 204000},
                          {"--start=7.000021", 336001, reference.size() / 4},
                          {"--end 0.5", 0, 24000}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.range);
      const ToolRun run = RunTool("audio " + ShellQuote(path) + " -o " + ShellQuote(wav) + " " + c.range + " --quiet");
      ASSERT_EQ(0, run.exitCode) << run.output;
      const std::vector<char> file = ReadFile(wav);
      ASSERT_EQ(file.size(), 44 + (c.end - c.first) * 4);
      EXPECT_EQ(Le(file, 40, 4), (c.end - c.first) * 4);
      EXPECT_EQ(0, std::memcmp(file.data() + 44, reference.data() + c.first * 4, file.size() - 44));
    }
    const ToolRun past = RunTool("audio " + ShellQuote(path) + " -o " + ShellQuote(wav) + " --start 60 --quiet");
    EXPECT_EQ(1, past.exitCode);
    EXPECT_NE(past.output.find("--start lies at or past the end"), std::string::npos) << past.output;
    EXPECT_EQ(2, RunTool("audio " + ShellQuote(path) + " -o " + ShellQuote(wav) + " --start 2 --end 1").exitCode);
  }
}

TEST(Tool, FailuresNameTheFileAndTheStatus) {
  const std::string dir = ScratchDir("failures");
  const std::string text = dir + "/notes.txt";
  std::ofstream(text) << "these are not pictures\n";
  struct Case {
    std::string arguments;
    int exitCode;
    std::vector<std::string> said;
    std::string environment = "";
  };
  const std::string fake = " --service " + ShellQuote(vorel::testing::BinPath("FakeAvSvc")) + " ";
  const std::string lying = ShellQuote(vorel::testing::LyingFlac());
  const Case cases[] = {
      // Read by windows, a header that claims more than one block holds is no hindrance.
      {"audio " + lying + " -o " + ShellQuote(dir + "/l.wav"), 0, {"wrote 96000 sample frames"}},
      {"info " + lying, 0, {"audio duration  none (E_AUDIO_TOO_LARGE (0x80070216))"}},
      {"info " + ShellQuote(dir + "/missing.mp4"), 3, {"missing.mp4", "no such file", "ERROR_FILE_NOT_FOUND (0x80070002)"}},
      {"info " + ShellQuote(text), 4, {"notes.txt", "not a media file", "E_FAIL (0x80004005)"}},
      {"frames " + Quoted(Media::kAudioOnly) + " -o " + ShellQuote(dir), 4, {"no video stream"}},
      {"audio " + Quoted(Media::kH264Mp4) + " -o " + ShellQuote(dir + "/a.wav"), 4, {"no audio stream", "E_POINTER (0x80004003)"}},
      {"info --service " + ShellQuote(dir + "/NoService") + " " + Quoted(Media::kH264Mp4), 5, {"service not found", "NoService"}},
      {"frames " + Quoted(Media::kH264Mp4) + " -o " + ShellQuote(dir) + " --range 9:3", 2, {"invalid range"}},
      // Frames the file lacks are an error of the work, which names the last frame there is.
      {"frames " + Quoted(Media::kH264Mp4) + " -o " + ShellQuote(dir) + " --range 100:", 1,
       {"the range 100: holds no frame: its last frame is 99 (100 frames)"}},
      {"frames " + Quoted(Media::kH264Mp4) + " -o " + ShellQuote(dir) + " --range 100", 1,
       {"frame 100 is past the end: its last frame is 99 (100 frames)"}},
      {"frames " + Quoted(Media::kH264Mp4) + " -o " + ShellQuote(dir) + " --range -101", 1,
       {"frame -101 is before the first frame: its last frame is 99"}},
      {"frames " + Quoted(Media::kH264Mp4) + " -o " + ShellQuote(dir) + " --range -3:-5", 2, {"invalid range"}},
      {"bench " + Quoted(Media::kAudioOnly), 4, {"has no video stream"}},
      {"frames " + Quoted(Media::kH264Mp4), 2, {"-o DIR"}},
      {"info --frobnicate " + Quoted(Media::kH264Mp4), 2, {"unknown option --frobnicate"}},
      {"transcode x", 2, {"unknown command 'transcode'"}},
      {"info" + fake + Quoted(Media::kH264Mp4), 6, {"died during Open", "ERROR_BROKEN_PIPE (0x8007006D)"},
       "FAKEAVSVC_MODE=die:1"},
      {"frames" + fake + Quoted(Media::kH264Mp4) + " -o " + ShellQuote(dir), 6,
       // An abort is signal 6 on POSIX and exit code 3 on Windows.
       {"frame 0 cannot be decoded", "died during Fetch", vorel::testing::kWindows ? "exit code 3" : "signal 6"},
       "FAKEAVSVC_MODE=die:6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = RunTool(c.arguments, false, c.environment);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
    for (const std::string& piece : c.said) EXPECT_NE(std::string::npos, run.output.find(piece)) << run.output;
  }
}

// Under a ceiling of 512 MiB, a picture of 16000 x 16000 and an MP4 claiming 80 million samples.
// Sanitizers end a process whose allocation is refused, and Wine does not hold a job to its limit.
TEST(Tool, FilesThatNeedMoreMemoryThanTheServiceMayTakeSaySo) {
  if (vorel::testing::kWindows || vorel::testing::kAddressSanitizer || vorel::testing::kThreadSanitizer) {
    GTEST_SKIP() << "a refused allocation does not come back as a failure here";
  }
  for (const std::string& file : {vorel::testing::ForgedY4m("huge.y4m", 16000, 16000, 1, 64),
                                  vorel::testing::ForgedMp4("samples.mp4", 80000000)}) {
    SCOPED_TRACE(file);
    const ToolRun run = RunTool("info " + ShellQuote(file), false, "VORELAV_MEMORY_LIMIT_MB=512");
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(file + ": cannot be opened: it needs more memory")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("out of memory: E_OUTOFMEMORY (0x8007000E)")) << run.output;
  }
}

// What the tool says it wrote counts in words: "1 channel", "1 frame".
TEST(Tool, ReportsCountTheirNouns) {
  const std::string mono = vorel::testing::MediaFromArguments(
      "mono-1s.wav", "-f lavfi -i \"sine=frequency=440:sample_rate=8000:duration=1\" -ac 1 -c:a pcm_s16le");
  const std::string dir = ScratchDir("counted");
  const ToolRun audio = RunTool("audio " + ShellQuote(mono) + " -o " + ShellQuote(dir + "/mono.wav") + " --quiet");
  ASSERT_EQ(0, audio.exitCode) << audio.output;
  EXPECT_NE(std::string::npos, audio.output.find("wrote 8000 sample frames, 1 channel at 8000 Hz")) << audio.output;
  const ToolRun frame = RunTool("frames " + Quoted(Media::kH264Mp4) + " -o " + ShellQuote(dir) + " --range -1 --quiet");
  ASSERT_EQ(0, frame.exitCode) << frame.output;
  EXPECT_NE(std::string::npos, frame.output.find("wrote 1 frame to")) << frame.output;
}

TEST(Tool, BenchPrintsItsTable) {
  const ToolRun run = RunTool("bench " + Quoted(Media::kH264Mp4) + " --samples 5", true);
  ASSERT_EQ(0, run.exitCode) << run.output;
  for (const char* row : {"sequential playback", "random access median", "random access p95", "round trip median",
                          "round trip p99"}) {
    EXPECT_NE(std::string::npos, run.output.find(row)) << run.output;
  }
}

// The file holds 100 frames: a playback of all of them plays the last one too, and a request for
// more plays what there is.
TEST(Tool, BenchPlaysTheFramesAskedUpToTheCount) {
  for (const char* frames : {"100", "150"}) {
    SCOPED_TRACE(frames);
    const ToolRun run =
        RunTool("bench " + Quoted(Media::kH264Mp4) + " --samples 5 --frames " + std::string(frames), true);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(", 100 frames\n")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(" 100 frames, decode-ahead")) << run.output;
  }
}

TEST(Tool, EverySubcommandHasHelp) {
  for (const char* name : {"info", "frames", "audio", "bench"}) {
    SCOPED_TRACE(name);
    const ToolRun run = RunTool(std::string(name) + " --help");
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(0u, run.output.find(std::string("usage: vorelav ") + name)) << run.output;
  }
  const ToolRun overview = RunTool("--help");
  EXPECT_EQ(0, overview.exitCode);
  EXPECT_NE(std::string::npos, overview.output.find("exit codes"));
  // The version is the project's, on standard output.
  const ToolRun version = RunTool("--version", true);
  EXPECT_EQ(0, version.exitCode);
  EXPECT_EQ(std::string("vorelav ") + VOREL_VERSION + "\n", version.output);
}

TEST(Tool, ClientOpensOneFileAfterAnother) {
  AvClientOptions options;
  options.servicePath = vorel::testing::BinPath("VorelAvSvc");
  AvClient client(options);
  ASSERT_EQ(S_OK, client.Start());
  FrameView frame;
  ASSERT_EQ(S_OK, client.Open(MediaPath(Media::kH264Mp4)));
  ASSERT_TRUE(SUCCEEDED(client.Fetch(0, &frame)));
  EXPECT_EQ(320, frame.width);
  // The second file has another size and depth: a new region of its own.
  ASSERT_EQ(S_OK, client.Open(MediaPath(Media::kAlphaMov)));
  ASSERT_TRUE(SUCCEEDED(client.Fetch(3, &frame)));
  EXPECT_EQ(160, frame.width);
  EXPECT_EQ(120, frame.height);
  EXPECT_EQ(32, frame.bitsPerPixel);
  EXPECT_EQ(640, frame.stride);
  EXPECT_EQ(vorel::testing::ReferenceFrameMd5(MediaPath(Media::kAlphaMov), true).at(3),
            vorel::testing::PictureMd5(frame.pixels, frame.width, frame.height, 4));
  EXPECT_EQ(S_OK, client.Close());
  // Without a file the service refuses the fetch and goes on serving.
  EXPECT_TRUE(FAILED(client.Fetch(0, &frame)));
  EXPECT_EQ(ServiceState::Connected, client.State());
}

// The stream facts in JSON, as ffprobe states them, and null where the file states none: WebM keeps
// no duration per stream, so its Opus audio's duration is null, not the 0 GetAudioDuration answers.
TEST(Tool, InfoJsonStreamFactsAsFfprobeNullWhereUnstated) {
  const std::string webm = vorel::testing::MediaFromArguments(
      "vp9_opus.webm",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 -c:v libvpx-vp9 -b:v 200k "
      "-c:a libopus");
  for (const std::string& path : {webm, MediaPath(Media::kRotatedMp4), MediaPath(Media::kMkv2997)}) {
    SCOPED_TRACE(path);
    const ToolRun run = RunTool("info --json " + ShellQuote(path), true);
    ASSERT_EQ(0, run.exitCode) << run.output;
    auto json = ParseFlatJson(run.output);
    // ffprobe's value as the tool's JSON writes it: quoted text, a bare number, or null for none.
    const auto stated = [&](const char* kind, const char* entry, bool text) -> std::string {
      const std::string value = vorel::testing::ProbeStream(path, kind, entry);
      if (value.empty() || value == "N/A" || value == "unknown") return "null";
      return text ? "\"" + value + "\"" : value;
    };
    EXPECT_EQ(stated("v", "codec_name", true), json["codec"]);
    EXPECT_EQ(stated("a", "codec_name", true), json["audio_codec"]);
    EXPECT_EQ(stated("v", "r_frame_rate", true), json["frame_rate_fraction"]);
    EXPECT_EQ(stated("a", "time_base", true), json["audio_time_base"]);
    EXPECT_EQ(stated("v", "color_range", true), json["colour_range"]);
    const std::string duration = stated("v", "duration", false);
    EXPECT_EQ(duration == "null", json["duration"] == "null") << json["duration"];
    if (duration != "null") {
      EXPECT_NEAR(std::stod(duration), std::stod(json["duration"]), 5e-7);
    }
    const std::string audioDuration = stated("a", "duration_ts", false);
    EXPECT_EQ(audioDuration, json["audio_duration"]);
    EXPECT_EQ(audioDuration == "null", json["audio_seconds"] == "null");
    std::string rotation;
    vorel::testing::OutputAbout(path,
                                "ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation "
                                "-of default=noprint_wrappers=1:nokey=1 " + ShellQuote(path),
                                &rotation);
    while (!rotation.empty() && std::isspace(static_cast<unsigned char>(rotation.back()))) rotation.pop_back();
    EXPECT_EQ(rotation.empty() ? "null" : rotation, json["rotation"]);
  }
}

}  // namespace
