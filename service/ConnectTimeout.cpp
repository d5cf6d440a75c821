// The connect time-out, from the environment or the protocol's default.
#include "service/ConnectTimeout.h"

#include <cstdint>
#include <cstdlib>

#include "protocol/AvProtocol.h"

DWORD ConnectTimeoutFromEnvironment() {
  const char* text = std::getenv(kServiceConnectTimeoutVariable);
  if (text == nullptr || *text == '\0') return kServiceConnectTimeoutMs;
  uint64_t value = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    // A sign, space or unit rejects the whole text: "5000ms" gives the default, not 5000.
    if (*digit < '0' || *digit > '9') return kServiceConnectTimeoutMs;
    value = value * 10 + static_cast<uint64_t>(*digit - '0');
    // Checked after each digit, so value stays below 2^32 before the next multiplication and
    // cannot overflow 64 bits, however long the text; INFINITE itself is refused too.
    if (value >= INFINITE) return kServiceConnectTimeoutMs;
  }
  return value == 0 ? kServiceConnectTimeoutMs : static_cast<DWORD>(value);
}
