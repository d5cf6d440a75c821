// Win32 part of client/ServiceLocation.h: the module that holds the client's code, from its address.
#include "client/ServiceLocation.h"

#include "platform/win32/WinSdk.h"

namespace client {

std::string ClientModulePath() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<const char*>(&ClientModulePath), &module))
    return {};
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const unsigned long length = ::GetModuleFileNameA(module, path.data(), static_cast<unsigned long>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut off: try again with twice the room
  }
}

}  // namespace client
