// Named shared memory on this system: exclusive creation, the existing object, name lifetime,
// views and their sizes, the backing file.
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/LastError.h"
#include "platform/Process.h"
#include "testing/TestSystem.h"

namespace {

using platform::SharedMemoryObject;

// Unique per test process and per use, so parallel tests never meet.
std::string UniqueName(const char* tag) {
  // Process 4242 and the tag "exact" give VorelTest.4242.exact. The same tag gives the same name
  // again, so each test takes a tag of its own.
  return "VorelTest." + std::to_string(platform::CurrentProcessId()) + "." + tag;
}

// Whether an object of the name can still be opened (an opener never removes the name).
bool NameExists(const std::string& name) { return SharedMemoryObject::Open(name) != nullptr; }

// Remembers the names it hands out, so that a test that stops at a failed ASSERT leaves none
// behind for later runs.
class SharedMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& name : m_names) vorel::testing::RemoveSharedMemoryName(name);
  }
  // The name is recorded before an object of it exists, so clean-up also covers names whose
  // creation was expected to fail. The result is a copy: a reference into m_names would dangle
  // once a later push_back reallocates.
  std::string Name(const char* tag) {
    m_names.push_back(UniqueName(tag));
    return m_names.back();
  }

 private:
  std::vector<std::string> m_names;
};

