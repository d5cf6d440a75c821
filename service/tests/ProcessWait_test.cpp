// The service object is both a process identity and a decoder, and both bases have a Wait: the
// process side (IsRunning, and Terminate through it) must reach the process wait, never the
// decoder's, which gives up a frame handed out and consumes the ring's one "full" signal.
#include <gtest/gtest.h>

#include "service/FfLocalPipeServer.h"
#include "testing/MediaFiles.h"
#include "testing/WaitUntil.h"

namespace {

// Shows the ring; the most derived class stops the worker before the bases go.
class ShownServer : public FfLocalPipeServer {
 public:
  ~ShownServer() override { static_cast<void>(FfInProc::StopDecodeAhead()); }
  using FfInProc::Ring;
};

TEST(ServiceObject, ProcessSideLeavesTheDecodeAheadWaitAlone) {
  ShownServer server;
  ASSERT_EQ(server.FfInProc::Open(vorel::testing::MediaPath(vorel::testing::Media::kH264Mp4).c_str()), S_OK);
  // One buffer: once its frame is ready (seen without taking the signal) the ring is full.
  ASSERT_EQ(server.FfInProc::AllocateBuffers(1), S_OK);
  ASSERT_EQ(server.FfInProc::StartDecodeAhead(), S_OK);
  ASSERT_TRUE(vorel::testing::WaitUntil([&] { return server.Ring().PeekReady(0) >= 0; }, 30000));

  ILocalProcess& process = server;
  EXPECT_TRUE(process.IsRunning());  // the calling process: running
  EXPECT_TRUE(process.IsRunning());
  EXPECT_EQ(process.WaitForExit(0), E_ABORT);  // a process never waits for itself
  // The host's Wait still finds the ring full.
  EXPECT_EQ(server.FfInProc::Wait(0), S_OK);
}

}  // namespace
