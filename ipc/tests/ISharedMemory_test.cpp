// ISharedMemory: copy checks and sizes, states, existing names, the backing file, and a host in
// another process that opens, maps and reads the region.
#include "ipc/ISharedMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "testing/TestSystem.h"
#include "testing/WaitUntil.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps test binaries that run side by side apart. Within one process the same tag
// gives the same name again, so each region needs a tag of its own.
std::string UniqueName(const char* tag) {
  return "VorelTest." + std::to_string(platform::CurrentProcessId()) + "." + tag;
}

// Whether an object of the name can still be opened (an opener never removes the name).
bool NameExists(const std::string& name) { return platform::SharedMemoryObject::Open(name) != nullptr; }

// The documents folder the backing file goes to.
fs::path DocumentsFolder() {
  std::string folder;
  EXPECT_TRUE(platform::DocumentsFolder(&folder));
  return folder;
}

// The values run from 1 to 251 and are never 0, so a copied byte always differs from zeroed
// memory. With seed 3 the first bytes are 4, 35, 66. The period of 251 bytes does not divide a
// page, so data shifted by a page would not match.
std::vector<unsigned char> Pattern(size_t bytes, unsigned seed) {
  std::vector<unsigned char> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>((i * 31 + seed) % 251 + 1);
  return data;
}

// Waits up to ten seconds for a file to appear.
bool AwaitFile(const fs::path& path) {
  return vorel::testing::WaitUntil([&] { return fs::exists(path); }, 10000);
}

// --- The host in a child process -----------------------------------------------------------------

constexpr char kHostVariable[] = "VOREL_SHARED_MEMORY_HOST";  // "<mapping name>|<handshake folder>"
// Not a whole number of pages on purpose: with 4096-byte pages the third page holds 10000 - 8192 =
// 1808 data bytes and 2288 bytes of zero tail.
constexpr uint32_t kHostDataBytes = 10000;

// Opens and maps the region, checks what the parent wrote and the size learned, tells the parent,
// waits for its release, and checks that the name has gone while the view still reads the data.
// Exit code 0 on success, otherwise the number of the failed step.
int RunHost(const std::string& request) {
  // The mapping name ends at the first '|', so it must not hold one itself; the rest is the
  // folder.
  const std::string name = request.substr(0, request.find('|'));
  const fs::path dir = request.substr(request.find('|') + 1);
  const uint32_t pageBytes = 3 * 4096;  // kHostDataBytes rounded up to whole pages
  // The 12288 above holds only for 4096-byte pages; on a system with others the host gives up
  // here.
  if (platform::PageSize() != 4096) return 1;
  ISharedMemory host;
  host.SetName(name.c_str());
  if (host.Open() != S_OK) return 2;
  if (host.Map() != S_OK) return 3;
  // One byte longer than the learned size and filled with 0xEE, so that a copy that is too long or
  // too short shows.
  std::vector<unsigned char> seen(pageBytes + 1, 0xEE);
  // 12289 is above the 12288 bytes that Map learned from the view, so the size check refuses it
  // before a byte is copied.
  if (host.Read(seen.data(), pageBytes + 1) != E_INVALIDARG) return 4;
  if (host.Read(seen.data(), 0) != S_OK) return 5;
  if (seen[pageBytes] != 0xEE) return 6;  // count 0 read exactly the learned size
  const std::vector<unsigned char> expected = Pattern(kHostDataBytes, 7);
  if (std::memcmp(seen.data(), expected.data(), kHostDataBytes) != 0) return 7;
  // The rest of the last page must read as zero. A copy that stopped early would leave 0xEE here
  // and fail as well.
  for (uint32_t i = kHostDataBytes; i < pageBytes; ++i)
    if (seen[i] != 0) return 8;
  // The parent looks only for the file's existence, not its content. It must not release the
  // region before this, as opening needs the name.
  std::ofstream(dir / "mapped") << "1";
  // The parent writes this file once it has let go of its view and handle, so from here on this
  // process alone keeps the data alive.
  if (!AwaitFile(dir / "released")) return 9;

  // On POSIX the creator has removed the name; on Windows the host's own handle keeps it.
  ISharedMemory late;
  late.SetName(name.c_str());
  if (late.Open() != (vorel::testing::kWindows ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))) return 10;
  // The earlier copy is wiped, so the comparison below can pass only on bytes read after the
  // release.
  std::fill(seen.begin(), seen.end(), 0);
  if (host.Read(seen.data(), kHostDataBytes) != S_OK) return 11;
  if (std::memcmp(seen.data(), expected.data(), kHostDataBytes) != 0) return 12;
  return 0;
}

