// Where a client given no service path looks for it: $VORELAV_SERVICE before any place, then
// beside the program, the installed tree's bin folders, and last the first folder of PATH that
// holds it (the one place a program linked with the static library anywhere can be told of).
#include "client/ServiceLocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/InTreeNames.h"
#include "platform/Process.h"
#include "testing/MediaFiles.h"
#include "testing/TestSystem.h"

namespace {

// PATH while it lives, the one before afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* before = std::getenv("PATH")) m_before = before;
    vorel::testing::SetEnvironment("PATH", value);
  }
  ~ScopedPath() { vorel::testing::SetEnvironment("PATH", m_before); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string m_before;
};

const std::string kFileName = std::string("VorelAvSvc") + platform::ExecutableSuffix();

TEST(ServiceLocation, TheVariableNamesTheServiceBeforeAnyPlace) {
  const std::string named = vorel::testing::CacheDir() + "/elsewhere/" + kFileName;
  vorel::testing::ScopedEnvironment variable("VORELAV_SERVICE", named);
  EXPECT_EQ(std::vector<std::string>{named}, client::ServiceCandidates());
  EXPECT_EQ(named, client::DefaultServicePath());
  AvClient client;
  EXPECT_EQ(named, client.ServicePath());
  // A service that is not there is reported as not found, under the name given.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), client.Start());
  EXPECT_NE(std::string::npos, client.FailureText().find(named)) << client.FailureText();
}

TEST(ServiceLocation, PathIsTheLastPlace) {
  vorel::testing::UnsetEnvironment("VORELAV_SERVICE");
  const std::string dir = vorel::testing::CacheDir() + "/service-on-path";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + kFileName) << "";
  const char separator = vorel::testing::kWindows ? ';' : ':';
  ScopedPath path(dir + "/missing" + separator + separator + dir);
  const std::vector<std::string> candidates = client::ServiceCandidates();
  ASSERT_GE(candidates.size(), 2u);
  // The test runs beside the built service, which comes first; PATH's comes last.
  EXPECT_EQ(std::filesystem::path(platform::ModulePath()).parent_path() / kFileName, candidates.front());
  EXPECT_EQ(std::filesystem::path(dir) / kFileName, candidates.back());
  EXPECT_EQ(candidates.front(), client::DefaultServicePath());
}

}  // namespace
