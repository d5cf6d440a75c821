#include "platform/Pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "testing/ListeningPipes.h"
#include "testing/TestSystem.h"

namespace {

std::string UniquePipePath() {
  static std::atomic<int> counter{0};
  return "\\\\.\\pipe\\PipeTest." + std::to_string(platform::CurrentProcessId()) + "." + std::to_string(counter++);
}

// A connected server and client; the client connects into the listen queue first, so no
// thread is needed.
struct Connected {
  std::unique_ptr<platform::Pipe> server;
  std::unique_ptr<platform::Pipe> client;
};

Connected Connect(const std::string& path) {
  Connected pair;
  pair.server = platform::Pipe::CreateServer(path.c_str(), 512);
  EXPECT_NE(pair.server, nullptr);
  if (!pair.server) return pair;
  pair.client = platform::Pipe::ConnectClient(path.c_str(), 1000);
  EXPECT_NE(pair.client, nullptr);
  EXPECT_TRUE(pair.server->Connect());
  return pair;
}

// Writes each message from the client to the server: true when every one went whole.
bool SendMessages(const Connected& pipe, std::initializer_list<std::string_view> messages) {
  for (std::string_view message : messages) {
    const uint32_t size = static_cast<uint32_t>(message.size());
    uint32_t written = size + 1;
    if (!pipe.client->Write(message.data(), size, &written)) return false;
    EXPECT_EQ(written, size) << message;
  }
  return true;
}

TEST(Pipe, ListensUnderThePipePathInTheAbstractNamespace) {
  if (vorel::testing::kWindows) GTEST_SKIP() << "the abstract socket namespace is Linux's";
  const std::string path = UniquePipePath();
  auto server = platform::Pipe::CreateServer(path.c_str(), 512);
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(vorel::testing::PipeListening(path));
  EXPECT_TRUE(server->Close());
  EXPECT_FALSE(vorel::testing::PipeListening(path));
}

TEST(Pipe, SecondServerOfTheSameNameFails) {
  const std::string path = UniquePipePath();
  auto first = platform::Pipe::CreateServer(path.c_str(), 512);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(platform::Pipe::CreateServer(path.c_str(), 512), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
}

TEST(Pipe, RejectsNamesThatDoNotFitTheAddress) {
  EXPECT_EQ(platform::Pipe::CreateServer("", 512), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  if (vorel::testing::kWindows) GTEST_SKIP() << "the 108-byte socket address is Linux's";
  const std::string path = "\\\\.\\pipe\\" + std::string(120, 'x');
  EXPECT_EQ(platform::Pipe::CreateServer(path.c_str(), 512), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Pipe, KeepsMessageBoundariesAndDeliversALongMessageInParts) {
  Connected pipe = Connect(UniquePipePath());
  ASSERT_TRUE(pipe.client && pipe.server);
  ASSERT_TRUE(SendMessages(pipe, {"0123456789", "ab"}));

  // Reads of 4 bytes: the long message in parts, then the next message on its own.
  struct Step {
    bool whole;
    const char* text;
  };
  const Step steps[] = {{false, "0123"}, {false, "4567"}, {true, "89"}, {true, "ab"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    char part[4] = {};
    uint32_t read = 0;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(pipe.server->Read(part, 4, &read), step.whole);
    EXPECT_EQ(GetLastError(), step.whole ? ERROR_SUCCESS : ERROR_MORE_DATA);
    EXPECT_EQ(std::string(part, read), step.text);
  }
}

TEST(Pipe, ZeroLengthMessageIsToldFromThePeersEnd) {
  Connected pipe = Connect(UniquePipePath());
  ASSERT_TRUE(pipe.client && pipe.server);
  ASSERT_TRUE(SendMessages(pipe, {"", "x"}));
  char byte = 0;
  uint32_t read = 7;
  EXPECT_TRUE(pipe.server->Read(&byte, 1, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(pipe.server->Read(&byte, 1, &read));
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(byte, 'x');

  ASSERT_TRUE(pipe.client->Close());
  EXPECT_FALSE(pipe.server->Read(&byte, 1, &read));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
}

// The test process does not ignore SIGPIPE: a write that raised it would end the test.
TEST(Pipe, WriteToAGonePeerFailsWithBrokenPipe) {
  Connected pipe = Connect(UniquePipePath());
  ASSERT_TRUE(pipe.client && pipe.server);
  ASSERT_TRUE(pipe.client->Close());
  uint32_t written = 0;
  EXPECT_FALSE(pipe.server->Write("reply", 5, &written));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_FALSE(pipe.client->Write("x", 1, &written));  // a closed endpoint
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
}

TEST(Pipe, OnceConnectedNobodyElseCanConnect) {
  const std::string path = UniquePipePath();
  Connected pipe = Connect(path);
  ASSERT_TRUE(pipe.client && pipe.server);
  // The name exists but its one instance is taken: busy, also after a wait, not "not found".
  for (DWORD timeoutMs : {0u, 50u}) {
    SCOPED_TRACE(timeoutMs);
    EXPECT_EQ(platform::Pipe::ConnectClient(path.c_str(), timeoutMs), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  }
  EXPECT_FALSE(pipe.server->Connect());
  EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
  // Once both ends are closed the name has gone.
  ASSERT_TRUE(pipe.server->Close());
  ASSERT_TRUE(pipe.client->Close());
  EXPECT_EQ(platform::Pipe::ConnectClient(path.c_str(), 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Pipe, ClientRetriesUntilTheServerListens) {
  const std::string path = UniquePipePath();
  std::unique_ptr<platform::Pipe> server;
  std::thread late([&] {
    platform::Sleep(100);
    server = platform::Pipe::CreateServer(path.c_str(), 512);
    if (server) server->Connect();
  });
  auto client = platform::Pipe::ConnectClient(path.c_str(), 10000);
  late.join();
  ASSERT_NE(client, nullptr);
  ASSERT_NE(server, nullptr);
  uint32_t written = 0;
  EXPECT_TRUE(client->Write("hi", 2, &written));
}

TEST(Pipe, ClientGivesUpAfterItsTimeOut) {
  const std::string path = UniquePipePath();
  EXPECT_EQ(platform::Pipe::ConnectClient(path.c_str(), 50), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Pipe, WaitReadableReportsMessagesAndThePeersEnd) {
  Connected pipe = Connect(UniquePipePath());
  ASSERT_TRUE(pipe.client && pipe.server);
  EXPECT_EQ(pipe.client->WaitReadable(0), 0);
  uint32_t written = 0;
  ASSERT_TRUE(pipe.server->Write("r", 1, &written));
  EXPECT_EQ(pipe.client->WaitReadable(1000), 1);
  char byte;
  uint32_t read = 0;
  ASSERT_TRUE(pipe.client->Read(&byte, 1, &read));
  ASSERT_TRUE(pipe.server->Close());
  EXPECT_EQ(pipe.client->WaitReadable(INFINITE), 1);
  EXPECT_FALSE(pipe.client->Read(&byte, 1, &read));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
}

// One message read in parts of 4 bytes, each after a wait: what the reads gave, up to the first
// step that went wrong (which fails the test).
std::string ReadInPartsAfterWaits(platform::Pipe& pipe) {
  std::string got;
  for (;;) {
    if (pipe.WaitReadable(1000) != 1) {
      ADD_FAILURE() << "not readable after " << got.size() << " bytes";
      return got;
    }
    char part[4];
    uint32_t read = 0;
    SetLastError(ERROR_SUCCESS);
    const bool whole = pipe.Read(part, 4, &read);
    got.append(part, read);
    if (whole) return got;
    if (GetLastError() != ERROR_MORE_DATA || read != 4) {
      ADD_FAILURE() << "a part of " << read << " bytes, error " << GetLastError();
      return got;
    }
  }
}

// Waiting first changes nothing that the reads see: a zero-length message counts as one to read,
// and boundaries, parts and the peer's end stay as they are, also for a message longer than any
// buffer the endpoint may keep of its own.
TEST(Pipe, WaitReadableBeforeEveryReadKeepsTheMessagesAsTheyWere) {
  Connected pipe = Connect(UniquePipePath());
  ASSERT_TRUE(pipe.client && pipe.server);
  uint32_t written = 0;
  ASSERT_TRUE(pipe.server->Write("", 0, &written));
  ASSERT_EQ(pipe.client->WaitReadable(1000), 1);
  char byte = 0;
  uint32_t read = 7;
  ASSERT_TRUE(pipe.client->Read(&byte, 1, &read));
  EXPECT_EQ(read, 0u);

  std::string longMessage(3000, ' ');
  for (size_t i = 0; i < longMessage.size(); ++i) longMessage[i] = static_cast<char>('a' + i % 23);
  const std::string messages[] = {"0123456789", "", longMessage, "ab"};
  // Written by a thread of its own: a message longer than the pipe's buffer waits for its reader.
  std::atomic<int> sent{0};
  std::thread writer([&] {
    uint32_t count = 0;
    for (const std::string& message : messages) {
      if (pipe.server->Write(message.data(), static_cast<uint32_t>(message.size()), &count)) ++sent;
    }
  });
  for (const std::string& message : messages) {
    EXPECT_EQ(ReadInPartsAfterWaits(*pipe.client), message) << message.size() << " bytes";
  }
  if (HasFailure()) pipe.client->Close();  // the writer may wait for a read that will not come
  writer.join();
  EXPECT_EQ(sent, 4);
  // Closed only now: a socket's zero-length record just before the end reads as the end.
  ASSERT_TRUE(pipe.server->Close());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pipe.client->WaitReadable(1000), 1);
    EXPECT_FALSE(pipe.client->Read(&byte, 1, &read));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  }
}

// A wait under way ends for a message and for the peer's end that come while it waits.
TEST(Pipe, WaitReadableEndsForWhatComesWhileItWaits) {
  Connected pipe = Connect(UniquePipePath());
  ASSERT_TRUE(pipe.client && pipe.server);
  std::atomic<bool> wrote{false};
  std::thread peer([&] {
    uint32_t written = 0;
    wrote = pipe.server->Write("late", 4, &written);
    pipe.server->Close();
  });
  EXPECT_EQ(pipe.client->WaitReadable(INFINITE), 1);
  char text[8] = {};
  uint32_t read = 0;
  EXPECT_TRUE(pipe.client->Read(text, sizeof text, &read));
  EXPECT_EQ(std::string(text, read), "late");
  EXPECT_EQ(pipe.client->WaitReadable(INFINITE), 1);
  EXPECT_FALSE(pipe.client->Read(text, sizeof text, &read));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  peer.join();
  EXPECT_TRUE(wrote);
}

}  // namespace
