/*
 * Checks PageAllocate and PageRelease: blocks come zeroed, page-aligned and writable to their last
 * byte, and a refused call tells its reason through GetLastError.
 */
#include "platform/PageMemory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/LastError.h"

namespace {

TEST(PageMemory, GivesZeroedWritablePageAlignedBlocks) {
  // The sizes straddle a 4096-byte page: 4095 and 4096 bytes fit in one, 4097 needs a second.
  const size_t sizes[] = {1, 4095, 4096, 4097, 1 << 20};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    auto* block = static_cast<unsigned char*>(platform::PageAllocate(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
    bool zero = true;
    // Folded into one flag, so a dirty block gives one failure, not up to 1048576.
    for (size_t i = 0; i < size; ++i) zero = zero && block[i] == 0;
    EXPECT_TRUE(zero);
    block[0] = 1;
    block[size - 1] = 2;
    EXPECT_TRUE(platform::PageRelease(block));
  }
}

TEST(PageMemory, ReleaseKnowsOnlyLiveBlocks) {
  void* block = platform::PageAllocate(100);
  ASSERT_NE(block, nullptr);
  int onStack = 0;
  EXPECT_FALSE(platform::PageRelease(&onStack));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(platform::PageRelease(block));
  EXPECT_FALSE(platform::PageRelease(block));  // released twice
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(platform::PageAllocate(0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
