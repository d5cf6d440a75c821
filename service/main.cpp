// The service executable's entry function and the process's two objects with static storage.
#include <cstdio>

#include "platform/Process.h"
#include "platform/SystemMemory.h"
#include "platform/TerminationRequest.h"
#include "platform/Thread.h"
#include "platform/WinApp.h"
#include "service/ConnectTimeout.h"
#include "service/FfLocalPipeServer.h"
#include "service/MemoryCeiling.h"

// Built in this order before main runs, destroyed in the reverse order at exit.
static CWinApp theApp(nullptr);
static FfLocalPipeServer theServer;

// Heaps of the memory allocator for all the service's threads. The video decoder's frame threads
// each allocate and free pictures' worth of memory; with a heap of their own each (glibc's default)
// a 1080p playback held more for the same work, and more decoder threads hold more still. Two
// heaps decode as fast as one per thread.
constexpr int kAllocatorHeaps = 2;

int main(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  // SIGTERM, SIGINT and the end of the process that started the service end it as the host's end
  // does: the wait for the host (or the loop) stops, decode-ahead is stopped and the region and
  // its name are released. The very first thing: a parent that ends from here on is told, and one
  // that ended before (a host killed right after it started the service) is found at once.
  // Without the watch the service would stay behind a host that died before connecting; where it
  // cannot be set up, the connect time-out still ends a service nobody connects to.
  static_cast<void>(platform::WatchTerminationRequests());
  // Before any thread of the service exists. The decode-ahead thread pauses 1 ms after each
  // frame: a pause rounded up to Windows' default timer period would hold playback under 64
  // frames a second.
  static_cast<void>(platform::UsePreciseTimers());
  static_cast<void>(platform::LimitAllocatorHeaps(kAllocatorHeaps));
  static_cast<void>(platform::MapLargeBlocksAlone(FfLocalPipeServer::kLargeBlockBytes));
  static_cast<void>(ApplyMemoryCeiling());  // VORELAV_MEMORY_LIMIT_MB, else half the machine's memory
  // The executable's own module and no command line: the service reads no arguments.
  if (!AfxWinInit(nullptr, nullptr, "", 0)) {
    std::printf("Fatal Error: MFC initialization failed\n");
    return 1;
  }
  // Best effort: a normal user may not raise priorities.
  static_cast<void>(platform::RaiseProcessPriority());
  static_cast<void>(platform::RaiseThreadPriority());

  // A host that never connects (or a request to end) ends the wait: ERROR_SEM_TIMEOUT (121) after
  // the connect time-out, ERROR_BROKEN_PIPE (109) on a request.
  theServer.SetConnectTimeout(ConnectTimeoutFromEnvironment());

  HRESULT status = theServer.Initialize();
  if (status >= 0) status = theServer.Run();

  // The DestroyStopEvent handler serves no request, so it writes no reply; it stops a running
  // decode-ahead thread before the event goes, so that the thread always has its signal to end
  // on. Its status is dropped.
  static_cast<void>(theServer.DestroyStopEvent());

  return static_cast<int>(ErrorCodeOf(status));
}
