// Windows only: the pipe and the shared memory admit the process's own user and nobody else.
#include <gtest/gtest.h>

#include <string>

#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "platform/win32/Handle.h"
#include "platform/win32/OwnUserSecurity.h"


namespace {

using platform::win32::UniqueKernelHandle;

// The SID of the process token's user, kept in `buffer`.
PSID OwnUser(std::string* buffer) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  const UniqueKernelHandle owner(token);
  unsigned long length = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &length);
  buffer->assign(length, '\0');
  if (!::GetTokenInformation(token, TokenUser, buffer->data(), length, &length)) return nullptr;
  return reinterpret_cast<TOKEN_USER*>(buffer->data())->User.Sid;
}

// The DACL of an open kernel object must hold exactly one entry: full access for our user.
void ExpectOwnUserOnly(HANDLE object) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, ::GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, &dacl, nullptr, &descriptor));
  ASSERT_NE(dacl, nullptr) << "a null DACL admits everybody";
  EXPECT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &entry));
  auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  std::string user;
  PSID own = OwnUser(&user);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(::EqualSid(own, &ace->SidStart));
  ::LocalFree(descriptor);
}

std::string UniqueName(const char* tag) {
  return "OwnUserSecurity_test." + std::to_string(platform::CurrentProcessId()) + "." + tag;
}

TEST(OwnUserSecurity, PipeAdmitsOnlyTheOwnUser) {
  const std::string path = "\\\\.\\pipe\\" + UniqueName("pipe");
  auto server = platform::Pipe::CreateServer(path.c_str(), 512);
  ASSERT_NE(server, nullptr);
  UniqueKernelHandle client = platform::win32::FromFileHandle(
      ::CreateFileA(path.c_str(), READ_CONTROL | GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client) << GetLastError();
  ExpectOwnUserOnly(client.get());
}

TEST(OwnUserSecurity, SharedMemoryAdmitsOnlyTheOwnUser) {
  const std::string name = UniqueName("memory");
  auto object = platform::SharedMemoryObject::Create(name, 4096, nullptr);
  ASSERT_NE(object, nullptr);
  UniqueKernelHandle opened(::OpenFileMappingA(READ_CONTROL, FALSE, name.c_str()));
  ASSERT_TRUE(opened) << GetLastError();
  ExpectOwnUserOnly(opened.get());
}

}  // namespace

namespace {

// The pipe client's check of its server: a process of the own user passes; one whose token
// cannot be read (no process at all here; another user's process denies it alike) is refused with
// ERROR_ACCESS_DENIED, never taken for ours.
TEST(OwnUserSecurity, ServerProcessOfTheOwnUserPassesAndAnUnreadableOneIsRefused) {
  EXPECT_TRUE(platform::win32::ProcessHasOwnUser(::GetCurrentProcess()));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(platform::win32::ProcessHasOwnUser(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