// Initialised before main runs the tests: a process launched with the variable set plays the host
// and exits here, while one without it goes on to the tests as usual.
const bool kHostRole = [] {
  if (const char* request = std::getenv(kHostVariable)) platform::ExitProcess(static_cast<uint32_t>(RunHost(request)));
  return false;
}();

// A launched child that is ended and reaped however the test leaves.
class ChildGuard {
 public:
  // The cleanup sits in a destructor because a failed ASSERT returns from the test at once. A wait
  // of 0 only asks whether the child has ended; one still running is terminated and waited for
  // before its handle is closed.
  ~ChildGuard() {
    if (child.process == platform::kNoProcess) return;
    if (platform::WaitProcess(child.process, 0) != platform::ProcessWait::Ended) {
      (void)platform::TerminateProcess(child.process, 1);
      (void)platform::WaitProcess(child.process, 10000);
    }
    platform::CloseProcess(child.process);
  }
  platform::LaunchedProcess child;
};

// Gives each test a scratch folder, sends the documents folder into it through the environment,
// and remembers the region names handed out. TearDown runs after the test's own objects are
// destroyed, so the regions are released before their names and files are cleared away.
class ISharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = vorel::testing::ScratchFolder("ishm");
    fs::create_directories(m_dir / "docs");
    // The variable belongs to the whole process. A test may point it elsewhere, since the next
    // SetUp sets it again.
    vorel::testing::SetEnvironment("XDG_DOCUMENTS_DIR", (m_dir / "docs").string());
  }
  void TearDown() override {
    for (const std::string& name : m_names) vorel::testing::RemoveSharedMemoryName(name);
    // The overload with an error code does not throw when a file cannot be removed.
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  // The name is recorded before it is used, so it is cleaned up even when the test fails half way.
  std::string Name(const char* tag) {
    m_names.push_back(UniqueName(tag));
    return m_names.back();
  }
  // A created and mapped region of `size` bytes.
  void CreateMapped(ISharedMemory* shm, const char* tag, uint32_t size) {
    // A failed ASSERT in here leaves only this helper; the calling test goes on.
    shm->SetName(Name(tag).c_str());
    ASSERT_EQ(S_OK, shm->Create(size, 0));
    ASSERT_EQ(S_OK, shm->Map());
  }

  fs::path m_dir;
  std::vector<std::string> m_names;
};

