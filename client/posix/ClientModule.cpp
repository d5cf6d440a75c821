// POSIX part of client/ServiceLocation.h: the file that holds the client's code, from dladdr.
#include <dlfcn.h>

#include <cstdlib>

#include "client/ServiceLocation.h"

namespace client {

std::string ClientModulePath() {
  Dl_info info = {};
  if (::dladdr(reinterpret_cast<void*>(&ClientModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
  // dladdr gives the name the loader was given, which may be relative for the executable itself.
  char* resolved = ::realpath(info.dli_fname, nullptr);
  if (!resolved) return {};
  std::string path(resolved);
  std::free(resolved);
  return path;
}

}  // namespace client
