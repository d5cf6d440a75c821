// FrameConverter: every picture equals the ffmpeg tool's conversion at every size and thread
// count, with nothing written past the destination; colours follow each picture's matrix and
// range; every format with alpha gives exact BGRA.
#include "decoder/convert/FrameConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "decoder/support/StreamDecoder.h"
#include "decoder/tests/DecoderTestSupport.h"
#include "testing/AudioMedia.h"
#include "testing/FrameMd5.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"

namespace {

using vorel::testing::MediaFromArguments;
using vorel::testing::PictureMd5;
using vorel::testing::ReferenceFrameMd5;

constexpr size_t kGuard = 256;
constexpr uint8_t kGuardByte = 0xA5;
constexpr int kThreadCounts[] = {1, 2, 3, 8, 16};

// Every picture of the file's first video stream, in output order, as FFmpeg decodes it.
std::vector<AVFramePtr> DecodeAll(const std::string& path) {
  std::vector<AVFramePtr> pictures;
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return pictures;
  AVFormatContextPtr format(opened);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return pictures;
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return pictures;
  AVCodecContextPtr codec;
  if (OpenStreamDecoder(format->streams[index], 1, &codec) < 0) return pictures;
  AVPacketPtr packet(av_packet_alloc());
  auto receive = [&]() {
    for (;;) {
      AVFramePtr picture(av_frame_alloc());
      if (avcodec_receive_frame(codec.get(), picture.get()) < 0) return;
      pictures.push_back(std::move(picture));
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0) receive();
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(codec.get(), nullptr);
  receive();
  return pictures;
}

// The tool's moving test picture at any size (it makes even sizes only: an odd one is cut).
std::string TestPicture(int width, int height) {
  return "testsrc2=size=" + std::to_string(width + width % 2) + "x" + std::to_string(height + height % 2) +
         ":rate=25,crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0:exact=1";
}

// Converts into a destination of exactly FrameSize() bytes followed by guard bytes; the MD5 of
// the picture, or empty when the conversion failed or a guard byte changed.
std::string ConvertMd5(FrameConverter& converter, const AVFrame& picture) {
  std::vector<uint8_t> area(static_cast<size_t>(converter.FrameSize()) + kGuard, kGuardByte);
  if (converter.Convert(picture, area.data(), converter.Stride()) != S_OK) {
    ADD_FAILURE() << "conversion failed";
    return "";
  }
  for (size_t i = converter.FrameSize(); i < area.size(); ++i) {
    if (area[i] != kGuardByte) {
      ADD_FAILURE() << "byte " << i - converter.FrameSize() << " past the destination written";
      return "";
    }
  }
  return PictureMd5(area.data(), converter.Width(), converter.Height(), converter.BitsPerPixel() / 8);
}

// Converts every picture of `path` at each thread count and compares with the tool's hashes
// (`reference`, in BGRA when `alpha`). A positive `expectWidth` is checked against the decoded
// size with `expectHeight`.
void ExpectToolFrames(const std::string& path, const std::vector<std::string>& reference, bool alpha,
                      const std::vector<int>& threadCounts, int expectWidth = 0, int expectHeight = 0) {
  const std::vector<AVFramePtr> pictures = DecodeAll(path);
  ASSERT_FALSE(pictures.empty());
  ASSERT_EQ(pictures.size(), reference.size());
  FrameConverter converter;
  const AVFrame& first = *pictures.front();
  if (expectWidth > 0) {
    ASSERT_EQ(first.width, expectWidth);
    ASSERT_EQ(first.height, expectHeight);
  }
  ASSERT_EQ(converter.Configure(first.width, first.height, static_cast<AVPixelFormat>(first.format)), S_OK);
  ASSERT_EQ(converter.BitsPerPixel(), alpha ? 32 : 24);
  for (int threads : threadCounts) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    converter.SetThreadCount(threads);
    for (size_t n = 0; n < pictures.size(); ++n) EXPECT_EQ(ConvertMd5(converter, *pictures[n]), reference[n]) << "frame " << n;
  }
}

// Band borders: widths that are multiples of 8 and not (the scaler's vector writers store 8
// pixels at a time), tiny to HD, odd heights, chroma 4:2:0, 4:2:2 and 4:4:4 at 8 and 10 bits.
TEST(FrameConverterBands, EveryWidthHeightAndThreadCountIsExact) {
  struct Size {
    int width;
    int height;
  };
  const Size sizes[] = {{2, 9}, {6, 31}, {8, 17}, {30, 45}, {101, 33}, {160, 121}, {854, 49}, {1918, 67}, {1920, 35}};
  const char* formats[] = {"yuv420p", "yuv422p", "yuv444p", "yuv420p10le", "yuv422p10le", "yuv444p10le"};
  for (const Size& size : sizes) {
    for (const char* format : formats) {
      const std::string dims = std::to_string(size.width) + "x" + std::to_string(size.height);
      SCOPED_TRACE(dims + " " + format);
      const std::string path = MediaFromArguments(
          "bands_" + dims + "_" + format + ".nut",
          "-f lavfi -i " + TestPicture(size.width, size.height) + " -frames:v 2 -pix_fmt " + format + " -c:v rawvideo");
      ExpectToolFrames(path, ReferenceFrameMd5(path, false), false, {std::begin(kThreadCounts), std::end(kThreadCounts)},
                       size.width, size.height);
    }
  }
}

// Every layout, size and conversion a host can choose equals the tool's conversion with the same
// pixel format, scale and flags, at 1, 3 and 16 threads, for 8-, 10- and 12-bit sources and one
// with alpha; bits per pixel answer the layout's.
TEST(FrameConverterBands, EveryLayoutSizeAndConversionEqualsTheTool) {
  struct Source {
    const char* name;
    const char* arguments;
    bool alpha;
  };
  const std::string input = "-f lavfi -i " + TestPicture(101, 34) + " -frames:v 2 ";
  const Source sources[] = {
      {"yuv420p.nut", "-pix_fmt yuv420p -c:v rawvideo", false},
      {"yuv420p10.mkv", "-pix_fmt yuv420p10le -c:v ffv1", false},
      {"yuv422p12.nut", "-pix_fmt yuv422p12le -c:v rawvideo", false},
      {"yuva420p.nut", "-pix_fmt yuva420p -c:v rawvideo", true},
  };
  struct Choice {
    AvPixelFormat layout;
    int width;
    int height;
    bool fast;
    const char* pixFmt;       // the tool's format without alpha
    const char* alphaPixFmt;  // and with it
    int bits;
    int alphaBits;
  };
  const Choice choices[] = {
      {AvPixelFormat::Rgb, 0, 0, false, "rgb24", "rgba", 24, 32},
      {AvPixelFormat::Gray, 0, 0, false, "gray", "gray", 8, 8},
      {AvPixelFormat::Bgr48, 0, 0, false, "bgr48le", "bgra64le", 48, 64},
      {AvPixelFormat::Rgb48, 0, 0, false, "rgb48le", "rgba64le", 48, 64},
      {AvPixelFormat::Bgr, 50, 17, false, "bgr24", "bgra", 24, 32},
      {AvPixelFormat::Rgb48, 203, 71, false, "rgb48le", "rgba64le", 48, 64},
      {AvPixelFormat::Bgr, 0, 0, true, "bgr24", "bgra", 24, 32},
      {AvPixelFormat::Rgb, 50, 17, true, "rgb24", "rgba", 24, 32},
      {AvPixelFormat::Gray, 0, 0, true, "gray", "gray", 8, 8},
  };
  for (const Source& source : sources) {
    const std::string path = MediaFromArguments(std::string("layout_") + source.name, input + source.arguments);
    const std::vector<AVFramePtr> pictures = DecodeAll(path);
    ASSERT_EQ(pictures.size(), 2u);
    const AVFrame& first = *pictures.front();
    for (const Choice& choice : choices) {
      std::string tool = std::string("-pix_fmt ") + (source.alpha ? choice.alphaPixFmt : choice.pixFmt);
      if (choice.width > 0) tool += " -vf scale=" + std::to_string(choice.width) + ":" + std::to_string(choice.height);
      tool += choice.fast ? " -sws_flags bicubic" : " -sws_flags bicubic+accurate_rnd";
      SCOPED_TRACE(std::string(source.name) + ": " + tool);
      const std::vector<std::string> reference = vorel::testing::ToolFrameMd5(path, tool);
      ASSERT_EQ(reference.size(), 2u);
      OutputChoice output;
      output.layout = choice.layout;
      output.width = choice.width;
      output.height = choice.height;
      output.fast = choice.fast;
      FrameConverter converter;
      ASSERT_EQ(converter.Configure(first.width, first.height, static_cast<AVPixelFormat>(first.format), output), S_OK);
      EXPECT_EQ(converter.BitsPerPixel(), source.alpha ? choice.alphaBits : choice.bits);
      EXPECT_EQ(converter.Width(), choice.width > 0 ? choice.width : 101);
      EXPECT_EQ(converter.Height(), choice.height > 0 ? choice.height : 34);
      for (int threads : {1, 3, 16}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        converter.SetThreadCount(threads);
        for (size_t n = 0; n < pictures.size(); ++n) {
          EXPECT_EQ(ConvertMd5(converter, *pictures[n]), reference[n]) << "frame " << n;
        }
      }
    }
  }
}

// Every turn of a picture, before the conversion (in the source's own format) and after it (a
// format that cannot be turned in its layout), equals the tool's filters of the same names,
// with the output scaled after the turn, at 1 and 16 threads.
TEST(FrameConverterBands, TurnsEqualTheToolsFilters) {
  struct Turn {
    PictureTurn turn;
    const char* filters;
  };
  const Turn turns[] = {
      {PictureTurn::Clockwise, "transpose=clock"},        {PictureTurn::CounterClockwise, "transpose=cclock"},
      {PictureTurn::Transpose, "transpose=cclock_flip"},  {PictureTurn::AntiTranspose, "transpose=clock_flip"},
      {PictureTurn::MirrorX, "hflip"},                    {PictureTurn::MirrorY, "vflip"},
      {PictureTurn::HalfTurn, "hflip,vflip"},
  };
  const std::string input = "-f lavfi -i " + TestPicture(45, 26) + " -frames:v 2 ";
  for (const char* format : {"yuv420p", "yuv420p10le", "yuv444p12le", "yuva420p"}) {
    const std::string path =
        MediaFromArguments(std::string("turn_") + format + ".nut", input + "-pix_fmt " + format + " -c:v rawvideo");
    const std::vector<AVFramePtr> pictures = DecodeAll(path);
    ASSERT_EQ(pictures.size(), 2u);
    const bool alpha = std::string(format) == "yuva420p";
    for (const Turn& turn : turns) {
      for (const bool scaled : {false, true}) {
        const std::string tool = std::string("-vf ") + turn.filters + (scaled ? ",scale=31:20" : "") + " -pix_fmt " +
                                 (alpha ? "bgra" : "bgr24") + " -sws_flags bicubic+accurate_rnd";
        SCOPED_TRACE(std::string(format) + ": " + tool);
        const std::vector<std::string> reference = vorel::testing::ToolFrameMd5(path, tool);
        ASSERT_EQ(reference.size(), 2u);
        OutputChoice output;
        output.turn = turn.turn;
        if (scaled) {
          output.width = 31;
          output.height = 20;
        }
        FrameConverter converter;
        const AVFrame& first = *pictures.front();
        ASSERT_EQ(converter.Configure(first.width, first.height, static_cast<AVPixelFormat>(first.format), output), S_OK);
        EXPECT_EQ(converter.Width(), scaled ? 31 : TurnSwapsSides(turn.turn) ? 26 : 45);
        for (int threads : {1, 16}) {
          SCOPED_TRACE("threads " + std::to_string(threads));
          converter.SetThreadCount(threads);
          for (size_t n = 0; n < pictures.size(); ++n) {
            EXPECT_EQ(ConvertMd5(converter, *pictures[n]), reference[n]) << "frame " << n;
          }
        }
      }
    }
  }
  // A palette cannot be turned in its layout: its output is turned after the conversion, which
  // for an unscaled picture is the same pixels.
  const std::string path = MediaFromArguments("turn_pal8.nut", input + "-pix_fmt pal8 -c:v rawvideo");
  const std::vector<AVFramePtr> pictures = DecodeAll(path);
  ASSERT_EQ(pictures.size(), 2u);
  const std::vector<std::string> reference =
      vorel::testing::ToolFrameMd5(path, "-vf format=bgra,transpose=clock -pix_fmt bgra -sws_flags bicubic+accurate_rnd");
  OutputChoice output;
  output.turn = PictureTurn::Clockwise;
  FrameConverter converter;
  ASSERT_EQ(converter.Configure(45, 26, AV_PIX_FMT_PAL8, output), S_OK);
  converter.SetThreadCount(3);
  for (size_t n = 0; n < pictures.size(); ++n) EXPECT_EQ(ConvertMd5(converter, *pictures[n]), reference[n]) << n;
}

// A stream whose pictures change size (320x240, then 352x288 from picture 100 on): the later
// pictures are scaled to the first one's size as the tool scales them, at every thread count.
TEST(FrameConverterBands, PicturesOfAnotherSizeAreScaledToTheFirstOnesSize) {
  VOREL_SKIP_WITHOUT_ENCODERS(Media::kSizeChangeTs);
  const std::string path = vorel::testing::MediaPath(Media::kSizeChangeTs);
  const std::vector<AVFramePtr> pictures = DecodeAll(path);
  ASSERT_EQ(pictures.size(), 150u);
  ASSERT_EQ(pictures.back()->width, 352);
  ASSERT_EQ(pictures.back()->height, 288);
  ExpectToolFrames(path, ReferenceFrameMd5(path, false), false, {std::begin(kThreadCounts), std::end(kThreadCounts)},
                   320, 240);
}

// The decoder's own output buffer at a set thread count, through Fetch.
TEST(FrameConverterBands, DecoderDeliversExactFramesAtEveryThreadCount) {
  const std::string path = MediaFromArguments(
      "bands_h264_854x120.mkv",
      "-f lavfi -i testsrc2=size=854x120:rate=25 -frames:v 12 -c:v libx264 -preset veryfast -pix_fmt yuv420p");
  const std::vector<std::string> reference = ReferenceFrameMd5(path, false);
  ASSERT_EQ(reference.size(), 12u);
  for (int threads : kThreadCounts) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    TestDecoder decoder;
    decoder.SetScalerThreads(threads);
    ASSERT_EQ(decoder.Open(path.c_str()), S_OK);
    for (int n = 0; n < static_cast<int>(reference.size()); ++n) EXPECT_EQ(FetchMd5(decoder, n), reference[n]) << n;
  }
}

