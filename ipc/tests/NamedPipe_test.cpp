/*
 * Runs the pipe server and client against each other to check naming, message framing, buffer
 * growth, the Run loop and the statuses given for closed or missing peers. Most tests begin with
 * Connect, which joins the fixture's two endpoints under a fresh name; the others leave the server
 * unopened to reach the failure paths. Client messages go through Send, on a second thread where
 * the write might wait for the reader. Where a ScriptedDispatch is set, its recorded first bytes
 * show how far Run got.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ipc/INamedPipeClient.h"
#include "ipc/INamedPipeServer.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "testing/PipePair.h"

namespace {

// The process id keeps test processes running side by side apart, the counter the tests within
// one: process 4711 gets ipc_tests.4711.0, then ipc_tests.4711.1.
std::string UniqueBase() {
  static std::atomic<int> counter{0};
  return "ipc_tests." + std::to_string(platform::CurrentProcessId()) + "." + std::to_string(counter++);
}

// A server and a client connected over a real socket: the server's Open blocks in its own
// thread until the client, retrying, has connected.
class NamedPipeTest : public ::testing::Test {
 protected:
  void Connect() {
    const vorel::testing::PipePairStatus opened = vorel::testing::OpenPipePair(server, client, UniqueBase());
    ASSERT_EQ(opened.server, S_OK);
    ASSERT_EQ(opened.client, S_OK);
  }

  void Send(const std::vector<char>& message) {
    ASSERT_EQ(client.Write(message.data(), static_cast<uint32_t>(message.size())), S_OK);
  }

  static std::vector<char> Pattern(size_t size, char first = 0) {
    std::vector<char> message(size);
    // The step is odd, so values repeat only after 256 bytes and a message shifted by one byte
    // compares unequal. Size 4 from 4 gives 4, 11, 18, 25.
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<char>(first + i * 7);
    return message;
  }

  INamedPipeServer server;
  INamedPipeClient client{10000};
};

// Returns the statuses of a script, one per message, and may close the pipe.
class ScriptedDispatch : public IAvDispatch {
 public:
  explicit ScriptedDispatch(std::vector<HRESULT> script, INamedPipe* closeOnFirst = nullptr)
      : m_script(std::move(script)), m_closeOnFirst(closeOnFirst) {}
  HRESULT Dispatch(void* message) override {
    // Copied before the close, so the record does not depend on the message outliving it. The
    // message must hold at least one byte.
    firstBytes.push_back(*static_cast<char*>(message));
    if (m_closeOnFirst) m_closeOnFirst->Close();
    const size_t index = firstBytes.size() - 1;
    // Past the end of the script the answer is S_OK, which lets the loop go on.
    return index < m_script.size() ? m_script[index] : S_OK;
  }
  std::vector<char> firstBytes;

 private:
  std::vector<HRESULT> m_script;
  INamedPipe* m_closeOnFirst;
};

TEST_F(NamedPipeTest, NameIsThePipePrefixAndTheBase) {
  server.SetName("VorelAvSvc.368");
  EXPECT_STREQ(server.GetName(), "\\\\.\\pipe\\VorelAvSvc.368");
  EXPECT_EQ(server.GetBufferSize(), 512u);
  EXPECT_FALSE(server.IsOpen());
}

TEST_F(NamedPipeTest, MessagesArriveWholeAndTheBufferDoublesForLongOnes) {
  Connect();
  ASSERT_EQ(server.GetBufferSize(), 512u);
  struct Case {
    size_t size;
    // 5000 bytes find the buffer at 2048 and take two doublings, to 4096 and 8192.
    uint32_t bufferAfter;
  };
  // In ascending order: the buffer never shrinks.
  const Case cases[] = {{1, 512}, {511, 512}, {512, 512}, {513, 1024}, {1024, 1024},
                        {1025, 2048}, {5000, 8192}, {4, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Starting from the size's low byte makes neighbouring cases begin differently (512 with 0,
    // 513 with 1), so contents left from the previous message are noticed.
    const std::vector<char> message = Pattern(c.size, static_cast<char>(c.size));
    // From another thread: a write longer than the pipe's buffer may wait for the reader.
    std::thread sender([&] { Send(message); });
    uint32_t length = 0;
    const HRESULT status = server.ReadMessage(&length);
    // Joined before any ASSERT can return, since destroying a joinable thread ends the process.
    sender.join();
    ASSERT_EQ(status, S_OK);
    EXPECT_EQ(length, c.size);
    EXPECT_EQ(server.GetBufferSize(), c.bufferAfter);
    EXPECT_EQ(std::memcmp(server.GetBuffer(), message.data(), c.size), 0);
  }
}

TEST_F(NamedPipeTest, ShortReadGivesMoreDataAndTheRestFollows) {
  Connect();
  Send({'a', 'b', 'c', 'd', 'e', 'f'});
  char part[4] = {};
  // Capacity on the way in, bytes read on the way out, so it is set again before each Read.
  uint32_t size = 4;
  EXPECT_EQ(server.Read(part, &size), HRESULT_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(part, 4), "abcd");
  size = 4;
  EXPECT_EQ(server.Read(part, &size), S_OK);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(std::string(part, 2), "ef");
}

TEST_F(NamedPipeTest, OpenOnAnOpenPipeCreatesNothing) {
  Connect();
  EXPECT_EQ(server.Open(), S_OK);
  INamedPipeClient second(100);
  // SetName adds the prefix itself, so the full name is passed without its first nine characters.
  second.SetName(server.GetName() + std::strlen("\\\\.\\pipe\\"));
  // Busy shows that the second Open left no free instance behind.
  EXPECT_EQ(second.Open(), HRESULT_FROM_WIN32(ERROR_PIPE_BUSY));
  Send({'x'});
  uint32_t length = 0;
  EXPECT_EQ(server.ReadMessage(&length), S_OK);
  EXPECT_EQ(length, 1u);
}

TEST_F(NamedPipeTest, RunWithoutDispatchTargetDrainsUntilTheHostGoes) {
  Connect();
  // From another thread: the 600-byte write may wait for the reader.
  std::thread host([&] {
    Send(Pattern(8));
    Send(Pattern(600));
    Send(Pattern(4));
    EXPECT_EQ(client.Close(), S_OK);
  });
  EXPECT_EQ(server.Run(), HRESULT_BROKEN_PIPE);
  host.join();
  EXPECT_EQ(server.GetBufferSize(), 1024u);  // every message was read
}

TEST_F(NamedPipeTest, RunEndsOnlyOnABrokenPipeStatusFromDispatch) {
  Connect();
  // The first two failures must not end the loop. The client stays connected, so the third status
  // can only come from the dispatch.
  ScriptedDispatch dispatch({E_INVALIDARG, E_FAIL, HRESULT_BROKEN_PIPE});
  server.SetDispatch(&dispatch);
  for (char code : {'1', '2', '3', '4'}) Send({code, 0, 0, 0});
  EXPECT_EQ(server.Run(), HRESULT_BROKEN_PIPE);
  EXPECT_EQ(dispatch.firstBytes, (std::vector<char>{'1', '2', '3'}));
  // The loop read no further: the fourth message is still there.
  uint32_t length = 0;
  ASSERT_EQ(server.ReadMessage(&length), S_OK);
  EXPECT_EQ(static_cast<char*>(server.GetBuffer())[0], '4');
}

TEST_F(NamedPipeTest, HandlerThatClosesThePipeEndsTheLoop) {
  Connect();
  // The script reports success, so only the closed pipe can stop Run before the second message.
  ScriptedDispatch dispatch({S_OK}, &server);
  server.SetDispatch(&dispatch);
  Send({'1'});
  Send({'2'});
  EXPECT_EQ(server.Run(), HRESULT_BROKEN_PIPE);
  EXPECT_EQ(dispatch.firstBytes.size(), 1u);
  EXPECT_FALSE(server.IsOpen());
}

TEST_F(NamedPipeTest, WriteToAHostThatHasGoneGivesBrokenPipe) {
  Connect();
  ASSERT_EQ(client.Close(), S_OK);
  const uint32_t reply[2] = {0, 0};
  // With no read before it, the write itself has to discover that the peer is gone.
  EXPECT_EQ(server.Write(reply, sizeof(reply)), HRESULT_BROKEN_PIPE);
}

TEST_F(NamedPipeTest, ClosedPipeRefusesReadsAndWritesWithoutSystemCalls) {
  EXPECT_EQ(server.Run(), S_OK);  // never opened: nothing read
  EXPECT_EQ(server.Close(), S_OK);
  EXPECT_EQ(server.FreeBuffer(), S_FALSE);
  char byte = 0;
  uint32_t size = 1;
  EXPECT_EQ(server.Read(&byte, &size), HRESULT_BROKEN_PIPE);
  EXPECT_EQ(server.Write(&byte, 1), HRESULT_BROKEN_PIPE);
  EXPECT_EQ(server.SetBufferSize(64), S_OK);
  EXPECT_NE(server.GetBuffer(), nullptr);
  EXPECT_EQ(server.SetBufferSize(0), S_OK);  // size 0: no buffer at all
  EXPECT_EQ(server.GetBuffer(), nullptr);
  EXPECT_EQ(server.FreeBuffer(), S_FALSE);
}

TEST_F(NamedPipeTest, OpenFailsWhileAnotherServerHoldsTheName) {
  const std::string base = UniqueBase();
  server.SetName(base.c_str());
  auto holder = platform::Pipe::CreateServer(server.GetName(), 512);
  ASSERT_NE(holder, nullptr);
  // The holder must still be alive here, as it is what occupies the name.
  EXPECT_EQ(server.Open(), HRESULT_FROM_WIN32(ERROR_PIPE_BUSY));
  EXPECT_FALSE(server.IsOpen());
}

TEST_F(NamedPipeTest, ClientOpenGivesUpWhenNobodyListens) {
  INamedPipeClient lonely(50);
  lonely.SetName(UniqueBase().c_str());
  EXPECT_EQ(lonely.Open(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(lonely.IsOpen());
  EXPECT_EQ(lonely.WaitReadable(0), HRESULT_BROKEN_PIPE);
}

TEST_F(NamedPipeTest, ClientWaitsForReplies) {
  Connect();
  // E_ABORT is the time-out status, unlike the broken pipe an unopened client reports.
  EXPECT_EQ(client.WaitReadable(0), E_ABORT);
  const uint32_t reply = 0;
  ASSERT_EQ(server.Write(&reply, sizeof(reply)), S_OK);
  EXPECT_EQ(client.WaitReadable(10000), S_OK);
  uint32_t length = 0;
  EXPECT_EQ(client.ReadMessage(&length), S_OK);
  EXPECT_EQ(length, 4u);
}

}  // namespace
