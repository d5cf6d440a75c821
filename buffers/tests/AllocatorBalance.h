// Test support: a fixture that fails a test which leaves blocks of the frame-buffering tags live
// in the block allocator, or releases a block with the wrong tag.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "buffers/allocator/BlockAllocator.h"

namespace buffers::tests {

class AllocatorBalanceTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kTags[] = {blockalloc::TAG_RING_OBJECT, blockalloc::TAG_PIXEL_BUFFERS,
                                       blockalloc::TAG_PIXEL_MEMORY};

  void SetUp() override { m_mismatches = blockalloc::MismatchedReleases(); }

  // Objects under test live in the test body, so they are gone before this runs.
  void TearDown() override {
    for (uint32_t tag : kTags) {
      const blockalloc::TagCounts live = blockalloc::LiveCounts(tag);
      EXPECT_EQ(live.blocks, 0u) << "blocks left under tag " << tag;
      EXPECT_EQ(live.bytes, 0u) << "bytes left under tag " << tag;
    }
    EXPECT_EQ(blockalloc::MismatchedReleases(), m_mismatches) << "a block was released with another tag";
  }

  static blockalloc::TagCounts Live(uint32_t tag) { return blockalloc::LiveCounts(tag); }

 private:
  uint64_t m_mismatches = 0;
};

}  // namespace buffers::tests
