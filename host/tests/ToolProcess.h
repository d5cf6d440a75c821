// Running the vorelav tool from the host tests to its end through the system's shell.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "testing/LaunchedService.h"
#include "testing/MediaFiles.h"
#include "testing/RunCommand.h"
#include "testing/TestSystem.h"

namespace host::tests {

struct ToolRun {
  int exitCode = -1;
  std::string output;
};

// Runs vorelav with the arguments (already quoted); `output` has standard output, and standard
// error as well unless `stdoutOnly`. `environment` is NAME=VALUE, set for the tool's run alone.
inline ToolRun RunTool(const std::string& arguments, bool stdoutOnly = false, const std::string& environment = "") {
  ToolRun run;
  const size_t equals = environment.find('=');
  const std::string name = environment.substr(0, equals);
  if (equals != std::string::npos) vorel::testing::SetEnvironment(name.c_str(), environment.substr(equals + 1));
  const std::string tool = vorel::testing::ShellQuote(vorel::testing::BinPath("vorelav"));
  run.exitCode = vorel::testing::RunCommand(
      tool + " " + arguments + (stdoutOnly ? std::string(" 2>") + vorel::testing::NullDevice() : " 2>&1"), &run.output);
  if (equals != std::string::npos) vorel::testing::UnsetEnvironment(name.c_str());
  return run;
}

// A fresh empty folder of that name in the test's scratch directory.
inline std::string ScratchDir(const std::string& name) {
  const std::string dir = vorel::testing::CacheDir() + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Names in `dir` that are not finished frames: temporary files of writes (interrupted ones,
// once the tool has ended).
inline std::vector<std::string> LeftoverTemporaries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".part-") != std::string::npos) names.push_back(name);
  }
  return names;
}

}  // namespace host::tests
