// Ctrl-C in the console of `vorelav.exe frames`: the tool ends its service (which has no console
// of its own: only the tool hears the event) and removes the file it was writing, as it does for
// SIGINT on POSIX (host/tests/posix/ToolEndings_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/Terminal.h"
#include "host/tests/ToolProcess.h"
#include "platform/win32/Handle.h"
#include "platform/win32/WinSdk.h"
#include "testing/AudioMedia.h"
#include "testing/ChildRole.h"
#include "testing/WaitUntil.h"

#include <tlhelp32.h>

namespace {

using platform::win32::UniqueKernelHandle;

constexpr char kRole[] = "ctrl-c-in-console";
// The helper's parameters: the tool's command line and its output folder.
constexpr char kCommandVariable[] = "VOREL_TEST_CTRL_C_COMMAND";
constexpr char kDirVariable[] = "VOREL_TEST_CTRL_C_DIR";

// The helper writes what it saw beside the output folder.
std::string ReportPath(const std::string& dir) { return dir + ".report.txt"; }
std::string ToolOutputPath(const std::string& dir) { return dir + ".output.txt"; }

// A child process of `parent` from the system's process list; 0 when it has none.
uint32_t ChildOf(uint32_t parent) {
  UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent) return entry.th32ProcessID;
  }
  return 0;
}

// The helper runs in a console of its own (the test's run has none to spare): it starts the tool
// in that console, waits for its service and its first frame, sends Ctrl-C to the console while
// ignoring it itself, and reports the tool's exit code and what was left of the service the
// moment the tool had ended.
int InterruptToolInOwnConsole() {
  const std::string dir = std::getenv(kDirVariable);
  std::string command = std::getenv(kCommandVariable);
  std::ofstream report(ReportPath(dir));
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueKernelHandle output(::CreateFileA(ToolOutputPath(dir).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = output.get();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
    report << "the tool did not start: " << ::GetLastError() << "\n";
    return 1;
  }
  UniqueKernelHandle tool(started.hProcess);
  ::CloseHandle(started.hThread);

  uint32_t serviceId = 0;
  vorel::testing::WaitUntil([&] { return (serviceId = ChildOf(started.dwProcessId)) != 0; }, 60000);
  UniqueKernelHandle service(serviceId ? ::OpenProcess(SYNCHRONIZE, FALSE, serviceId) : nullptr);
  const bool framed =
      vorel::testing::WaitUntil([&] { return std::filesystem::exists(dir + "/frame_000000.png"); }, 60000);
  report << (service ? "service started" : "no service") << "\n" << (framed ? "frame written" : "no frame") << "\n";
  // Best when a temporary file is there to be removed: one being written, or one written and
  // waiting for its turn to be renamed.
  vorel::testing::WaitUntil([&] { return !host::tests::LeftoverTemporaries(dir).empty(); }, 5000);

  ::SetConsoleCtrlHandler(nullptr, TRUE);
  report << (::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) ? "Ctrl-C sent" : "Ctrl-C not sent") << "\n";
  if (::WaitForSingleObject(tool.get(), 60000) != WAIT_OBJECT_0) {
    report << "the tool did not end\n";
    ::TerminateProcess(tool.get(), 1);
    return 1;
  }
  unsigned long code = 0;
  ::GetExitCodeProcess(tool.get(), &code);
  report << "tool exit code " << code << "\n";
  report << (service && ::WaitForSingleObject(service.get(), 0) == WAIT_OBJECT_0 ? "service ended" : "service running")
         << "\n";
  // A Windows name lives as long as a handle of it: gone with the service's.
  const std::string region = "VorelAvSvc.exe." + std::to_string(serviceId);
  UniqueKernelHandle mapping(::OpenFileMappingA(FILE_MAP_READ, FALSE, region.c_str()));
  report << (mapping ? "file mapping left" : "file mapping gone") << "\n";
  return 0;
}

const bool kChildRole = vorel::testing::RunChildRoleIfAsked({{kRole, InterruptToolInOwnConsole}});

// 100 frames of 1080p (the Linux tests' file): seconds of PNG encoding, long enough to interrupt.
std::string LongMedia() {
  return vorel::testing::MediaFromArguments(
      "endings-1080p.mp4",
      "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ToolConsole, CtrlCEndsTheServiceAndLeavesNoTemporaryFile) {
  const std::string media = LongMedia();
  const std::string dir = host::tests::ScratchDir("ctrl-c");
  using vorel::testing::ShellQuote;
  const vorel::testing::ScopedEnvironment command(
      kCommandVariable,
      ShellQuote(vorel::testing::BinPath("vorelav")) + " frames " + ShellQuote(media) + " -o " + ShellQuote(dir) + " --quiet");
  const vorel::testing::ScopedEnvironment output(kDirVariable, dir);
  const vorel::testing::ScopedChildRole role(kRole);

  std::string self = platform::ModulePath();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(::CreateProcessA(self.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                               &startup, &started))
      << ::GetLastError();
  UniqueKernelHandle helper(started.hProcess);
  ::CloseHandle(started.hThread);
  ASSERT_EQ(::WaitForSingleObject(helper.get(), 180000), WAIT_OBJECT_0);

  // 130 = 128 + SIGINT, as on POSIX.
  EXPECT_EQ(ReadFile(ReportPath(dir)),
            "service started\nframe written\nCtrl-C sent\ntool exit code 130\nservice ended\nfile mapping gone\n")
      << ReadFile(ToolOutputPath(dir));
  EXPECT_EQ(host::tests::LeftoverTemporaries(dir), std::vector<std::string>());
  EXPECT_TRUE(std::filesystem::exists(dir + "/frame_000000.png"));
}

// What the handler needs of a temporary file that a writer still holds open: Windows deletes an
// open file only when it was opened to allow that.
TEST(ToolConsole, TemporaryFilesCanBeRemovedWhileOpen) {
  const std::string path = host::tests::ScratchDir("removable") + "/.frame.png.part-1-0";
  int error = 0;
  std::FILE* file = host::CreateRemovableFile(path.c_str(), &error);
  ASSERT_NE(file, nullptr) << error;
  ASSERT_EQ(std::fputs("partial", file) >= 0, true);
  EXPECT_NE(::DeleteFileA(path.c_str()), FALSE) << ::GetLastError();
  std::fclose(file);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Never an existing file; errors are errno's, as std::fopen sets them.
  std::fclose(host::CreateRemovableFile(path.c_str(), &error));
  EXPECT_EQ(host::CreateRemovableFile(path.c_str(), &error), nullptr);
  EXPECT_EQ(error, EEXIST);
}

}  // namespace