TEST(FrameConverterBands, BadArgumentsAreRefused) {
  FrameConverter converter;
  AVFramePtr picture(av_frame_alloc());
  picture->width = 16;
  picture->height = 8;
  picture->format = AV_PIX_FMT_YUV420P;
  ASSERT_EQ(av_frame_get_buffer(picture.get(), 0), 0);
  std::vector<uint8_t> area(16 * 3 * 8);
  EXPECT_EQ(converter.Convert(*picture, area.data(), 48), E_FAIL);  // not configured
  EXPECT_EQ(converter.Configure(0, 8, AV_PIX_FMT_YUV420P), E_INVALIDARG);
  EXPECT_EQ(converter.Configure(16, 8, AV_PIX_FMT_NONE), E_INVALIDARG);
  ASSERT_EQ(converter.Configure(16, 8, AV_PIX_FMT_YUV420P), S_OK);
  EXPECT_EQ(converter.Stride(), 48);
  EXPECT_EQ(converter.Convert(*picture, nullptr, 48), E_INVALIDARG);
  EXPECT_EQ(converter.Convert(*picture, area.data(), 44), E_INVALIDARG);
  EXPECT_EQ(converter.Convert(*picture, area.data(), 48), S_OK);
  ASSERT_EQ(converter.Configure(18, 8, AV_PIX_FMT_YUV420P), S_OK);
  std::vector<uint8_t> wider(56 * 8);
  EXPECT_EQ(converter.Convert(*picture, wider.data(), 56), S_OK);  // another size is scaled
  picture->width = 0;
  EXPECT_EQ(converter.Convert(*picture, wider.data(), 56), E_FAIL);  // no size
}

