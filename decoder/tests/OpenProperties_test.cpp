// Opening media and its properties, against what ffprobe reports for the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decoder/tests/DecoderTestSupport.h"

namespace {

using vorel::testing::MediaPath;
using vorel::testing::ProbeStream;

class VideoProperties : public testing::TestWithParam<VideoCase> {};

// ffprobe's frame rate "num/den" as a float.
float ProbeRate(const std::string& path) {
  const std::string rate = ProbeStream(path, "v", "r_frame_rate");
  const double num = std::stod(rate.substr(0, rate.find('/')));
  const double den = std::stod(rate.substr(rate.find('/') + 1));
  return static_cast<float>(num / den);
}

TEST_P(VideoProperties, MatchProbeAndReference) {
  VOREL_SKIP_WITHOUT_ENCODERS(GetParam().media);
  VOREL_SKIP_WITHOUT_DECODER(GetParam());
  const std::string path = MediaPath(GetParam().media);
  TestDecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str()), S_OK);
  EXPECT_STREQ(decoder.GetName(), path.c_str());
  int value = 0;
  ASSERT_EQ(decoder.GetWidth(&value), S_OK);
  EXPECT_EQ(value, std::stoi(ProbeStream(path, "v", "width")));
  ASSERT_EQ(decoder.GetHeight(&value), S_OK);
  EXPECT_EQ(value, std::stoi(ProbeStream(path, "v", "height")));
  ASSERT_EQ(decoder.GetBitsPerPixel(&value), S_OK);
  EXPECT_EQ(value, GetParam().alpha ? 32 : 24);
  ASSERT_EQ(decoder.GetCodecTag(&value), S_OK);
  EXPECT_EQ(static_cast<unsigned>(value), std::stoul(ProbeStream(path, "v", "codec_tag"), nullptr, 16));
  float rate = 0;
  ASSERT_EQ(decoder.GetFrameRate(&rate), S_OK);
  EXPECT_EQ(rate, ProbeRate(path));
  // The frame count is the number of pictures the reference decode gives.
  ASSERT_EQ(decoder.GetFrameCount(&value), S_OK);
  EXPECT_EQ(static_cast<size_t>(value), ReferenceHashes(GetParam().media, GetParam().alpha, GetParam().decoder).size());
  const int stride = vorel::testing::OutputStride(decoder.Width(), decoder.BitsPerPixel() / 8);
  EXPECT_EQ(decoder.FrameSize(), stride * decoder.Height());
  EXPECT_EQ(decoder.IAvStream::FrameSize(), decoder.FrameSize());
  EXPECT_EQ(decoder.OutputLineSize(), stride);
}

INSTANTIATE_TEST_SUITE_P(Files, VideoProperties,
                         testing::Values(VideoCase{Media::kH264Mp4, false}, VideoCase{Media::kH264Mkv, false},
                                         VideoCase{Media::kH264Ts, false}, VideoCase{Media::kMpeg4Avi, false},
                                         VideoCase{Media::kOpenGopHevc, false}, VideoCase{Media::kAlphaMov, true},
                                         VideoCase{Media::kAlphaPngMkv, true}, VideoCase{Media::kMkv2997, false},
                                         VideoCase{Media::kSmall101x10, false},
                                         VideoCase{Media::kSmallAlpha101x10, true},
                                         VideoCase{Media::kVp9AlphaWebm, true, "libvpx-vp9"},
                                         VideoCase{Media::kVp8AlphaWebm, true, "libvpx"},
                                         VideoCase{Media::kSizeChangeTs, false}),
                         CaseName);

TEST(OpenProperties, FrameSizeOfOddWidths) {
  struct Case {
    Media media;
    int bits;
    int frameSize;
    int lineSize;
  };
  for (const Case& c : {Case{Media::kSmall101x10, 24, 3040, 304}, Case{Media::kSmallAlpha101x10, 32, 4040, 404}}) {
    SCOPED_TRACE(vorel::testing::MediaName(c.media));
    TestDecoder decoder;
    ASSERT_EQ(decoder.Open(MediaPath(c.media).c_str()), S_OK);
    EXPECT_EQ(decoder.BitsPerPixel(), c.bits);
    EXPECT_EQ(decoder.FrameSize(), c.frameSize);
    EXPECT_EQ(decoder.IAvStream::FrameSize(), c.frameSize);
    EXPECT_EQ(decoder.OutputLineSize(), c.lineSize);
  }
}

TEST(OpenProperties, Matroska2997CountsItsFrames) {
  TestDecoder decoder;
  ASSERT_EQ(decoder.Open(MediaPath(Media::kMkv2997).c_str()), S_OK);
  int count = 0;
  ASSERT_EQ(decoder.GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, 300);
  float rate = 0;
  ASSERT_EQ(decoder.GetFrameRate(&rate), S_OK);
  EXPECT_EQ(rate, static_cast<float>(30000.0 / 1001.0));
}

