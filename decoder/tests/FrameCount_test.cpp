// Frame counts against the pictures the ffmpeg tool decodes, on files whose container duration
// is not the video's: longer audio, edit lists, start offsets, no duration, rounded durations.
// Every frame below the count is the tool's picture; the count and beyond give E_FAIL.
#include <gtest/gtest.h>

#include <string>

#include "decoder/tests/DecoderTestSupport.h"
#include "testing/FileCache.h"
#include "testing/RunCommand.h"

namespace {

using vorel::testing::MediaPath;
using vorel::testing::ShellQuote;

const Media kCases[] = {
    Media::kLongAudioFlv,   Media::kLongAudioAsf, Media::kLongAudioMkv, Media::kEditListMp4,
    Media::kStartOffsetMp4, Media::kStartOffsetTs, Media::kAnimatedPng, Media::kRawNut,
    Media::kH264Mp4,        Media::kH264Mkv,      Media::kH264Ts,       Media::kMpeg4Avi,
    Media::kOpenGopHevc,    Media::kMkv2997,      Media::kMpegPs,
    Media::kMpeg1Ps,        Media::kMpeg4AviLateKey,
};

// ffprobe's count of decoded pictures of the first video stream.
int ProbeDecodedFrames(const std::string& path) {
  std::string output;
  vorel::testing::OutputAbout(path, "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames -of csv=p=0 " + ShellQuote(path),
                              &output);
  return output.empty() ? -1 : std::stoi(output);
}

class FrameCount : public testing::TestWithParam<Media> {};

TEST_P(FrameCount, IsTheToolsPictureCountAndEveryFrameBelowItExists) {
  VOREL_SKIP_WITHOUT_ENCODERS(GetParam());
  const std::string path = MediaPath(GetParam());
  const std::vector<std::string> reference = vorel::testing::ReferenceFrameMd5(path, false);
  const int probed = ProbeDecodedFrames(path);
  ASSERT_EQ(static_cast<int>(reference.size()), probed);

  TestDecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str()), S_OK);
  int count = 0;
  ASSERT_EQ(decoder.GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, probed);
  for (int n = 0; n < std::min(count, probed); ++n) {
    HRESULT status = E_FAIL;
    EXPECT_EQ(FetchMd5(decoder, n, &status), reference[n]) << "frame " << n;
    ASSERT_EQ(status, S_OK) << "frame " << n;
  }
  for (int n : {count, count + 1}) {
    HRESULT status = S_OK;
    EXPECT_EQ(FetchMd5(decoder, n, &status), "") << "frame " << n;
    EXPECT_EQ(status, E_FAIL) << "frame " << n;
    EXPECT_EQ(decoder.Seek(n), E_FAIL) << "frame " << n;
  }
  // The last frame again, after the refusals and after another frame: still that picture.
  HRESULT status = E_FAIL;
  EXPECT_EQ(FetchMd5(decoder, probed - 1, &status), reference.back());
  EXPECT_GE(status, 0);
  FetchMd5(decoder, 0);
  EXPECT_EQ(FetchMd5(decoder, probed - 1, &status), reference.back());
  EXPECT_EQ(status, S_OK);
}

INSTANTIATE_TEST_SUITE_P(Files, FrameCount, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Media>& info) {
                           return std::string(vorel::testing::MediaName(info.param)) + "_" +
                                  std::to_string(info.index);
                         });

}  // namespace
