// IAvDispatch: the command entry point that the pipe server hands every message to.
#pragma once

#include "platform/Status.h"

class IAvDispatch {
 public:
  virtual ~IAvDispatch() = default;
  // Handles the message that starts at `message` (its length is not passed: the command code
  // at its start decides how much is read). A status whose low 16 bits are 109 ends the loop.
  virtual HRESULT Dispatch(void* message) = 0;
};
