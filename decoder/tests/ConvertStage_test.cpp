// The conversion stage: jobs run one at a time on the stage's own thread, in the order handed
// over; and the decode-ahead step that hands frames over to it keeps every frame exact.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "decoder/convert/ConvertStage.h"
#include "decoder/tests/DecoderTestSupport.h"

namespace {

TEST(DecodeAheadConvertStage, RunsJobsInOrderOneAtATimeOffTheCallersThread) {
  std::vector<int> order;  // written by the jobs, read after Finish
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> onCaller{false};
  const std::thread::id caller = std::this_thread::get_id();
  {
    ConvertStage stage;
    for (int i = 0; i < 50; ++i) {
      stage.Submit([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        if (std::this_thread::get_id() == caller) onCaller = true;
        std::this_thread::yield();
        order.push_back(i);
        running.fetch_sub(1);
      });
    }
    stage.Finish();
    ASSERT_EQ(order.size(), 50u);
    // The destructor waits for the job in hand before the thread ends.
    stage.Submit([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      order.push_back(50);
    });
  }
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(onCaller);
}

class HandOverDecoder : public TestDecoder {
 public:
  using FfInProc::SetScalerThreads;
};

// A host that fetches each frame as soon as it can, with rings of one, two and eight buffers: the
// frame is often still in the stage's hands or not begun. Every frame stays exact, and in-order
// playback never repositions, whoever decodes a frame.
TEST(DecodeAheadConvertStage, PlaybackWithoutWaitingIsExactAndNeverRepositions) {
  for (const Media media : {Media::kH264Mp4, Media::kMkv2997}) {
    SCOPED_TRACE(vorel::testing::MediaName(media));
    const std::vector<std::string>& reference = ReferenceHashes(media, false);
    for (const int buffers : {1, 2, 8}) {
      SCOPED_TRACE(buffers);
      HandOverDecoder decoder;
      ASSERT_EQ(decoder.Open(vorel::testing::MediaPath(media).c_str()), S_OK);
      decoder.SetScalerThreads(3);
      ASSERT_EQ(decoder.AllocateBuffers(buffers), S_OK);
      ASSERT_EQ(decoder.StartDecodeAhead(), S_OK);
      const int repositions = decoder.RepositionCount();
      const int count = std::min<int>(static_cast<int>(reference.size()), 120);
      for (int n = 0; n < count; ++n) {
        HRESULT status = E_FAIL;
        ASSERT_EQ(FetchMd5(decoder, n, &status), reference[n]) << "frame " << n;
        EXPECT_GE(status, 0);
      }
      EXPECT_EQ(decoder.RepositionCount(), repositions);
      EXPECT_EQ(decoder.StopDecodeAhead(), S_OK);
    }
  }
}

}  // namespace