// Colour matrices and ranges, as tagged by the encoder (H.264 VUI) or the container (FFV1 in
// Matroska); full-range JPEG formats; untagged sources.
TEST(FrameConverterColours, TaggedAndUntaggedSourcesEqualTheTool) {
  struct Case {
    const char* name;
    const char* arguments;  // after the test picture's input
  };
  const std::string input = "-f lavfi -i testsrc2=size=96x54:rate=25 -frames:v 3 ";
  const std::string h264 = "-c:v libx264 -preset veryfast -pix_fmt yuv420p ";
  const Case cases[] = {
      {"untagged.mkv", ""},
      {"bt709_tv.mkv", "-colorspace bt709 -color_range tv"},
      {"bt709_pc.mkv", "-colorspace bt709 -color_range pc"},
      {"bt2020nc_tv.mkv", "-colorspace bt2020nc -color_range tv"},
      {"bt2020nc_pc.mkv", "-colorspace bt2020nc -color_range pc"},
      {"smpte170m_tv.mkv", "-colorspace smpte170m -color_range tv"},
      {"bt470bg_pc.mkv", "-colorspace bt470bg -color_range pc"},
      {"fcc_tv.mkv", "-colorspace fcc -color_range tv"},
      {"smpte240m_tv.mkv", "-colorspace smpte240m -color_range tv"},
      {"pc_untagged_matrix.mkv", "-color_range pc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MediaFromArguments(std::string("colour_h264_") + c.name, input + h264 + c.arguments);
    ExpectToolFrames(path, ReferenceFrameMd5(path, false), false, {3});
  }
  const Case others[] = {
      {"ffv1_422p10_bt709_tv.mkv", "-pix_fmt yuv422p10le -c:v ffv1 -colorspace bt709 -color_range tv"},
      {"ffv1_444p_bt2020nc_pc.mkv", "-pix_fmt yuv444p -c:v ffv1 -colorspace bt2020nc -color_range pc"},
      {"ffv1_420p10_bt2020nc_tv.mkv", "-pix_fmt yuv420p10le -c:v ffv1 -colorspace bt2020nc -color_range tv"},
      {"mjpeg_yuvj420p.avi", "-pix_fmt yuvj420p -c:v mjpeg -q:v 3"},
      {"mjpeg_yuvj422p_bt709.mkv", "-pix_fmt yuvj422p -c:v mjpeg -q:v 3 -colorspace bt709"},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.name);
    const std::string path = MediaFromArguments(std::string("colour_") + c.name, input + c.arguments);
    ExpectToolFrames(path, ReferenceFrameMd5(path, false), false, {3});
  }
}

