// SeekableFile: which paths pass, and that the held path keeps naming the file that was checked.
#include "platform/SeekableFile.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/LastError.h"
#include "testing/TestSystem.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SeekableFile, RegularFilePassesAndMissingOnesSayWhy) {
  const std::filesystem::path dir = vorel::testing::ScratchFolder("seekable-file-test");
  const std::string file = (dir / "clip.bin").string();
  std::ofstream(file, std::ios::binary) << "checked";
  platform::SeekableFile held;
  EXPECT_EQ(held.Open(file.c_str()), S_OK);
  EXPECT_EQ(Contents(held.HeldPath()), "checked");
  held.Close();
  EXPECT_TRUE(held.HeldPath().empty());

  EXPECT_EQ(held.Open((dir / "missing.bin").string().c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(held.Open((dir / "no-folder" / "x.bin").string().c_str()), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(held.Open(""), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(held.Open(dir.string().c_str()), platform::kNotSeekableFileStatus);
  std::filesystem::remove_all(dir);
}

// Once checked, the file is what a second open through the held path reads, even when its name
// is given to another file meanwhile (on Windows the held file cannot be replaced at all).
TEST(SeekableFile, HeldPathReachesTheCheckedFileAfterItsNameIsTaken) {
  const std::filesystem::path dir = vorel::testing::ScratchFolder("seekable-file-test");
  const std::string file = (dir / "clip.bin").string();
  const std::string other = (dir / "other.bin").string();
  std::ofstream(file, std::ios::binary) << "checked";
  std::ofstream(other, std::ios::binary) << "swapped in";
  platform::SeekableFile held;
  ASSERT_EQ(held.Open(file.c_str()), S_OK);
  std::error_code error;
  std::filesystem::rename(other, file, error);
  EXPECT_EQ(Contents(held.HeldPath()), "checked");
  held.Close();
  std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// A FIFO nobody writes would block a reader for ever; it is refused without being opened.
TEST(SeekableFile, FifoAndDevicesAreRefused) {
  const std::filesystem::path dir = vorel::testing::ScratchFolder("seekable-file-test");
  const std::string fifo = (dir / "never-written").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  platform::SeekableFile held;
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/proc/self/status")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(held.Open(path.c_str()), platform::kNotSeekableFileStatus);
    EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
    EXPECT_TRUE(held.HeldPath().empty());
  }
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