TEST(OpenProperties, WithoutMediaEveryGetterFails) {
  TestDecoder decoder;
  EXPECT_EQ(decoder.Width(), 0);
  EXPECT_EQ(decoder.Height(), 0);
  EXPECT_EQ(decoder.FrameSize(), 0);
  EXPECT_EQ(decoder.BitsPerPixel(), 24);
  EXPECT_STREQ(decoder.GetName(), "");
  EXPECT_FALSE(decoder.HasBuffers());
  EXPECT_FALSE(decoder.IsDecodeAheadRunning());
  EXPECT_FALSE(decoder.IsStopRequested());
  int value = 12345;
  float rate = 1.5f;
  int index = 0;
  ASSERT_EQ(decoder.GetFrameIndex(&index), S_OK);
  EXPECT_EQ(index, -1);
  HRESULT (FfInProc::*const getters[])(int*) = {
      &FfInProc::GetWidth,       &FfInProc::GetHeight,   &FfInProc::GetBitsPerPixel,
      &FfInProc::GetFrameCount,  &FfInProc::GetCodecTag, &FfInProc::GetChannels,
      &FfInProc::GetSampleRate,  &FfInProc::GetAudioDuration, &FfInProc::GetTimestamp};
  for (auto getter : getters) EXPECT_EQ((decoder.*getter)(&value), E_POINTER);
  EXPECT_EQ(value, 12345);
  EXPECT_EQ(decoder.GetFrameRate(&rate), E_POINTER);
  EXPECT_EQ(rate, 1.5f);
  EXPECT_EQ(decoder.Seek(0), E_POINTER);
  void* pixels = nullptr;
  EXPECT_EQ(decoder.Fetch(0, &pixels), E_POINTER);
  EXPECT_EQ(decoder.Fetch(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(decoder.AllocateBuffers(8), E_INVALIDARG);
  EXPECT_EQ(decoder.Close(), S_OK);
  EXPECT_EQ(decoder.Close(), S_OK);
}

TEST(OpenProperties, AudioOnly) {
  const std::string path = MediaPath(Media::kAudioOnly);
  TestDecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str()), S_FALSE);
  int value = 0;
  EXPECT_EQ(decoder.GetWidth(&value), E_POINTER);
  EXPECT_EQ(decoder.GetFrameCount(&value), E_POINTER);
  EXPECT_EQ(decoder.FrameSize(), 0);
  ASSERT_EQ(decoder.GetChannels(&value), S_OK);
  EXPECT_EQ(value, std::stoi(ProbeStream(path, "a", "channels")));
  ASSERT_EQ(decoder.GetSampleRate(&value), S_OK);
  EXPECT_EQ(value, std::stoi(ProbeStream(path, "a", "sample_rate")));
  ASSERT_EQ(decoder.GetAudioDuration(&value), S_OK);
  EXPECT_EQ(value, std::stoi(ProbeStream(path, "a", "duration_ts")));
}

TEST(OpenProperties, FirstVideoStreamUndecodable) {
  TestDecoder decoder;
  ASSERT_EQ(decoder.Open(MediaPath(Media::kTwoVideoFirstUndecodable).c_str()), S_OK);
  EXPECT_EQ(decoder.Width(), 160);
  EXPECT_EQ(decoder.Height(), 120);
  HRESULT status = E_FAIL;
  FetchMd5(decoder, 3, &status);
  EXPECT_EQ(status, S_OK);
}

// Files that cannot be opened, and names that are not local files, all fail alike and leave
// the decoder closed.
TEST(OpenProperties, RefusedSources) {
  const std::string missing = vorel::testing::CacheDir() + "/missing.mp4";
  const std::string local = MediaPath(Media::kH264Mkv);
  const std::string names[] = {
      MediaPath(Media::kTruncated), missing, "", "http://127.0.0.1:9/x.mp4", "pipe:0", "concat:" + local,
      "file:" + missing, "subfile,,start,0,end,0,,:" + local};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TestDecoder decoder;
    EXPECT_EQ(decoder.Open(name.c_str()), E_FAIL);
    EXPECT_STREQ(decoder.GetName(), "");
    int value = 0;
    EXPECT_EQ(decoder.GetWidth(&value), E_POINTER);
  }
  TestDecoder decoder;
  EXPECT_EQ(decoder.Open(nullptr), E_FAIL);
}

TEST(OpenProperties, LocalNameWithColonOpens) {
  const std::string dir = vorel::testing::CacheDir();
  std::filesystem::copy_file(MediaPath(Media::kSmall101x10), dir + "/clip:one.mkv",
                             std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  TestDecoder decoder;
  EXPECT_EQ(decoder.Open("clip:one.mkv"), S_OK);
  EXPECT_EQ(decoder.Width(), 101);
  std::filesystem::current_path(previous);
  EXPECT_EQ(decoder.Open((dir + "/clip:one.mkv").c_str()), S_OK);
}

TEST(OpenProperties, ReopenAndClose) {
  TestDecoder decoder;
  ASSERT_EQ(decoder.Open(MediaPath(Media::kH264Mp4).c_str()), S_OK);
  HRESULT status = E_FAIL;
  FetchMd5(decoder, 4, &status);
  ASSERT_EQ(status, S_OK);
  int index = 0;
  decoder.GetFrameIndex(&index);
  EXPECT_EQ(index, 4);
  // Open over an open source closes it first.
  ASSERT_EQ(decoder.Open(MediaPath(Media::kSmall101x10).c_str()), S_OK);
  EXPECT_EQ(decoder.FrameSize(), 3040);
  decoder.GetFrameIndex(&index);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(FetchMd5(decoder, 4), ReferenceHashes(Media::kSmall101x10, false)[4]);
  EXPECT_EQ(decoder.Close(), S_OK);
  decoder.GetFrameIndex(&index);
  EXPECT_EQ(index, -1);
  EXPECT_STREQ(decoder.GetName(), "");
  EXPECT_EQ(decoder.Close(), S_OK);
  // A failed open after a good one leaves nothing open.
  ASSERT_EQ(decoder.Open(MediaPath(Media::kH264Mp4).c_str()), S_OK);
  EXPECT_EQ(decoder.Open(MediaPath(Media::kTruncated).c_str()), E_FAIL);
  EXPECT_EQ(decoder.Width(), 0);
}

}  // namespace