TEST_F(ISharedMemoryTest, WriteAndReadCounts) {
  // 5000 bytes take up two 4096-byte pages, which leaves mapped room behind the size where an
  // overrun can be seen.
  const uint32_t size = 5000;
  ISharedMemory shm;
  CreateMapped(&shm, "counts", size);
  auto* view = static_cast<unsigned char*>(shm.GetView());
  const std::vector<unsigned char> source = Pattern(size + 1, 3);

  // Count 0 is the whole created size, not the page-rounded view.
  std::memset(view, 0, 2 * 4096);
  ASSERT_EQ(S_OK, shm.Write(source.data(), 0));
  EXPECT_EQ(0, std::memcmp(view, source.data(), size));
  // source[5000] is (155000 + 3) % 251 + 1 = 137, so a copy even one byte too long would leave a
  // non-zero value here.
  EXPECT_EQ(0, view[size]);

  struct Case {
    const char* label;
    uint32_t count;
    HRESULT expected;
  };
  const Case cases[] = {{"one byte", 1, S_OK}, {"exactly the size", size, S_OK}, {"one byte more", size + 1, E_INVALIDARG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::memset(view, 0, size);
    EXPECT_EQ(c.expected, shm.Write(source.data(), c.count));
    // A refused call must copy nothing at all, so the loops below then expect the whole target
    // untouched.
    const uint32_t copied = c.expected == S_OK ? c.count : 0;
    EXPECT_EQ(0, std::memcmp(view, source.data(), copied));
    for (uint32_t i = copied; i < size; ++i) ASSERT_EQ(0, view[i]) << "at " << i;

    std::vector<unsigned char> back(size + 1, 0xEE);
    // The view is filled directly, so Read is tested independently of what Write did above.
    std::memcpy(view, source.data(), size);
    EXPECT_EQ(c.expected, shm.Read(back.data(), c.count));
    EXPECT_EQ(0, std::memcmp(back.data(), source.data(), copied));
    // The loop includes index `size`, the one byte behind the largest permitted copy.
    for (uint32_t i = copied; i <= size; ++i) ASSERT_EQ(0xEE, back[i]) << "at " << i;
  }
}

// Pins the order of the checks in CheckCopy: null pointer first, then the count against the size,
// then the missing view. The same calls give different statuses as the size and the view come and
// go.
TEST_F(ISharedMemoryTest, CopyChecksInEveryState) {
  ISharedMemory shm;
  unsigned char buffer[64] = {};
  struct Step {
    const char* state;
    HRESULT nullPointer, withinOldSize, countZero;
  };
  auto check = [&](const Step& s) {
    SCOPED_TRACE(s.state);
    EXPECT_EQ(s.nullPointer, shm.Write(nullptr, 0));
    EXPECT_EQ(s.nullPointer, shm.Read(nullptr, 1));
    EXPECT_EQ(s.withinOldSize, shm.Write(buffer, 16));
    EXPECT_EQ(s.withinOldSize, shm.Read(buffer, 16));
    EXPECT_EQ(s.countZero, shm.Write(buffer, 0));
  };
  // With size 0 a count of 16 is already too large, while a count of 0 passes that check and fails
  // on the missing view.
  check({"fresh: size 0", E_INVALIDARG, E_INVALIDARG, E_POINTER});
  EXPECT_EQ(S_FALSE, shm.Release());
  EXPECT_EQ(S_FALSE, shm.Unmap());
  EXPECT_EQ(S_FALSE, shm.CloseMapping());

  CreateMapped(&shm, "states", 64);
  check({"mapped", E_INVALIDARG, S_OK, S_OK});
  EXPECT_EQ(S_OK, shm.Release());
  EXPECT_EQ(nullptr, shm.GetView());
  // Release leaves the size at 64, so 16 bytes now pass the size check and it is the view that is
  // missing.
  check({"released: size kept, no view", E_INVALIDARG, E_POINTER, E_POINTER});
  EXPECT_EQ(S_FALSE, shm.Release());
}

TEST_F(ISharedMemoryTest, MapWithoutMappingAndCreateOfSizeZero) {
  ISharedMemory shm;
  // Map sets ERROR_INVALID_HANDLE itself when no mapping is held, and folded into a status that is
  // E_HANDLE.
  EXPECT_EQ(E_HANDLE, shm.Map());
  shm.SetName(Name("zero").c_str());
  EXPECT_EQ(E_INVALIDARG, shm.Create(0, 0));
  EXPECT_FALSE(NameExists(shm.GetName()));
  // The failed Create stored a null mapping, so there is still nothing to map.
  EXPECT_EQ(E_HANDLE, shm.Map());
  shm.SetName(Name("missing").c_str());
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), shm.Open());
}

TEST_F(ISharedMemoryTest, CreateOfAnExistingNameHoldsTheExistingMapping) {
  ISharedMemory first;
  CreateMapped(&first, "twice", 3000);
  const std::vector<unsigned char> data = Pattern(3000, 5);
  ASSERT_EQ(S_OK, first.Write(data.data(), 0));

  ISharedMemory second;
  second.SetName(first.GetName());
  // Create stores the mapping before it returns the error but sets the size only on success. The
  // object therefore holds the first region with a size of 0.
  EXPECT_EQ(HRESULT_ALREADY_EXISTS, second.Create(8000, 0));
  unsigned char probe[16];
  EXPECT_EQ(E_INVALIDARG, second.Read(probe, 1)) << "the size is not updated";
  // With the size still 0, Map takes it from the view: 3000 bytes round up to one page of 4096,
  // which is what `seen` has to hold.
  ASSERT_EQ(S_OK, second.Map());
  std::vector<unsigned char> seen(4096);
  ASSERT_EQ(S_OK, second.Read(seen.data(), 0)) << "the held mapping is the existing one";
  EXPECT_EQ(0, std::memcmp(seen.data(), data.data(), data.size()));

  // The same object asked again while its own view is mapped.
  EXPECT_EQ(HRESULT_ALREADY_EXISTS, first.Create(3000, 0));
}

