// The user's documents folder: environment, user-dirs file, home fallback, creation; DeleteFile.
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/LastError.h"
#include "testing/TestSystem.h"

namespace {

namespace fs = std::filesystem;

// A fresh home folder per test process; the environment of the test process points into it.
class FoldersTest : public ::testing::Test {
 protected:
  // Runs before each test. Both XDG variables are removed so that values from the machine or from
  // an earlier test cannot decide the folder; a test that needs one sets it itself.
  void SetUp() override {
    m_root = vorel::testing::ScratchFolder("folders");
    fs::create_directories(m_root / "home");
    vorel::testing::SetEnvironment("HOME", (m_root / "home").string());
    vorel::testing::UnsetEnvironment("XDG_DOCUMENTS_DIR");
    vorel::testing::UnsetEnvironment("XDG_CONFIG_HOME");
  }
  void TearDown() override { fs::remove_all(m_root); }

  // Windows names the documents folder itself; the XDG sources are Linux's.
  static bool XdgSources() { return !vorel::testing::kWindows; }

  fs::path m_root;
};

TEST_F(FoldersTest, DocumentsFolderSources) {
  if (!XdgSources()) GTEST_SKIP() << "the XDG documents redirect is Linux's";
  // One row of the table: what the two sources hold and which folder must come out. A null source
  // is absent for that row.
  struct Case {
    const char* label;
    const char* environment;  // XDG_DOCUMENTS_DIR, or null
    const char* userDirs;     // contents of ~/.config/user-dirs.dirs, or null
    const char* expected;     // below the test root
  };
  // The rows fix the order of the sources: the environment, then the user-dirs file, then
  // Documents under home. A value counts when it is absolute or starts with $HOME; plain "docs" is
  // neither, so that row falls back to home/Documents.
  const Case cases[] = {
      {"home fallback", nullptr, nullptr, "home/Documents"},
      {"user-dirs relative to home", nullptr,
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/My Docs\"\n", "home/My Docs"},
      {"user-dirs absolute", nullptr, "XDG_DOCUMENTS_DIR=\"@/elsewhere/docs\"\n", "elsewhere/docs"},
      {"user-dirs unusable value", nullptr, "XDG_DOCUMENTS_DIR=\"docs\"\n", "home/Documents"},
      {"environment wins", "@/from-env", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "from-env"},
      {"environment relative to home", "$HOME/EnvDocs", nullptr, "home/EnvDocs"},
  };
  const std::string root = m_root.string();
  // Puts the test root, known only at run time, in place of each '@'. With a root of /tmp/t,
  // "@/elsewhere/docs" becomes "/tmp/t/elsewhere/docs".
  auto withRoot = [&](std::string text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) text.replace(at, 1, root);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the file of the previous row, which would otherwise still be read in a row that has
    // none. The environment variable is set or removed below for the same reason.
    fs::remove_all(m_root / "home" / ".config");
    if (c.userDirs) {
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before DocumentsFolder reads it.
      fs::create_directories(m_root / "home" / ".config");
      std::ofstream(m_root / "home" / ".config" / "user-dirs.dirs") << withRoot(c.userDirs);
    }
    if (c.environment)
      vorel::testing::SetEnvironment("XDG_DOCUMENTS_DIR", withRoot(c.environment));
    else
      vorel::testing::UnsetEnvironment("XDG_DOCUMENTS_DIR");

    std::string folder;
    ASSERT_TRUE(platform::DocumentsFolder(&folder));
    EXPECT_EQ((m_root / c.expected).string(), folder);
    EXPECT_TRUE(fs::is_directory(folder)) << "made when missing";
  }
}

// With XDG_CONFIG_HOME set, user-dirs.dirs is read from that folder instead of ~/.config, while
// $HOME inside the file still means the home folder.
TEST_F(FoldersTest, ConfigHomeIsHonoured) {
  if (!XdgSources()) GTEST_SKIP() << "the XDG documents redirect is Linux's";
  fs::create_directories(m_root / "config");
  std::ofstream(m_root / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Cfg\"\n";
  vorel::testing::SetEnvironment("XDG_CONFIG_HOME", (m_root / "config").string());
  std::string folder;
  ASSERT_TRUE(platform::DocumentsFolder(&folder));
  EXPECT_EQ((m_root / "home" / "Cfg").string(), folder);
}

TEST_F(FoldersTest, AFileInTheWayFails) {
  if (!XdgSources()) GTEST_SKIP() << "the documents folder is moved through HOME on Linux only";
  std::ofstream(m_root / "home" / "Documents") << "not a folder";
  // A marker value: a failed call must leave the caller's string untouched.
  std::string folder = "unchanged";
  EXPECT_FALSE(platform::DocumentsFolder(&folder));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_EQ("unchanged", folder);
}

TEST_F(FoldersTest, DeleteFile) {
  const std::string path = (m_root / "gone").string();
  std::ofstream(path) << "x";
  EXPECT_TRUE(platform::DeleteFile(path));
  EXPECT_FALSE(fs::exists(path));
  // The second call finds nothing to delete, which counts as a failure with its own error and not
  // as success.
  EXPECT_FALSE(platform::DeleteFile(path));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

}  // namespace
