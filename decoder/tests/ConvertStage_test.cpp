// The conversion stage: jobs run one at a time on each lane's own thread, their in-order parts in
// the order handed over; and the decode-ahead step that hands frames over to it keeps every frame exact.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <utility>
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

// Three lanes: the jobs' work runs side by side (the first job waits until a later one has begun),
// their in-order parts in the order handed over, whichever work ends first.
TEST(DecodeAheadConvertStage, LanesWorkSideBySideAndEndInOrder) {
  std::vector<int> order;  // written by the in-order parts, read after Finish
  std::atomic<int> begun{0};
  std::atomic<bool> sideBySide{false};
  {
    ConvertStage stage(3);
    ASSERT_TRUE(stage.Ready());
    EXPECT_EQ(stage.Lanes(), 3);
    for (int i = 0; i < 30; ++i) {
      stage.Submit(
          [&, i] {
            begun.fetch_add(1);
            // Every third job waits (up to a stated 10 s) for the two after it to begin.
            if (i % 3 == 0) {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (begun.load() < i + 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
              if (begun.load() >= i + 3) sideBySide = true;
            }
          },
          [&, i] { order.push_back(i); });
    }
    stage.Finish();
    ASSERT_EQ(order.size(), 30u);
  }
  for (int i = 0; i < 30; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(sideBySide);
}

class HandOverDecoder : public TestDecoder {
 public:
  using FfInProc::SetConversionLanes;
  using FfInProc::SetScalerThreads;
};

// A host that fetches each frame as soon as it can, with rings of one, two and eight buffers and
// one or three lanes: the frame is often still in the stage's hands or not begun. Every frame stays exact, and in-order
// playback never repositions, whoever decodes a frame.
TEST(DecodeAheadConvertStage, PlaybackWithoutWaitingIsExactAndNeverRepositions) {
  for (const Media media : {Media::kH264Mp4, Media::kMkv2997}) {
    SCOPED_TRACE(vorel::testing::MediaName(media));
    const std::vector<std::string>& reference = ReferenceHashes(media, false);
    for (const auto& [buffers, lanes] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{8, 1}, std::pair{1, 3},
                                         std::pair{2, 3}, std::pair{8, 3}}) {
      SCOPED_TRACE(testing::Message() << buffers << " buffers, " << lanes << " lanes");
      HandOverDecoder decoder;
      ASSERT_EQ(decoder.Open(vorel::testing::MediaPath(media).c_str()), S_OK);
      decoder.SetScalerThreads(3);
      decoder.SetConversionLanes(lanes);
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