// A stream whose matrix and range change between its segments (a new sequence header each):
// BT.709 limited, BT.601 full, then untagged. Through the decoder, as hosts receive it.
TEST(FrameConverterColours, TagsChangingWithinTheStreamAreFollowed) {
  if (vorel::testing::kWindowsMedia)
    GTEST_SKIP() << "its media is joined from a list in this process's own folder, which the Linux side cannot "
                    "make for the Windows tests";
  const std::string input = "-f lavfi -i testsrc2=size=96x54:rate=25 -frames:v 4 ";
  const std::string h264 = "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 4 ";
  const std::string segments[] = {
      MediaFromArguments("colour_change_1.ts", input + h264 + "-colorspace bt709 -color_range tv"),
      MediaFromArguments("colour_change_2.ts", input + h264 + "-colorspace smpte170m -color_range pc"),
      MediaFromArguments("colour_change_3.ts", input + h264),
  };
  const std::string list = vorel::testing::CacheDir() + "/colour_change.txt";
  {
    std::ofstream out(list);
    for (const std::string& segment : segments) out << "file '" << segment << "'\n";
  }
  const std::string path = MediaFromArguments(
      "colour_change.ts", "-f concat -safe 0 -i " + vorel::testing::ShellQuote(list) + " -c copy");
  const std::vector<std::string> reference = ReferenceFrameMd5(path, false);
  ASSERT_EQ(reference.size(), 12u);
  ExpectToolFrames(path, reference, false, {1, 3});
  TestDecoder decoder;
  decoder.SetScalerThreads(3);
  ASSERT_EQ(decoder.Open(path.c_str()), S_OK);
  for (int n = 0; n < 12; ++n) EXPECT_EQ(FetchMd5(decoder, n), reference[n]) << "frame " << n;
  // And backwards, so that every segment's details are set again after another's.
  for (int n = 11; n >= 0; n -= 5) EXPECT_EQ(FetchMd5(decoder, n), reference[n]) << "frame " << n;
}

