// Two threads through the frame-tagged ring: a writer commits tagged frames while a reader finds
// them by tag, holds them, fills some itself and waits with time-outs in between. Now and then
// the reader parks the writer between two frames and flushes, as stopping decode-ahead does: a
// flush frees the slot of a writer in mid-frame, which another writer may then take, so flushes
// never come while the writer holds a slot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "buffers/AvRingBuffer.h"
#include "buffers/tests/AllocatorBalance.h"
#include "platform/Sync.h"

namespace {

using RingStressTest = buffers::tests::AllocatorBalanceTest;

constexpr unsigned kSlots = 4;
constexpr unsigned kFrameBytes = 256;

// The content that a frame with this tag carries.
void FillFrame(uint8_t* bytes, int tag) {
  for (unsigned i = 0; i < kFrameBytes; ++i) bytes[i] = static_cast<uint8_t>(tag * 31 + i);
}

bool FrameMatches(const CPixelBuffer* buffer, int tag) {
  uint8_t expected[kFrameBytes];
  FillFrame(expected, tag);
  return buffer->m_frame == tag && std::memcmp(buffer->m_data, expected, kFrameBytes) == 0;
}

TEST_F(RingStressTest, WriterAndReaderKeepTheSlotAccounting) {
  AvRingBuffer ring;
  ASSERT_EQ(ring.CreateBuffers(kFrameBytes, PBF_HEAP, kSlots), S_OK);

  std::atomic<bool> stop{false};
  std::atomic<bool> pause{false};
  auto parked = platform::Event::Create(false, false);
  auto resume = platform::Event::Create(false, false);
  std::atomic<int> committed{0};  // tags below this have been committed (or dropped by a flush)
  std::atomic<int> badCommits{0};
  std::thread writer([&] {
    uint8_t frame[kFrameBytes];
    int tag = 0;
    while (!stop.load()) {
      if (pause.load()) {
        parked->Set();
        resume->Wait(INFINITE);
        continue;
      }
      CPixelBuffer* buffer = ring.AcquireFreeBuffer(2);
      if (buffer == nullptr) continue;  // time-out: the reader has not given anything back yet
      buffer->m_frame = tag;
      FillFrame(frame, tag);
      if (!buffer->Write(frame, 0)) ++badCommits;
      if (tag % 17 == 16) {
        if (ring.ReleaseBuffer(buffer) != S_OK) ++badCommits;  // a writer that gives up
      } else if (ring.CommitBuffer(buffer, INFINITE) != S_OK) {
        ++badCommits;
      }
      committed.store(++tag);
    }
  });

  int hits = 0;
  int misses = 0;
  int flushes = 0;
  int ownFrames = 0;
  int corrupt = 0;
  int wanted = 0;
  // A stated number of steps, not a time: on a loaded machine the run takes longer and covers the
  // same ground. It goes on past them until both a hit and a miss were seen (each path of the
  // reader ran), which a writer starved of the processor can delay; the bound only stops a fault.
  constexpr int kSteps = 4096;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int step = 0;
  for (; step < kSteps || hits == 0 || misses == 0; ++step) {
    if (std::chrono::steady_clock::now() > deadline) break;
    CPixelBuffer* found = ring.FindFrame(wanted);
    if (found != nullptr) {
      ++hits;
      if (!FrameMatches(found, wanted)) ++corrupt;
      std::this_thread::yield();
      if (!FrameMatches(found, wanted)) ++corrupt;  // still ours while held
      ++wanted;
    } else {
      ++misses;
      // Like a frame request the ring could not serve: fill a free buffer here and hold it.
      if (CPixelBuffer* own = ring.AcquireFreeBuffer(0)) {
        uint8_t frame[kFrameBytes];
        own->m_frame = -2 - step;
        FillFrame(frame, own->m_frame);
        own->Write(frame, 0);
        EXPECT_EQ(ring.Hold(own), S_OK);
        ++ownFrames;
      }
      wanted = committed.load();
    }
    if (step % 64 == 63) {
      pause = true;
      parked->Wait(INFINITE);
      ring.Flush();
      EXPECT_EQ(ring.Held(), nullptr);
      EXPECT_EQ(ring.AcquireReady(0), -1);
      pause = false;
      resume->Set();
      ++flushes;
      wanted = committed.load();
    }
    if (step % 16 == 15) (void)ring.WaitFull(1);
    if (step % 8 == 7) {
      EXPECT_EQ(ring.Hold(nullptr), S_OK);
    }
  }
  stop = true;
  writer.join();

  EXPECT_EQ(badCommits.load(), 0);
  EXPECT_EQ(corrupt, 0);
  EXPECT_GT(hits, 0);
  EXPECT_GT(misses, 0);
  RecordProperty("steps", step);
  RecordProperty("hits", hits);
  RecordProperty("flushes", flushes);
  RecordProperty("ownFrames", ownFrames);

  // Afterwards: one hold gives nothing back twice, and a flush leaves every slot free exactly once.
  ring.Flush();
  EXPECT_EQ(ring.Hold(nullptr), S_OK);
  EXPECT_EQ(ring.AcquireReady(0), -1);
  std::set<int> slots;
  for (int index = ring.AcquireFree(0); index >= 0; index = ring.AcquireFree(0)) slots.insert(index);
  EXPECT_EQ(slots, (std::set<int>{0, 1, 2, 3}));
  for (int index : slots) {
    EXPECT_EQ(ring.Release(index), S_OK);
    EXPECT_EQ(ring.Release(index), S_FALSE);
  }
}

}  // namespace
