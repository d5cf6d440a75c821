// Requests from outside that the process end: the termination signals (SIGTERM, SIGINT) and the
// end of the process that started it.
// Portable: no operating-system header may be included here.
#pragma once

namespace platform {

// From this call on, such a request makes every pipe connect and read fail with
// ERROR_BROKEN_PIPE, as the host's end does, so that the process ends in its own order (a
// command in progress is finished first). A parent that ended before the call counts as a
// request at once: on POSIX, when this process was handed to another parent since, or when the
// launcher named by LaunchProcess (kLauncherIdVariable) has ended; on Windows, when no process has
// the parent's id any more. Call once, first thing (on POSIX the parent's end is then told by the
// parent-death signal, SIGUSR1); later calls do nothing. False with the last error set when the
// watch cannot be set up (ERROR_NOT_SUPPORTED where there is none).
bool WatchTerminationRequests();

// True once such a request has come.
bool TerminationRequested();

// The system's half of WatchTerminationRequests, which calls it once: false on failure.
bool SetUpTerminationWatch();

}  // namespace platform
