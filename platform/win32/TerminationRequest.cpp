// Win32: termination requests are not watched yet; the console's control events end the
// process as the system does by default.
#include "platform/TerminationRequest.h"

#include "platform/LastError.h"

namespace platform {

bool WatchTerminationRequests() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool TerminationRequested() { return false; }

}  // namespace platform