TEST_F(ISharedMemoryTest, StaleSizeNeverRunsPastASmallerView) {
  ISharedMemory small;
  CreateMapped(&small, "small", 100);

  ISharedMemory shm;
  CreateMapped(&shm, "large", 1000000);
  EXPECT_EQ(S_OK, shm.Release());
  shm.SetName(small.GetName());
  // The size stays at 1000000 from the released region, because a Create that finds an existing
  // name does not touch it.
  EXPECT_EQ(HRESULT_ALREADY_EXISTS, shm.Create(1000000, 0));
  // Map cuts the size down to the view, 4096 bytes with 4 KiB pages. Without that the write with
  // count 0 below would run far past the mapped memory.
  ASSERT_EQ(S_OK, shm.Map());
  std::vector<unsigned char> source(1000000, 0x11);
  EXPECT_EQ(E_INVALIDARG, shm.Write(source.data(), 1000000));
  EXPECT_EQ(S_OK, shm.Write(source.data(), 0));
  unsigned char seen = 0;
  ASSERT_EQ(S_OK, small.Read(&seen, 1));
  EXPECT_EQ(0x11, seen);
}

TEST_F(ISharedMemoryTest, SetNameClosesTheMappingAndKeepsTheView) {
  ISharedMemory shm;
  CreateMapped(&shm, "rename", 4096);
  // Copied into a string, as the pointer from GetName need not survive SetName.
  const std::string oldName = shm.GetName();
  void* view = shm.GetView();
  shm.SetName(Name("renamed").c_str());
  EXPECT_STREQ(m_names.back().c_str(), shm.GetName());
  EXPECT_FALSE(NameExists(oldName)) << "the creator's mapping handle is closed";
  EXPECT_EQ(S_FALSE, shm.CloseMapping());
  EXPECT_EQ(view, shm.GetView());
  const std::vector<unsigned char> data = Pattern(4096, 9);
  EXPECT_EQ(S_OK, shm.Write(data.data(), 0));
  std::vector<unsigned char> back(4096);
  EXPECT_EQ(S_OK, shm.Read(back.data(), 0));
  EXPECT_EQ(data, back);
  // Release reports the status of CloseMapping, so it returns S_FALSE although it does unmap the
  // view here.
  EXPECT_EQ(S_FALSE, shm.Release()) << "no mapping handle left";
  EXPECT_EQ(nullptr, shm.GetView());
}

TEST_F(ISharedMemoryTest, BackingFileIsMadeAndDeleted) {
  ISharedMemory shm;
  const std::string name = Name("backed");
  shm.SetName(name.c_str());
  const fs::path expected = DocumentsFolder() / name;
  // A longer file of the same name lies there beforehand: 70000 bytes must shrink to 5000.
  std::ofstream(expected) << std::string(70000, 'x');

  ASSERT_EQ(S_OK, shm.Create(5000, SMF_BACKING_FILE));
  EXPECT_EQ(expected.string(), shm.GetFilePath());
  EXPECT_EQ(5000u, fs::file_size(expected)) << "truncated, then sized to the region";
  EXPECT_TRUE(NameExists(name)) << "the region is still opened by its name";
  ASSERT_EQ(S_OK, shm.Map());

  // The view and the mapping go before the file is deleted; Windows refuses to delete a file that
  // is still mapped.
  EXPECT_EQ(S_OK, shm.Release());
  EXPECT_FALSE(fs::exists(expected));
  EXPECT_STREQ("", shm.GetFilePath());
}

TEST_F(ISharedMemoryTest, BackingFileFailureLeavesAMemoryRegion) {
  const std::string blocked = (m_dir / "blocked").string();
  if (vorel::testing::kWindows) GTEST_SKIP() << "the XDG documents redirect is Linux's";
  std::ofstream(blocked) << "a file where the folder should be";
  // The documents folder is now a plain file, so nothing can be created beneath it. Create drops
  // the path and goes on with memory alone.
  vorel::testing::SetEnvironment("XDG_DOCUMENTS_DIR", blocked);
  ISharedMemory shm;
  shm.SetName(Name("unbacked").c_str());
  ASSERT_EQ(S_OK, shm.Create(100, SMF_BACKING_FILE));
  EXPECT_STREQ("", shm.GetFilePath());
  EXPECT_EQ(S_OK, shm.Map());
}

