// StreamCopy through every path the processor has: exact copies, nothing written outside.
#include "buffers/StreamCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "buffers/StreamCopyPaths.h"

namespace {

// Length of the untouched zone kept on each side of the destination; a stray write further out
// than this could go unseen.
constexpr size_t kGuard = 128;
constexpr unsigned char kGuardByte = 0xA5;

struct PathCase {
  const char* name;
  bool viaDefault;  // StreamCopy itself rather than one chosen path
  // Not used when viaDefault is true; the Default row still needs some value here.
  StreamCopyPath path;
};

// GoogleTest finds this overload by argument type and prints the name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
const PathCase kPaths[] = {
    {"Default", true, StreamCopyPath::Portable},
    {"Portable", false, StreamCopyPath::Portable},
    {"Sse2", false, StreamCopyPath::Sse2},
    {"Avx2", false, StreamCopyPath::Avx2},
};

class StreamCopyTest : public ::testing::TestWithParam<PathCase> {
 protected:
  // A skip in SetUp keeps the test body from running, so a path's instructions are not executed on
  // a processor that lacks them.
  void SetUp() override {
    if (!GetParam().viaDefault && !StreamCopyPathAvailable(GetParam().path))
      GTEST_SKIP() << "the processor lacks this path";
  }

  void Copy(void* dst, const void* src, int bytes) {
    if (GetParam().viaDefault)
      StreamCopy(dst, src, bytes);
    else
      StreamCopyWith(GetParam().path, dst, src, bytes);
  }

  // Copies `bytes` to a destination `dstOffset` bytes past a 64-byte boundary from a source
  // `srcOffset` past one, and checks the copy and the guard bytes on both sides.
  void CheckCopy(size_t bytes, size_t dstOffset, size_t srcOffset) {
    SCOPED_TRACE("bytes " + std::to_string(bytes) + ", destination +" + std::to_string(dstOffset) +
                 ", source +" + std::to_string(srcOffset));
    // The 64 spare bytes leave room for the source offset and keep the vector from being empty
    // when bytes is 0.
    std::vector<unsigned char> src(bytes + 64);
    // Seeded from the parameters, so a failing case repeats with the same data.
    std::mt19937 random(static_cast<uint32_t>(bytes * 131 + dstOffset));
    for (auto& b : src) b = static_cast<unsigned char>(random());
    // At worst 128 + 63 + 63 = 254 bytes lie before dst, which leaves 66 of the 320 extra bytes
    // behind the copy.
    std::vector<unsigned char> area(bytes + 2 * kGuard + 64, kGuardByte);
    unsigned char* areaStart = area.data();
    // Rounds up to the next 64-byte boundary: a remainder of 16 adds 48, and the outer modulo
    // turns the 64 for a remainder of 0 into 0.
    unsigned char* aligned = areaStart + kGuard + (64 - reinterpret_cast<uintptr_t>(areaStart + kGuard) % 64) % 64;
    unsigned char* dst = aligned + dstOffset;
    unsigned char* from = src.data() + srcOffset;

    Copy(dst, from, static_cast<int>(bytes));

    // ASSERT leaves only this call, so the caller's loops go on with the next case, and a damaged
    // guard zone is reported once and not byte by byte.
    ASSERT_EQ(0, std::memcmp(dst, from, bytes));
    for (unsigned char* p = areaStart; p < dst; ++p) ASSERT_EQ(kGuardByte, *p) << "before, at " << (dst - p);
    for (unsigned char* p = dst + bytes; p < areaStart + area.size(); ++p)
      ASSERT_EQ(kGuardByte, *p) << "after, at " << (p - dst - bytes);
  }
};

TEST_P(StreamCopyTest, SmallAndBlockSizesAtEveryDestinationAlignment) {
  // Lengths just below, at and above multiples of 64, where a block loop hands over to its tail.
  // The source offset varies separately from the destination's: destination 3 gives 21 % 16 = 5.
  std::vector<size_t> sizes = {0, 1, 2, 3, 4, 5, 7, 63, 64, 65, 127, 128, 129, 191, 320, 1000};
  for (size_t s = 64; s <= 71; ++s) sizes.push_back(s);
  // Offsets cover every byte position of the alignment head, up to a whole cache line.
  for (size_t bytes : sizes)
    for (size_t dstOffset = 0; dstOffset < 64; ++dstOffset) CheckCopy(bytes, dstOffset, (dstOffset * 7) % 16);
}

TEST_P(StreamCopyTest, AudioChunkSize) {
  for (size_t dstOffset : {0, 1, 3, 8, 31, 63}) CheckCopy(1000000, dstOffset, dstOffset % 5);
}

TEST_P(StreamCopyTest, NegativeCountCopiesNothing) {
  unsigned char dst[8];
  std::memset(dst, kGuardByte, sizeof dst);
  const unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The count is signed; converted to an unsigned size, -1 would become a huge length.
  Copy(dst, src, -1);
  for (unsigned char b : dst) EXPECT_EQ(kGuardByte, b);
}

INSTANTIATE_TEST_SUITE_P(Paths, StreamCopyTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(StreamCopyPathTest, DefaultIsAnAvailablePath) {
  // The Default case skips the availability check in SetUp and so relies on this.
  EXPECT_TRUE(StreamCopyPathAvailable(StreamCopyDefaultPath()));
  EXPECT_TRUE(StreamCopyPathAvailable(StreamCopyPath::Portable));
}

}  // namespace