// Every pixel format with alpha is delivered as 32-bit BGRA equal to the tool's `-pix_fmt bgra`;
// formats without it (padding bytes, grey) as 24 bits.
TEST(FrameConverterAlpha, FormatsWithAlphaGiveExactBgra) {
  struct Case {
    const char* name;
    const char* arguments;  // after the alpha picture's input
    bool alpha;
  };
  // A moving picture whose alpha is its inverted luma.
  const std::string input = "-f lavfi -i " + TestPicture(37, 23) +
                            " -filter_complex '[0]split[c][g];[g]format=gray,negate[a];[c][a]alphamerge' -frames:v 3 ";
  const Case cases[] = {
      {"yuva420p.nut", "-pix_fmt yuva420p -c:v rawvideo", true},
      {"yuva422p.nut", "-pix_fmt yuva422p -c:v rawvideo", true},
      {"yuva444p.nut", "-pix_fmt yuva444p -c:v rawvideo", true},
      {"yuva420p10.mkv", "-pix_fmt yuva420p10le -c:v ffv1", true},
      {"yuva422p10.nut", "-pix_fmt yuva422p10le -c:v rawvideo", true},
      {"yuva444p12.nut", "-pix_fmt yuva444p12le -c:v rawvideo", true},
      {"prores4444.mov", "-pix_fmt yuva444p10le -c:v prores_ks -profile:v 4444", true},
      {"gbrap.mkv", "-pix_fmt gbrap -c:v ffv1", true},
      {"gbrap10.nut", "-pix_fmt gbrap10le -c:v rawvideo", true},
      {"gbrap12.nut", "-pix_fmt gbrap12le -c:v rawvideo", true},
      {"rgba64.mkv", "-pix_fmt rgba64be -c:v png", true},
      {"ya8.mkv", "-pix_fmt ya8 -c:v png", true},
      {"ya16.mkv", "-pix_fmt ya16be -c:v png", true},
      {"pal8.mkv", "-pix_fmt pal8 -c:v png", true},
      {"abgr.nut", "-pix_fmt abgr -c:v rawvideo", true},
      {"rgb0.nut", "-pix_fmt rgb0 -c:v rawvideo", false},
      {"gray.mkv", "-pix_fmt gray -c:v ffv1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MediaFromArguments(std::string("alpha_") + c.name, input + c.arguments);
    const std::vector<std::string> reference = ReferenceFrameMd5(path, c.alpha);
    ASSERT_EQ(reference.size(), 3u);
    ExpectToolFrames(path, reference, c.alpha, {1, 3}, 37, 23);
    TestDecoder decoder;
    decoder.SetScalerThreads(3);
    ASSERT_EQ(decoder.Open(path.c_str()), S_OK);
    int bits = 0;
    ASSERT_EQ(decoder.GetBitsPerPixel(&bits), S_OK);
    EXPECT_EQ(bits, c.alpha ? 32 : 24);
    ASSERT_EQ(decoder.Width(), 37);
    ASSERT_EQ(decoder.Height(), 23);
    EXPECT_EQ(decoder.FrameSize(), vorel::testing::OutputStride(37, bits / 8) * 23);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(FetchMd5(decoder, n), reference[n]) << "frame " << n;
  }
}

}  // namespace
