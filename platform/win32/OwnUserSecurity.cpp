// Win32: the own-user-only security descriptor that the pipe and the shared memory are made with.
#include "platform/win32/OwnUserSecurity.h"

#include <new>

#include "platform/win32/Handle.h"

namespace platform::win32 {
namespace {

// The TOKEN_USER of a process's token, with the user's SID behind it; null with the last error set.
std::unique_ptr<unsigned char[]> TokenUserOf(HANDLE process) {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return nullptr;
  // Owned from here on, so every later return closes the token.
  const UniqueKernelHandle token(rawToken);
  // The SID's length varies, so the first query passes no buffer and serves to learn the size; a
  // length still zero means it failed for another reason.
  unsigned long length = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &length);
  if (length == 0) return nullptr;
  std::unique_ptr<unsigned char[]> user(new (std::nothrow) unsigned char[length]);
  if (!user) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!::GetTokenInformation(token.get(), TokenUser, user.get(), length, &length)) return nullptr;
  return user;
}

// The SID lies inside the buffer: the pointer is valid only while tokenUser lives.
PSID SidOf(const std::unique_ptr<unsigned char[]>& tokenUser) {
  return reinterpret_cast<TOKEN_USER*>(tokenUser.get())->User.Sid;
}

}  // namespace

bool ProcessHasOwnUser(HANDLE process) {
  const auto own = TokenUserOf(::GetCurrentProcess());
  const auto other = TokenUserOf(process);
  // The null checks come first because SidOf dereferences the buffer.
  if (own && other && ::EqualSid(SidOf(own), SidOf(other))) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

std::unique_ptr<OwnUserSecurity> OwnUserSecurity::Create() {
  std::unique_ptr<OwnUserSecurity> security(new (std::nothrow) OwnUserSecurity);
  if (!security) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  security->m_tokenUser = TokenUserOf(::GetCurrentProcess());
  if (!security->m_tokenUser) return nullptr;
  PSID user = SidOf(security->m_tokenUser);

  // SidStart is the first four bytes of the SID, which GetLengthSid counts again, so it is
  // subtracted once. A SID of 28 bytes gives 8 + 12 - 4 + 28 = 44.
  const unsigned long aclLength =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(ACCESS_ALLOWED_ACE::SidStart) + ::GetLengthSid(user);
  security->m_acl.reset(new (std::nothrow) unsigned char[aclLength]);
  if (!security->m_acl) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ACL* acl = reinterpret_cast<ACL*>(security->m_acl.get());
  // The order matters: the list is initialised before its entry is added, and the descriptor
  // before the list is attached. The first failure ends the chain with its last error in place.
  if (!::InitializeAcl(acl, aclLength, ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
      !::InitializeSecurityDescriptor(&security->m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&security->m_descriptor, TRUE, acl, FALSE))
    return nullptr;
  // The attributes point to the descriptor and the descriptor to m_acl, without copies, so the
  // object must outlive each use of Attributes(). Handles made with them are not inherited by
  // child processes.
  security->m_attributes.nLength = sizeof(security->m_attributes);
  security->m_attributes.lpSecurityDescriptor = &security->m_descriptor;
  security->m_attributes.bInheritHandle = FALSE;
  return security;
}

}  // namespace platform::win32
