// The installed manual page of VorelAvSvc against what the service reads: no arguments, the
// environment variables it takes and the exit statuses of its own ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "protocol/AvProtocol.h"
#include "service/MemoryCeiling.h"
#include "testing/ManPage.h"

namespace {

using vorel::testing::ManParagraph;
using vorel::testing::ManTags;

TEST(ManPage, NamesWhatTheServiceReads) {
  const std::vector<ManParagraph> page = vorel::testing::ReadManPage(VOREL_SERVICE_MAN_PAGE);
  ASSERT_FALSE(page.empty()) << "cannot read " << VOREL_SERVICE_MAN_PAGE;

  const auto synopsis = std::find_if(page.begin(), page.end(), [](const ManParagraph& p) { return p.section == "SYNOPSIS"; });
  ASSERT_NE(page.end(), synopsis);
  EXPECT_EQ("VorelAvSvc", synopsis->text) << "the service takes no arguments";
  EXPECT_TRUE(ManTags(page, "OPTIONS").empty());

  std::vector<std::string> variables = {kServiceConnectTimeoutVariable, kMemoryLimitVariable,
                                        platform::kLauncherIdVariable};
  std::sort(variables.begin(), variables.end());
  EXPECT_EQ(variables, ManTags(page, "ENVIRONMENT"));

  const std::vector<std::string> statuses = {std::to_string(kServiceExitAfterDisconnect),
                                             std::to_string(kServiceExitNoHost)};
  EXPECT_EQ(statuses, ManTags(page, "EXIT STATUS"));
}

}  // namespace
