// IAvDispatch: the command entry point that the pipe server hands every message to.
#pragma once

#include <cstdint>

#include "platform/Status.h"

class IAvDispatch {
 public:
  virtual ~IAvDispatch() = default;
  // Handles the message that starts at `message` (its length is not passed: the command code
  // at its start decides how much is read). A status for which IsBrokenPipe holds ends the loop.
  virtual HRESULT Dispatch(void* message) = 0;
  // The same with the message's length in bytes, so that nothing past the message is read; the
  // pipe server calls this one. Without an override the length is not looked at.
  virtual HRESULT Dispatch(void* message, uint32_t length) {
    static_cast<void>(length);
    return Dispatch(message);
  }
};