TEST_F(SharedMemoryTest, CreatesExactSizeWithOwnerOnlyMode) {
  const std::string name = Name("exact");
  auto object = SharedMemoryObject::Create(name, 10000, nullptr);
  ASSERT_TRUE(object);
  // Create also gives an object when the name exists already; the last error is what tells a new
  // object from an existing one.
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  if (vorel::testing::kWindows) GTEST_SKIP() << "the /dev/shm object and its mode are POSIX's";
  struct stat st {};
  ASSERT_EQ(0, ::stat(("/dev/shm/" + name).c_str(), &st));
  // Not rounded up to pages: with 4096-byte pages that would be 12288.
  EXPECT_EQ(10000, st.st_size);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(SharedMemoryTest, ExistingNameGivesTheExistingObjectUnchanged) {
  const std::string name = Name("existing");
  auto first = SharedMemoryObject::Create(name, 5000, nullptr);
  ASSERT_TRUE(first);
  uint64_t firstSize = 0;
  auto* firstView = static_cast<unsigned char*>(first->Map(&firstSize));
  ASSERT_TRUE(firstView);
  std::memcpy(firstView, "held", 4);

  // Cleared so that the error checked below comes from the second Create. Its larger size, 9000,
  // must neither resize the object nor fail the call.
  SetLastError(ERROR_SUCCESS);
  auto second = SharedMemoryObject::Create(name, 9000, nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  uint64_t secondSize = 0;
  auto* secondView = static_cast<unsigned char*>(second->Map(&secondSize));
  ASSERT_TRUE(secondView);
  // Exactly the first size; Wine keeps sections in whole pages and reports the rounded size.
  if (vorel::testing::kWindows) {
    EXPECT_GE(secondSize, 5000u);
    // Rounds 5000 up to whole pages: with 4096-byte pages (5000 + 4095) / 4096 is 2, so at most
    // 8192. That is still below 9000, so a view of the second size would fail here.
    EXPECT_LE(secondSize, (5000u + platform::PageSize() - 1) / platform::PageSize() * platform::PageSize());
  } else {
    EXPECT_EQ(5000u, secondSize);
  }
  EXPECT_EQ(0, std::memcmp(secondView, "held", 4));

  // The holder of the existing object does not own the name.
  second.reset();
  EXPECT_TRUE(NameExists(name));
  EXPECT_TRUE(platform::UnmapView(firstView));
  EXPECT_TRUE(platform::UnmapView(secondView));
}

TEST_F(SharedMemoryTest, RefusedCreations) {
  struct Case {
    const char* label;
    std::string name;
    uint32_t size;
  };
  const Case cases[] = {
      {"size 0", Name("zero"), 0},
      {"empty name", "", 100},
      {"name with a slash", "a/b", 100},
      {"dot dot", "..", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SharedMemoryObject::Create(c.name, c.size, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  }
  // The refusal of size 0 must not leave an empty object under the name. Only this case is looked
  // up, as the other names are invalid in themselves.
  EXPECT_FALSE(NameExists(cases[0].name));
}

TEST_F(SharedMemoryTest, CreatorRemovesTheNameAndViewsStayValid) {
  const std::string name = Name("lifetime");
  auto creator = SharedMemoryObject::Create(name, 3000, nullptr);
  ASSERT_TRUE(creator);
  auto* view = static_cast<unsigned char*>(creator->Map(nullptr));
  ASSERT_TRUE(view);
  auto opened = SharedMemoryObject::Open(name);
  ASSERT_TRUE(opened);
  auto* openedView = static_cast<unsigned char*>(opened->Map(nullptr));
  ASSERT_TRUE(openedView);
  // Drops the opener's object but not its view, which is used again after the creator has gone
  // too.
  opened.reset();
  EXPECT_TRUE(NameExists(name)) << "an opener must not remove the name";

  creator.reset();
  // On POSIX the creator removes the name. On Windows the name lasts while any handle or view of
  // the object remains (Wine drops it with the last handle already): there it goes below.
  if (!vorel::testing::kWindows) {
    EXPECT_FALSE(NameExists(name));
  }
  // Both objects are gone by now, yet the two views must still share the same memory: what is
  // written through one is read through the other, at 2999, the last byte of the 3000.
  std::memset(view, 0x3C, 3000);
  EXPECT_EQ(0x3C, openedView[2999]);
  EXPECT_TRUE(platform::UnmapView(view));
  EXPECT_TRUE(platform::UnmapView(openedView));

  // With both views unmapped nothing holds the object any more, so the name must be gone on
  // Windows as well.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SharedMemoryObject::Open(name));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST_F(SharedMemoryTest, ViewSizeIsWholePagesAndUnknownAddressesAreRefused) {
  const std::string name = Name("pages");
  const uint32_t page = platform::PageSize();
  auto object = SharedMemoryObject::Create(name, page + 1, nullptr);
  ASSERT_TRUE(object);
  uint64_t mapped = 0;
  void* view = object->Map(&mapped);
  ASSERT_TRUE(view);
  // Map reports the size asked for, QueryViewSize the whole pages it takes: with 4096-byte pages
  // 4097 and 8192.
  EXPECT_EQ(page + 1u, mapped);
  EXPECT_EQ(2u * page, platform::QueryViewSize(view));

  // A stack address stands for one that Map never gave; both calls must refuse it and not touch
  // the memory there.
  int local = 0;
  EXPECT_EQ(0u, platform::QueryViewSize(&local));
  EXPECT_EQ(ERROR_INVALID_ADDRESS, GetLastError());
  EXPECT_FALSE(platform::UnmapView(&local));
  EXPECT_EQ(ERROR_INVALID_ADDRESS, GetLastError());

  EXPECT_TRUE(platform::UnmapView(view));
  EXPECT_FALSE(platform::UnmapView(view)) << "a view is unmapped once";
  // The pointer serves only as a lookup key here; its memory is gone and must not be read.
  EXPECT_EQ(0u, platform::QueryViewSize(view));
}

TEST_F(SharedMemoryTest, CreatorsViewHasAllItsPagesBeforeTheFirstWrite) {
  const std::string name = Name("prefault");
  const uint32_t page = platform::PageSize();
  // 1920 x 1080 x 3 is 6220800 bytes, which takes 1519 pages of 4096 bytes, so 1520 hold a frame.
  const size_t pages = 1520;  // one 1080p BGR24 frame
  auto object = SharedMemoryObject::Create(name, static_cast<uint32_t>(pages * page), nullptr);
  ASSERT_TRUE(object);
  void* view = object->Map(nullptr);
  ASSERT_TRUE(view);
#ifdef _WIN32
  EXPECT_TRUE(platform::UnmapView(view));
  GTEST_SKIP() << "residency is read with mincore, which is POSIX's";
#else
  // mincore fills in one byte per page. The test has not touched the view yet, so a page found
  // resident was brought in by Create or Map.
  std::vector<unsigned char> resident(pages);
  ASSERT_EQ(0, ::mincore(view, pages * page, resident.data()));
  size_t present = 0;
  // Only the lowest bit tells residency; the other bits are reserved and must be masked off.
  for (unsigned char r : resident) present += r & 1;
  EXPECT_EQ(pages, present);
  EXPECT_TRUE(platform::UnmapView(view));
#endif
}

TEST_F(SharedMemoryTest, BackingFileIsTruncatedAndSizedToTheRegion) {
  const std::filesystem::path dir = vorel::testing::ScratchFolder("shm");
  const std::string path = (dir / "backing").string();
  // The temporary stream closes at the end of the statement, so all 50000 bytes are in the file
  // before Create truncates it.
  std::ofstream(path) << std::string(50000, 'x');

  auto file = platform::BackingFile::Create(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(0u, std::filesystem::file_size(path));
  auto object = SharedMemoryObject::Create(Name("backed"), 12345, file.get());
  ASSERT_TRUE(object);
  // The file goes from 50000 bytes to 0 when it is opened and to 12345 when the region is created
  // on it.
  EXPECT_EQ(12345u, std::filesystem::file_size(path));

  const std::string freshPath = (dir / "fresh").string();
  // The returned object is destroyed at the end of this statement; the file stays, and its mode is
  // read from the path.
  ASSERT_TRUE(platform::BackingFile::Create(freshPath));
  if (!vorel::testing::kWindows) {
    EXPECT_EQ(0600u, static_cast<unsigned>(std::filesystem::status(freshPath).permissions()) & 0777);
  }

  SetLastError(ERROR_SUCCESS);
  // The folder itself is missing, so the error is about the path and not about the file.
  EXPECT_FALSE(platform::BackingFile::Create((dir / "missing" / "backing").string()));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
  object.reset();  // Windows removes no file that is still open
  file.reset();
  // With an error code remove_all does not throw, so a failed clean-up cannot fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
