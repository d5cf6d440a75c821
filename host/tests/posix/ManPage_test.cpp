// The installed manual page of vorelav against the tool's own --help: the commands, each
// command's synopsis and options, the options every command takes and the exit statuses.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/tests/ToolProcess.h"
#include "testing/ManPage.h"

namespace {

using host::tests::RunTool;
using host::tests::ToolRun;
using vorel::testing::ManParagraph;
using vorel::testing::ManTags;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that follow the line `heading` up to the next empty line.
std::vector<std::string> Block(const std::string& text, const std::string& heading) {
  std::vector<std::string> block;
  bool inside = false;
  for (const std::string& line : Lines(text)) {
    if (inside && line.empty()) break;
    if (inside) block.push_back(line);
    if (line == heading) inside = true;
  }
  return block;
}

// A command's help: its usage (lines) without "usage: ", and the left column of its options, as
// "-o, --output DIR" (continuation lines of the right column start with spaces only).
struct CommandHelp {
  std::string usage;
  std::vector<std::string> options;
};

CommandHelp ParseCommandHelp(const std::string& help) {
  CommandHelp parsed;
  const std::vector<std::string> lines = Lines(help);
  if (!lines.empty() && lines[0].rfind("usage: ", 0) == 0) {
    // A long usage goes on over lines indented under the first one: joined with one space.
    parsed.usage = lines[0].substr(7);
    for (size_t i = 1; i < lines.size() && !lines[i].empty() && lines[i][0] == ' '; ++i) {
      parsed.usage += ' ' + lines[i].substr(lines[i].find_first_not_of(' '));
    }
  }
  for (const std::string& line : Block(help, "options:")) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] != '-') continue;
    parsed.options.push_back(line.substr(start, line.find("  ", start) - start));
  }
  return parsed;
}

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Every "--name" in the text (a lower-case letter, then letters and hyphens). Scanned by hand:
// std::regex's code does not build warning-free under the sanitizers.
std::set<std::string> LongOptions(const std::string& text) {
  std::set<std::string> found;
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    size_t end = at + 2;
    if (end >= text.size() || !IsLower(text[end])) continue;
    while (end < text.size() && (IsLower(text[end]) || text[end] == '-')) ++end;
    found.insert(text.substr(at, end - at));
    at = end - 2;
  }
  return found;
}

// The exit codes of the overview's list: "0 success, 1 the work failed, ..., 128+N ...": each code
// (digits, maybe "+N") at the start or after a comma, then a space.
std::vector<std::string> ExitCodes(const std::string& codes) {
  std::vector<std::string> found;
  for (size_t at = 0; at < codes.size(); ++at) {
    if (at != 0 && codes[at] != ',') continue;
    size_t start = codes[at] == ',' ? at + 1 : at;
    while (start < codes.size() && codes[start] == ' ') ++start;
    size_t end = start;
    while (end < codes.size() && codes[end] >= '0' && codes[end] <= '9') ++end;
    if (end == start) continue;
    if (codes.compare(end, 2, "+N") == 0) end += 2;
    if (end < codes.size() && codes[end] == ' ') found.push_back(codes.substr(start, end - start));
  }
  return found;
}

class ManPage : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = vorel::testing::ReadManPage(VOREL_TOOL_MAN_PAGE);
    ASSERT_FALSE(page_.empty()) << "cannot read " << VOREL_TOOL_MAN_PAGE;
    overview_ = RunTool("--help", true);
    ASSERT_EQ(0, overview_.exitCode) << overview_.output;
  }

  std::vector<std::string> Commands() const {
    std::vector<std::string> names;
    for (const std::string& line : Block(overview_.output, "commands:")) {
      std::istringstream words(line);
      std::string name;
      if (words >> name) names.push_back(name);
    }
    return names;
  }

  std::vector<ManParagraph> page_;
  ToolRun overview_;
};

TEST_F(ManPage, EveryCommandHasItsSynopsisAndOptions) {
  const std::vector<std::string> commands = Commands();
  ASSERT_FALSE(commands.empty()) << overview_.output;
  std::vector<std::string> documented;
  for (const ManParagraph& paragraph : page_) {
    if (paragraph.section == "COMMANDS" && (documented.empty() || documented.back() != paragraph.subsection))
      documented.push_back(paragraph.subsection);
  }
  EXPECT_EQ(commands, documented) << "the page's COMMANDS against vorelav --help";

  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const ToolRun run = RunTool(command + " --help", true);
    ASSERT_EQ(0, run.exitCode) << run.output;
    const CommandHelp help = ParseCommandHelp(run.output);
    ASSERT_FALSE(help.usage.empty()) << run.output;
    ASSERT_FALSE(help.options.empty()) << run.output;
    std::string synopsis;
    for (const ManParagraph& paragraph : page_) {
      if (paragraph.section == "COMMANDS" && paragraph.subsection == command) {
        synopsis = paragraph.text;
        break;
      }
    }
    EXPECT_EQ(help.usage, synopsis);
    EXPECT_EQ(help.options, ManTags(page_, "COMMANDS", command));
  }
}

TEST_F(ManPage, CommonOptionsAndExitStatusesAreTheOverviews) {
  std::string options;
  for (const std::string& tag : ManTags(page_, "OPTIONS")) options += tag + " ";
  EXPECT_EQ(LongOptions(overview_.output), LongOptions(options)) << overview_.output;

  // "exit codes: 0 success, 1 the work failed, ... 128+N interrupted by signal N."
  std::string codes;
  bool inside = false;
  for (const std::string& line : Lines(overview_.output)) {
    if (line.rfind("exit codes:", 0) == 0) {
      inside = true;
      codes += line.substr(11);
    } else if (inside) {
      codes += " " + line;
    }
  }
  const std::vector<std::string> statuses = ExitCodes(codes);
  ASSERT_FALSE(statuses.empty()) << overview_.output;
  EXPECT_EQ(statuses, ManTags(page_, "EXIT STATUS"));
}

}  // namespace
