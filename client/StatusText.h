// Statuses as text for messages: the status's name and its value, "E_FAIL (0x80004005)".
#pragma once

#include <string>

#include "client/ClientStatus.h"

namespace vorelav {

// The status's name followed by its hexadecimal value in parentheses; the hexadecimal value alone
// when the status has no known name.
std::string StatusText(Status status);

// The status's name alone ("E_FAIL"), or empty when it has none.
std::string StatusName(Status status);

// What the error means in a few words ("no space left on device"), for the system errors a user
// can mend; empty for the others.
std::string StatusWords(Status status);

// The words before the status text when there are any: "no space left on device: ERROR_DISK_FULL
// (0x80070070)"; the status text alone otherwise.
std::string StatusTextWithWords(Status status);

}  // namespace vorelav
