// POSIX only: the descriptor the pipe waits on beside its socket for a termination request.
#pragma once

namespace platform::posix {

// Becomes readable for good once a termination request has come; -1 while nothing is watched.
int TerminationRequestFd();

}  // namespace platform::posix
