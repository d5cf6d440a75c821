// Replays every kept input of fuzz/regressions/<target>/ and the committed seeds of
// fuzz/corpus/<target>/ through the targets' entry functions; a failing property aborts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/FuzzEntries.h"

namespace vorel::fuzz {
namespace {

namespace fs = std::filesystem;

// Gathers the regular files of both folders for one target. A missing folder adds nothing, so a
// target without either gets an empty list and its test passes without calling the entry function.
std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> inputs;
  for (const char* folder : {"regressions", "corpus"}) {
    const fs::path dir = fs::path(VOREL_FUZZ_DIR) / folder / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') inputs.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting replays the inputs in the same order on
  // each run.
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

class FuzzRegressions : public ::testing::TestWithParam<Entry> {};

}  // namespace

// The test's listing shows the target's name.
void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }

namespace {

TEST_P(FuzzRegressions, EveryKeptInputPasses) {
  const Entry& entry = GetParam();
#ifdef _WIN32
  if (std::string(entry.name) == "pipe_reader")
    GTEST_SKIP() << "the pipe reader target writes and reads on one thread, and a Windows pipe's write "
                    "waits for its reader once the pipe's buffer is full";
#endif
  for (const fs::path& path : InputsOf(entry.name)) {
    // Names the input beside a nonzero result; EXPECT_EQ then lets the loop go on to the next
    // file.
    SCOPED_TRACE(path.string());
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0, entry.function(bytes.data(), bytes.size()));
  }
}

// GoogleTest builds each test's name from this string, so entry names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(kEntries, kEntries + kEntryCount),
                         [](const ::testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::fuzz
