// Win32 only: security attributes that admit the process's own user and nobody else.
#pragma once

#include <memory>

#include "platform/win32/WinSdk.h"

namespace platform::win32 {

// True when the process runs as the user of this process's token; false with ERROR_ACCESS_DENIED
// when it runs as another user or its token cannot be read (which another user's process denies).
bool ProcessHasOwnUser(HANDLE process);

// A security descriptor whose DACL holds one ACE: full access for the user of the process token.
// Everyone else, administrators included, is denied by the absence of an entry.
class OwnUserSecurity {
 public:
  // Null with the last error set when the token or the descriptor cannot be had.
  static std::unique_ptr<OwnUserSecurity> Create();
  SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

 private:
  OwnUserSecurity() = default;
  std::unique_ptr<unsigned char[]> m_tokenUser;  // TOKEN_USER with the user's SID behind it
  std::unique_ptr<unsigned char[]> m_acl;
  SECURITY_DESCRIPTOR m_descriptor{};
  SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace platform::win32
