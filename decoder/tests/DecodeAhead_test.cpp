// Decode-ahead: the worker fills the ring with the frames after the current one, Fetch serves
// them, and every hand-over between the two threads keeps the pictures exact.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "decoder/tests/DecoderTestSupport.h"
#include "decoder/tests/TsanSuppressions.h"
#include "testing/WaitUntil.h"

namespace {

using vorel::testing::MediaPath;

// Counts the frames the command thread positioned on itself.
class CountingDecoder : public TestDecoder {
 public:
  int CommandSeeks() const { return CommandPositionings(); }
};

// Fetches n, checks it against the reference and that it came from a ring buffer without the
// command thread positioning anything.
void ExpectReadyFrame(CountingDecoder& decoder, Media media, int n) {
  const int seeks = decoder.CommandSeeks();
  HRESULT status = E_FAIL;
  EXPECT_EQ(FetchMd5(decoder, n, &status), ReferenceHashes(media, false)[n]) << "frame " << n;
  EXPECT_EQ(status, S_OK) << "frame " << n;
  EXPECT_EQ(decoder.CommandSeeks(), seeks) << "frame " << n << " was decoded by Fetch";
}

// Opens the file, starts the worker on `buffers` ring buffers and waits until they are all ready.
void StartAndFill(CountingDecoder& decoder, Media media, int buffers) {
  ASSERT_EQ(decoder.Open(MediaPath(media).c_str()), S_OK);
  ASSERT_EQ(decoder.AllocateBuffers(buffers), S_OK);
  ASSERT_EQ(decoder.StartDecodeAhead(), S_OK);
  ASSERT_EQ(decoder.Wait(INFINITE), S_OK);
}

TEST(DecodeAhead, StartStopAndTheStopEvent) {
  CountingDecoder decoder;
  ASSERT_EQ(decoder.Open(MediaPath(Media::kH264Mp4).c_str()), S_OK);
  EXPECT_EQ(decoder.StartDecodeAhead(), E_INVALIDARG);
  EXPECT_EQ(decoder.StopDecodeAhead(), S_FALSE);
  EXPECT_EQ(decoder.AllocateBuffers(-1), E_INVALIDARG);
  EXPECT_EQ(decoder.AllocateBuffers(0), E_INVALIDARG);
  ASSERT_EQ(decoder.AllocateBuffers(8), S_OK);
  EXPECT_TRUE(decoder.HasBuffers());
  EXPECT_EQ(decoder.StartDecodeAhead(), S_OK);
  EXPECT_EQ(decoder.StartDecodeAhead(), S_FALSE);
  EXPECT_TRUE(decoder.IsDecodeAheadRunning());
  EXPECT_FALSE(decoder.IsStopRequested());
  EXPECT_EQ(decoder.AllocateBuffers(8), kStatusDecodeAheadRunning);
  EXPECT_EQ(decoder.Wait(INFINITE), S_OK);
  EXPECT_EQ(decoder.StopDecodeAhead(), S_OK);
  EXPECT_FALSE(decoder.IsDecodeAheadRunning());
  EXPECT_TRUE(decoder.IsStopRequested());
  // The worker flushed the ring before it ended: nothing ready, every slot free.
  EXPECT_EQ(decoder.Ring().PeekReady(0), -1);
  CPixelBuffer* taken[8];
  for (CPixelBuffer*& buffer : taken) {
    buffer = decoder.Ring().AcquireFreeBuffer(0);
    ASSERT_NE(buffer, nullptr);
  }
  for (CPixelBuffer* buffer : taken) EXPECT_EQ(decoder.Ring().ReleaseBuffer(buffer), S_OK);
  EXPECT_EQ(decoder.StopDecodeAhead(), S_FALSE);
  // Without a stop event: starting makes a new one, and destroying it stops the thread first.
  EXPECT_EQ(decoder.DestroyStopEvent(), S_OK);
  EXPECT_EQ(decoder.DestroyStopEvent(), S_OK);
  EXPECT_FALSE(decoder.IsStopRequested());
  EXPECT_EQ(decoder.StartDecodeAhead(), S_OK);
  EXPECT_EQ(decoder.DestroyStopEvent(), S_OK);
  EXPECT_FALSE(decoder.IsDecodeAheadRunning());
  EXPECT_EQ(decoder.StopDecodeAhead(), S_FALSE);
  // The thread starts at frame 0 whatever was current.
  HRESULT status = E_FAIL;
  FetchMd5(decoder, 40, &status);
  ASSERT_EQ(status, S_OK);
  EXPECT_EQ(decoder.StartDecodeAhead(), S_OK);
  EXPECT_EQ(decoder.Wait(INFINITE), S_OK);
  ExpectReadyFrame(decoder, Media::kH264Mp4, 0);
  EXPECT_EQ(decoder.Uninitialize(), S_OK);
  EXPECT_FALSE(decoder.IsDecodeAheadRunning());
}

TEST(DecodeAhead, FetchSkipsToTheWantedReadyFrame) {
  CountingDecoder decoder;
  ASSERT_NO_FATAL_FAILURE(StartAndFill(decoder, Media::kH264Mp4, 8));
  // Frames 0 to 7 are ready: 5 drops 0 to 4, and 6 and 7 are still there.
  ExpectReadyFrame(decoder, Media::kH264Mp4, 5);
  ExpectReadyFrame(decoder, Media::kH264Mp4, 6);
  ExpectReadyFrame(decoder, Media::kH264Mp4, 7);
  EXPECT_EQ(decoder.StopDecodeAhead(), S_OK);
}

// A host that reads a frame again, as the service's Fetch does after giving the frame back, keeps
// the frames decoded after it. The worker cannot step meanwhile (the lock is the test's), so the
// ring shows what the second Fetch left; then the worker goes on after its own frames.
TEST(DecodeAhead, FetchOfTheSameFrameAgainKeepsTheFramesAfterIt) {
  CountingDecoder decoder;
  ASSERT_NO_FATAL_FAILURE(StartAndFill(decoder, Media::kH264Mp4, 8));
  ExpectReadyFrame(decoder, Media::kH264Mp4, 2);
  decoder.Lock(INFINITE);
  HRESULT status = E_FAIL;
  EXPECT_EQ(FetchMd5(decoder, 2, &status), ReferenceHashes(Media::kH264Mp4, false)[2]);
  EXPECT_GE(status, 0);
  const int front = decoder.Ring().PeekReady(0);
  const int frontFrame = front >= 0 ? decoder.Ring().GetBuffer(static_cast<unsigned>(front))->m_frame : -1;
  decoder.Unlock();
  ASSERT_EQ(frontFrame, 3) << "the frames after 2 were dropped";
  for (int n = 3; n < 8; ++n) ExpectReadyFrame(decoder, Media::kH264Mp4, n);
  ASSERT_EQ(decoder.Wait(INFINITE), S_OK);
  for (int n = 8; n < 12; ++n) ExpectReadyFrame(decoder, Media::kH264Mp4, n);
  EXPECT_EQ(decoder.StopDecodeAhead(), S_OK);
}

TEST(DecodeAhead, FetchAheadMovesTheWorker) {
  CountingDecoder decoder;
  ASSERT_NO_FATAL_FAILURE(StartAndFill(decoder, Media::kMkv2997, 8));
  // Frame 100 is not ready: Fetch decodes it, and the worker goes on from 101.
  HRESULT status = E_FAIL;
  EXPECT_EQ(FetchMd5(decoder, 100, &status), ReferenceHashes(Media::kMkv2997, false)[100]);
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(decoder.CommandSeeks(), 1);
  ASSERT_EQ(decoder.Wait(INFINITE), S_OK);
  for (int n = 101; n < 109; ++n) ExpectReadyFrame(decoder, Media::kMkv2997, n);
}

// A ring of one buffer that the worker has taken: Fetch decodes into the output buffer, and the
// worker cannot overwrite it before ReleaseFrame.
TEST(DecodeAhead, OutputBufferWhenTheWorkerHoldsTheOnlyBuffer) {
  CountingDecoder decoder;
  ASSERT_NO_FATAL_FAILURE(StartAndFill(decoder, Media::kH264Mp4, 1));
  CPixelBuffer* only = decoder.Ring().GetBuffer(0);
  decoder.Lock(INFINITE);  // the worker's next step waits here once it has the buffer
  ExpectReadyFrame(decoder, Media::kH264Mp4, 0);
  ASSERT_TRUE(vorel::testing::WaitUntil([&] { return decoder.Ring().PeekFree(0) < 0; }, 30000))
      << "the worker did not take the buffer";
  void* pixels = nullptr;
  ASSERT_EQ(decoder.Fetch(30, &pixels), S_OK);
  ASSERT_NE(pixels, nullptr);
  EXPECT_NE(pixels, only->m_data);
  decoder.Unlock();
  // The hand-out keeps the lock: the worker stays blocked while the picture is read. Nothing
  // shows that it did not write, so the worker is given a stated 50 ms to do it if it could.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(vorel::testing::PictureMd5(pixels, 320, 240, 3), ReferenceHashes(Media::kH264Mp4, false)[30]);
  EXPECT_EQ(decoder.ReleaseFrame(), S_OK);
  // Then the worker goes on after the fetched frame.
  ASSERT_EQ(decoder.Wait(INFINITE), S_OK);
  ExpectReadyFrame(decoder, Media::kH264Mp4, 31);
}

TEST(DecodeAhead, PastTheEndNeitherHangsNorDelivers) {
  CountingDecoder decoder;
  ASSERT_EQ(decoder.Open(MediaPath(Media::kAlphaMov).c_str()), S_OK);
  ASSERT_EQ(decoder.AllocateBuffers(30), S_OK);  // more buffers than the 25 frames
  ASSERT_EQ(decoder.StartDecodeAhead(), S_OK);
  EXPECT_EQ(decoder.Wait(INFINITE), E_ABORT);
  void* pixels = nullptr;
  EXPECT_EQ(decoder.Fetch(25, &pixels), E_FAIL);
  EXPECT_EQ(decoder.ReleaseFrame(), S_OK);
  EXPECT_EQ(decoder.Wait(0), E_ABORT);
  // Open and Close stop a running worker first.
  ASSERT_EQ(decoder.Open(MediaPath(Media::kH264Mp4).c_str()), S_OK);
  EXPECT_FALSE(decoder.IsDecodeAheadRunning());
  ASSERT_EQ(decoder.AllocateBuffers(4), S_OK);
  ASSERT_EQ(decoder.StartDecodeAhead(), S_OK);
  EXPECT_EQ(decoder.Close(), S_OK);
  EXPECT_FALSE(decoder.IsDecodeAheadRunning());
  EXPECT_EQ(decoder.Wait(0), E_ABORT);
}

// Buffers allocated for one source are never filled with the frames of another size.
TEST(DecodeAhead, RingOfAnotherSourceIsNotUsed) {
  CountingDecoder decoder;
  ASSERT_EQ(decoder.Open(MediaPath(Media::kSmall101x10).c_str()), S_OK);
  ASSERT_EQ(decoder.AllocateBuffers(2), S_OK);
  ASSERT_EQ(decoder.Open(MediaPath(Media::kH264Mp4).c_str()), S_OK);
  EXPECT_EQ(decoder.DecodeInto(decoder.Ring().GetBuffer(0)), E_INVALIDARG);
  HRESULT status = E_FAIL;
  EXPECT_EQ(FetchMd5(decoder, 3, &status), ReferenceHashes(Media::kH264Mp4, false)[3]);
  EXPECT_EQ(status, S_OK);
  ASSERT_EQ(decoder.StartDecodeAhead(), S_OK);
  EXPECT_EQ(decoder.Wait(INFINITE), E_ABORT);
  EXPECT_EQ(FetchMd5(decoder, 4, &status), ReferenceHashes(Media::kH264Mp4, false)[4]);
  EXPECT_EQ(status, S_OK);
  // Buffers of the new size serve again.
  ASSERT_EQ(decoder.StopDecodeAhead(), S_OK);
  ASSERT_EQ(decoder.AllocateBuffers(2), S_OK);
  ASSERT_EQ(decoder.StartDecodeAhead(), S_OK);
  ASSERT_EQ(decoder.Wait(INFINITE), S_OK);
  ExpectReadyFrame(decoder, Media::kH264Mp4, 0);
}

}  // namespace