TEST_F(ISharedMemoryTest, BackingFileOnlyForANameInsideTheFolder) {
  // With the documents folder one level down, an escaping name would land in "docs", still inside
  // the scratch folder, where the test can look for it.
  fs::create_directories(m_dir / "docs" / "sub");
  vorel::testing::SetEnvironment("XDG_DOCUMENTS_DIR", (m_dir / "docs" / "sub").string());
  const fs::path documents = DocumentsFolder();
  ISharedMemory shm;
  shm.SetName("../escaped");
  EXPECT_EQ(E_INVALIDARG, shm.Create(100, SMF_BACKING_FILE));
  EXPECT_FALSE(fs::exists(documents.parent_path() / "escaped"));
  EXPECT_STREQ("", shm.GetFilePath());
}

TEST_F(ISharedMemoryTest, ANewRegionDeletesTheFileOfTheLastOne) {
  ISharedMemory shm;
  const std::string first = Name("first");
  shm.SetName(first.c_str());
  ASSERT_EQ(S_OK, shm.Create(100, SMF_BACKING_FILE));
  ASSERT_TRUE(fs::exists(DocumentsFolder() / first));
  // SetName closes the mapping but leaves the file. The stored full path still leads to it, so the
  // next Create can delete it, even without the flag.
  shm.SetName(Name("second").c_str());
  ASSERT_EQ(S_OK, shm.Create(100, 0));
  EXPECT_FALSE(fs::exists(DocumentsFolder() / first));
  EXPECT_STREQ("", shm.GetFilePath());
}

TEST_F(ISharedMemoryTest, ReleaseOfAFreshObjectTouchesNoFile) {
  const fs::path kept = m_dir / "kept";
  std::ofstream(kept) << "x";
  ISharedMemory shm;
  // Sets the path only; no backing file is open, so Release has nothing to delete and keeps the
  // path.
  shm.SetFilePath(kept.string().c_str());
  EXPECT_EQ(S_FALSE, shm.Release());
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(kept.string(), shm.GetFilePath());
}

TEST_F(ISharedMemoryTest, HostInAnotherProcessReadsTheRegion) {
  ISharedMemory service;
  CreateMapped(&service, "host", kHostDataBytes);
  const std::vector<unsigned char> data = Pattern(kHostDataBytes, 7);
  ASSERT_EQ(S_OK, service.Write(data.data(), 0));

  ChildGuard guard;
  const std::string request = std::string(service.GetName()) + "|" + m_dir.string();
  // The child takes the variable over at launch. It is removed before the launch is checked, so it
  // does not linger when that check fails.
  vorel::testing::SetEnvironment(kHostVariable, request);
  const bool launched = platform::LaunchProcess(platform::ModulePath(), &guard.child);
  vorel::testing::UnsetEnvironment(kHostVariable);
  ASSERT_TRUE(launched) << GetLastError();

  ASSERT_TRUE(AwaitFile(m_dir / "mapped")) << "the host did not map the region";
  EXPECT_EQ(S_OK, service.Release());
  EXPECT_EQ(vorel::testing::kWindows, NameExists(service.GetName()))
      << "POSIX: the creator removes the name; Windows: the host's handle keeps it";
  // Written only after the name was checked: the host ends soon after seeing it, and on Windows
  // its handle is what keeps the name alive.
  std::ofstream(m_dir / "released") << "1";

  // Longer than the ten seconds the host waits for its file, so a host that gives up is reported
  // by its step number and not as a time-out.
  ASSERT_EQ(platform::ProcessWait::Ended, platform::WaitProcess(guard.child.process, 20000));
  uint32_t exitCode = 99;
  ASSERT_TRUE(platform::GetProcessExitCode(guard.child.process, &exitCode));
  EXPECT_EQ(0u, exitCode) << "the host failed at step " << exitCode;
}

}  // namespace
