// Which decoder a stream gets: libvpx's for VP8 and VP9 that state alpha, whose pictures then
// carry it, FFmpeg's default for every other stream; and forgetting what a decoder holds.
#include "decoder/support/StreamDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/tests/DecoderTestSupport.h"
#include "testing/AudioMedia.h"

namespace {

// The file's packets of its first stream, in file order.
struct OpenedFile {
  explicit OpenedFile(const std::string& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return;
    format.reset(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return;
    AVPacketPtr packet(av_packet_alloc());
    while (av_read_frame(format.get(), packet.get()) >= 0) {
      if (packet->stream_index == 0) packets.emplace_back(av_packet_clone(packet.get()));
      av_packet_unref(packet.get());
    }
  }
  const AVStream* Stream() const { return format->streams[0]; }

  AVFormatContextPtr format;
  std::vector<AVPacketPtr> packets;
};

// Sends the packet and gives the number of pictures received after it, or the send's error.
int Feed(AVCodecContext* codec, const AVPacket& packet) {
  const int sent = avcodec_send_packet(codec, &packet);
  if (sent < 0) return sent;
  AVFramePtr picture(av_frame_alloc());
  int pictures = 0;
  while (avcodec_receive_frame(codec, picture.get()) == 0) ++pictures;
  return pictures;
}

TEST(StreamDecoder, AlphaStreamsGetLibvpxAndTheirPicturesCarryIt) {
  struct Case {
    std::string path;
    const char* decoder;
    AVPixelFormat format;  // of the opened context and its pictures
  };
  VOREL_SKIP_WITHOUT_ENCODERS("-c:v libvpx-vp9 -c:v libvpx");
  if (avcodec_find_decoder_by_name("libvpx-vp9") == nullptr || avcodec_find_decoder_by_name("libvpx") == nullptr) {
    GTEST_SKIP() << "FFmpeg has no libvpx decoders";
  }
  const Case cases[] = {
      {vorel::testing::MediaPath(Media::kVp9AlphaWebm), "libvpx-vp9", AV_PIX_FMT_YUVA420P},
      {vorel::testing::MediaPath(Media::kVp8AlphaWebm), "libvpx", AV_PIX_FMT_YUVA420P},
      {vorel::testing::MediaFromArguments("vp9_no_alpha.webm",
                                          "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v libvpx-vp9"),
       "vp9", AV_PIX_FMT_YUV420P},
      {vorel::testing::MediaPath(Media::kH264Mp4), "h264", AV_PIX_FMT_YUV420P},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const OpenedFile file(c.path);
    ASSERT_NE(file.format, nullptr);
    ASSERT_FALSE(file.packets.empty());
    ASSERT_NE(StreamDecoderFor(file.Stream()), nullptr);
    EXPECT_STREQ(StreamDecoderFor(file.Stream())->name, c.decoder);
    AVCodecContextPtr codec;
    ASSERT_EQ(OpenStreamDecoder(file.Stream(), 1, &codec), S_OK);
    EXPECT_STREQ(codec->codec->name, c.decoder);
    EXPECT_EQ(codec->pix_fmt, c.format);
    AVFramePtr picture(av_frame_alloc());
    int received = AVERROR(EAGAIN);
    for (size_t i = 0; i < file.packets.size() && received == AVERROR(EAGAIN); ++i) {
      ASSERT_EQ(avcodec_send_packet(codec.get(), file.packets[i].get()), 0);
      received = avcodec_receive_frame(codec.get(), picture.get());
    }
    ASSERT_EQ(received, 0);
    EXPECT_EQ(picture->format, c.format);
  }
}

// After the decoder forgets its pictures, an inter picture is refused as after a fresh start:
// libvpx's VP8 decoder, only flushed, would decode it from the pictures before.
TEST(StreamDecoder, ForgottenPicturesAreNotReferredTo) {
  for (const Media media : {Media::kVp8AlphaWebm, Media::kVp9AlphaWebm}) {
    SCOPED_TRACE(vorel::testing::MediaName(media));
    if (!vorel::testing::Makeable(media)) continue;
    const OpenedFile file(vorel::testing::MediaPath(media));
    ASSERT_GT(file.packets.size(), 30u);
    const AVPacket& inter = *file.packets[30];  // the key frames are 0, 12, 24, 36 and 48
    ASSERT_EQ(inter.flags & AV_PKT_FLAG_KEY, 0);
    AVCodecContextPtr codec;
    ASSERT_EQ(OpenStreamDecoder(file.Stream(), 1, &codec), S_OK);
    for (int i = 0; i < 5; ++i) EXPECT_GE(Feed(codec.get(), *file.packets[i]), 0);
    ASSERT_EQ(ForgetDecodedPictures(file.Stream(), &codec), S_OK);
    EXPECT_LE(Feed(codec.get(), inter), 0);
    // And the decoder decodes on from a key frame.
    EXPECT_EQ(Feed(codec.get(), *file.packets[36]), 1);
  }
}

}  // namespace
