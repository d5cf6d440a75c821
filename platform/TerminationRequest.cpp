// Portable: the watch for termination requests is set up once per process.
#include "platform/TerminationRequest.h"

#include <mutex>

#include "platform/LastError.h"

namespace platform {

bool WatchTerminationRequests() {
  static std::once_flag once;
  static bool watching = false;
  std::call_once(once, [] { watching = SetUpTerminationWatch(); });
  if (!watching) SetLastError(ERROR_NOT_SUPPORTED);
  return watching;
}

}  // namespace platform
