// What each command answers over the real pipe for a file without the stream it needs: the
// video commands on an audio file (cover art included), the audio commands on a video file; and
// for frames past the last one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/MediaFiles.h"

namespace {

using service::tests::Reply;
using service::tests::ServiceHost;
using vorel::testing::Media;

struct Case {
  std::vector<uint32_t> request;
  uint32_t length;
  HRESULT status;
};

void ExpectReplies(Media media, HRESULT opened, const std::vector<Case>& cases) {
  const std::string path = vorel::testing::MediaPath(media);
  SCOPED_TRACE(path);
  ServiceHost host;
  ASSERT_EQ(host.Open(path).status, opened);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.request[0]);
    const Reply reply = c.request.size() == 1 ? host.Send(c.request[0]) : host.Send(c.request[0], c.request[1]);
    EXPECT_EQ(reply.length, c.length);
    EXPECT_EQ(static_cast<uint32_t>(reply.status), static_cast<uint32_t>(c.status));
  }
}

TEST(MissingStream, VideoCommandsOnAnAudioFile) {
  const std::vector<Case> cases = {
      {{10}, 8, E_POINTER}, {{11}, 8, E_POINTER}, {{12}, 8, E_POINTER}, {{13}, 8, E_POINTER},
      {{14}, 8, E_POINTER}, {{16}, 8, E_POINTER}, {{6, 0}, 8, E_POINTER}, {{9, 0}, 4, E_POINTER},
      {{3, 4}, 4, E_INVALIDARG}, {{4}, 4, E_INVALIDARG}, {{8, 0}, 4, E_ABORT},
      // The audio commands work.
      {{17}, 8, S_OK}, {{18}, 8, S_OK}, {{19}, 8, S_OK},
  };
  // Open's reply is the shared memory's status, S_OK: GetWidth tells that there is no video.
  for (Media media : {Media::kAudioOnly, Media::kCoverArtM4a}) {
    if (vorel::testing::Makeable(media)) ExpectReplies(media, S_OK, cases);
  }
}

TEST(MissingStream, AudioCommandsOnAVideoFile) {
  VOREL_SKIP_WITHOUT_ENCODERS(Media::kH264Mp4);
  ExpectReplies(Media::kH264Mp4, S_OK,
                {{{15}, 8, E_FAIL}, {{17}, 8, E_POINTER}, {{18}, 8, E_POINTER}, {{19}, 8, E_POINTER},
                 {{10}, 8, S_OK}});
}

// Frames at and past the count are E_FAIL, with and without decode-ahead, and the last frame
// before them is delivered.
TEST(MissingStream, FramesPastTheCount) {
  VOREL_SKIP_WITHOUT_ENCODERS(Media::kH264Mp4);
  ServiceHost host;
  ASSERT_EQ(host.Open(vorel::testing::MediaPath(Media::kH264Mp4)).status, S_OK);
  const Reply count = host.Send(13);
  ASSERT_EQ(count.status, S_OK);
  EXPECT_EQ(count.value, 100u);
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "decode-ahead" : "on request");
    if (ahead) {
      ASSERT_EQ(host.Send(3, 4).status, S_OK);
      ASSERT_EQ(host.Send(4).status, S_OK);
    }
    EXPECT_EQ(host.Send(6, 99).status, S_OK);
    for (uint32_t n : {100u, 101u}) {
      const Reply fetch = host.Send(6, n);
      EXPECT_EQ(fetch.length, 8u);
      EXPECT_EQ(static_cast<uint32_t>(fetch.status), static_cast<uint32_t>(E_FAIL));
      const Reply seek = host.Send(9, n);
      EXPECT_EQ(seek.length, 4u);
      EXPECT_EQ(static_cast<uint32_t>(seek.status), static_cast<uint32_t>(E_FAIL));
    }
    EXPECT_EQ(host.Send(6, 99).status, S_OK);
  }
  EXPECT_EQ(host.Send(5).status, S_OK);
}

}  // namespace
