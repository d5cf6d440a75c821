// FindVideoStreamEnd: the end read from the file's last seconds is the end a pass over every
// packet finds, in containers with and without an index, with audio that outlasts the video.
#include <gtest/gtest.h>

#include <string>

#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/SourceFile.h"
#include "decoder/scan/VideoStreamEnd.h"
#include "testing/AudioMedia.h"
#include "testing/MediaFiles.h"

namespace {

struct Opened {
  SourceFile file;
  AVFormatContextPtr format;
  const AVStream* stream = nullptr;
};

void OpenVideo(const std::string& path, Opened& opened) {
  if (FAILED(opened.file.Open(path.c_str())) || opened.file.OpenDemuxer(&opened.format) < 0 ||
      avformat_find_stream_info(opened.format.get(), nullptr) < 0) {
    return;
  }
  const int index = av_find_best_stream(opened.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0) opened.stream = opened.format->streams[index];
}

TEST(VideoStreamEnd, TailFindsWhatAPassOverAllPacketsFinds) {
  // 20 s of video with key frames every 2 s and 2 s more audio: the tail is a small part.
  const std::string arguments =
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=20 -f lavfi -i sine=duration=22 -c:v libx264 "
      "-preset veryfast -bf 3 -g 50 -pix_fmt yuv420p -c:a aac";
  for (const char* name : {"end_20s.mp4", "end_20s.mkv", "end_20s.ts", "end_20s.flv"}) {
    SCOPED_TRACE(name);
    if (!vorel::testing::Makeable(name, arguments)) continue;
    const std::string path = vorel::testing::MediaFromArguments(name, arguments);
    Opened opened;
    OpenVideo(path, opened);
    ASSERT_NE(opened.stream, nullptr);
    VideoStreamEnd tail;
    ASSERT_EQ(FindVideoStreamEnd(opened.file, opened.stream, EstimatedVideoEnd(opened.format.get(), opened.stream),
                                 &tail),
              S_OK);
    EXPECT_TRUE(tail.fromTail);
    VideoStreamEnd all;
    ASSERT_EQ(FindVideoStreamEnd(opened.file, opened.stream, AV_NOPTS_VALUE, &all), S_OK);
    EXPECT_FALSE(all.fromTail);
    EXPECT_EQ(tail.first, all.first);
    EXPECT_EQ(tail.last, all.last);
    EXPECT_EQ(tail.firstDts, all.firstDts);
    EXPECT_EQ(tail.lastDts, all.lastDts);
    // 500 pictures, one frame duration apart.
    const int64_t frame = av_rescale_q(1, AVRational{1, 25}, opened.stream->time_base);
    EXPECT_NEAR(static_cast<double>(all.last - all.first), static_cast<double>(499 * frame), frame / 2.0);
  }
}

// An estimate far past the video's end (audio of an hour would give one) still finds it.
TEST(VideoStreamEnd, AnEstimatePastTheEndStillFindsIt) {
  const std::string arguments =
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=20 -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p";
  for (const char* name : {"end_video_20s.mp4", "end_video_20s.ts"}) {
    SCOPED_TRACE(name);
    if (!vorel::testing::Makeable(name, arguments)) continue;
    const std::string path = vorel::testing::MediaFromArguments(name, arguments);
    Opened opened;
    OpenVideo(path, opened);
    ASSERT_NE(opened.stream, nullptr);
    const int64_t hour = av_rescale_q(3600, AVRational{1, 1}, opened.stream->time_base);
    VideoStreamEnd late;
    ASSERT_EQ(FindVideoStreamEnd(opened.file, opened.stream, hour, &late), S_OK);
    VideoStreamEnd all;
    ASSERT_EQ(FindVideoStreamEnd(opened.file, opened.stream, AV_NOPTS_VALUE, &all), S_OK);
    EXPECT_EQ(late.last, all.last);
    EXPECT_EQ(late.first, all.first);
  }
}

}  // namespace
