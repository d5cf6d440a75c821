// Once an interruption has begun, no temporary file is made any more, not even by a writer that
// finds no free slot because the handler has taken them all.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/InterruptFiles.h"
#include "host/Terminal.h"
#include "testing/TestSystem.h"

namespace {

bool MakeFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// Every slot but the last is registered, and the last is being made by a writer that the handler
// waits for (it makes nothing itself): a late writer then finds no free slot while the handler runs.
void InterruptWhileALateWriterStarts(const std::string& dir) {
  host::InstallInterruptHandler();
  for (int slot = 0; slot < host::kMaxInterruptFiles - 1; ++slot) {
    ASSERT_GE(host::AddInterruptFile((dir + "/never-made-" + std::to_string(slot)).c_str()), 0);
  }
  const int slowSlot = host::AddInterruptFile((dir + "/slow.part").c_str());
  ASSERT_GE(slowSlot, 0);
  std::atomic<bool> creating{false};
  std::atomic<bool> lateWriterDone{false};
  std::thread slowWriter([&] {
    host::CreateInterruptFile(slowSlot, [&] {
      creating.store(true);
      while (!lateWriterDone.load()) std::this_thread::yield();
      return false;
    });
  });
  std::thread lateWriter([&] {
    while (!host::Interrupted()) std::this_thread::yield();
    const std::string late = dir + "/late.part";
    const int slot = host::AddInterruptFile(late.c_str());
    if (slot != host::kInterruptedSlot) std::fprintf(stderr, "late slot %d\n", slot);
    host::CreateInterruptFile(slot, [&] { return MakeFile(late); });
    lateWriterDone.store(true);
  });
  while (!creating.load()) std::this_thread::yield();
  ::raise(SIGTERM);  // the handler ends the process
  slowWriter.join();
  lateWriter.join();
}

TEST(InterruptFilesDeathTest, NoFileIsMadeOnceTheHandlerHasBegun) {
  const std::string dir = vorel::testing::ScratchFolder("interrupt").string();
  EXPECT_EXIT(InterruptWhileALateWriterStarts(dir), testing::ExitedWithCode(128 + SIGTERM), "");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>()) << "the handler left files behind";
  std::filesystem::remove_all(dir);
}

}  // namespace
