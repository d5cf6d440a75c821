// How long the service waits for its host to connect before it ends.
#pragma once

#include "platform/Status.h"

// kServiceConnectTimeoutMs, or the milliseconds that kServiceConnectTimeoutVariable names in the
// environment: a decimal number from 1 to 4294967294. Anything else in it is ignored.
DWORD ConnectTimeoutFromEnvironment();
