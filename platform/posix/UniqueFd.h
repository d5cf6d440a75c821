// POSIX-only: the owner of one file descriptor, for the platform's POSIX implementation files.
#pragma once

#include <unistd.h>

#include "platform/UniqueHandle.h"

namespace platform {

struct FdTraits {
  static int InvalidValue() { return -1; }
  static void Free(int fd) { ::close(fd); }
};

using UniqueFd = UniqueHandle<int, FdTraits>;

}  // namespace platform
