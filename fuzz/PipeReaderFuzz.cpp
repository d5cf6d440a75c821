// Fuzz target of the pipe's message reader: lengths, batches and split reads come from the input.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzEntries.h"
#include "ipc/INamedPipeClient.h"
#include "ipc/INamedPipeServer.h"
#include "testing/PipePair.h"

namespace vorel::fuzz {
namespace {

// Lengths around the buffer's doublings and the largest records a socket takes.
constexpr uint32_t kBoundaryLengths[] = {0,    1,    3,     4,     8,      511,    512,   513,
                                         1023, 1024, 1025,  4096,  65535,  65536,  131072,
                                         212960, 212992, 262144, 409600};
// A batch of queued messages stays this small, so that the writer never blocks on a full socket
// while the same thread is the reader.
constexpr size_t kBatchBytes = 32 * 1024;
constexpr size_t kBatchMessages = 16;

// A connected pair over a real pipe, made once per process.
struct PipePair {
  INamedPipeServer server;
  INamedPipeClient client;

  PipePair() {
    const vorel::testing::PipePairStatus opened =
        vorel::testing::OpenPipePair(server, client, "VorelFuzzPipe." + std::to_string(::getpid()));
    FUZZ_CHECK(opened.server == S_OK && opened.client == S_OK, "pipe pair: server 0x%08X client 0x%08X",
               static_cast<unsigned>(opened.server), static_cast<unsigned>(opened.client));
  }
};

PipePair& Pair() {
  static PipePair* pair = new PipePair;  // lives until the process ends
  return *pair;
}

struct Message {
  std::vector<uint8_t> bytes;
  bool splitRead = false;    // received with Read calls of `partSize` bytes instead of ReadMessage
  uint32_t partSize = 1;
};

// The message's contents: a pattern of its index and a seed, so that a part delivered twice,
// lost or out of order shows.
std::vector<uint8_t> Pattern(uint32_t length, uint32_t index, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  uint32_t state = seed * 2654435761u + index + 1;
  for (uint32_t i = 0; i < length; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<uint8_t>(state);
  }
  return bytes;
}

uint32_t LengthOf(uint8_t kind, uint16_t value) {
  switch (kind & 3) {
    case 0: return value & 0x3FF;
    case 1: return value;
    case 2: return static_cast<uint32_t>(value) * 7;
    default: {
      const uint32_t base = kBoundaryLengths[value % std::size(kBoundaryLengths)];
      const int delta = static_cast<int>((value >> 8) % 3) - 1;
      return base == 0 && delta < 0 ? 0 : base + delta;
    }
  }
}

// Receives one message with ReadMessage, or with Read calls of a fixed part size.
void ReceiveAndCompare(INamedPipe& reader, const Message& expected) {
  const std::vector<uint8_t>& want = expected.bytes;
  if (!expected.splitRead) {
    uint32_t length = 0;
    const HRESULT status = reader.ReadMessage(&length);
    FUZZ_CHECK(status == S_OK, "ReadMessage of %zu bytes: 0x%08X", want.size(), static_cast<unsigned>(status));
    FUZZ_CHECK(length == want.size(), "ReadMessage length %u, sent %zu", length, want.size());
    FUZZ_CHECK(reader.GetBufferSize() >= length, "buffer of %u holds a message of %u", reader.GetBufferSize(), length);
    FUZZ_CHECK(length == 0 || std::memcmp(reader.GetBuffer(), want.data(), length) == 0,
               "ReadMessage of %u bytes delivered other bytes", length);
    return;
  }
  std::vector<uint8_t> got;
  std::vector<uint8_t> part(expected.partSize);
  for (;;) {
    uint32_t size = expected.partSize;
    const HRESULT status = reader.Read(part.data(), &size);
    if (status == HRESULT_MORE_DATA) {
      // The part is delivered whole; its size stays what was asked for.
      FUZZ_CHECK(size == expected.partSize, "ERROR_MORE_DATA changed the size to %u", size);
      got.insert(got.end(), part.begin(), part.end());
      FUZZ_CHECK(got.size() < want.size(), "more data after %zu of %zu bytes", got.size(), want.size());
      continue;
    }
    FUZZ_CHECK(status == S_OK, "Read of part %u: 0x%08X", expected.partSize, static_cast<unsigned>(status));
    FUZZ_CHECK(size <= expected.partSize, "Read gave %u bytes for %u", size, expected.partSize);
    got.insert(got.end(), part.begin(), part.begin() + size);
    break;
  }
  FUZZ_CHECK(got == want, "split read of %zu bytes in parts of %u gave %zu bytes", want.size(), expected.partSize,
             got.size());
}

}  // namespace

// Input: byte 0 holds options (bit 0: the reader's buffer starts again at 512 bytes); then
// records of 4 bytes, one per message: kind, length (2 bytes, little-endian), part size.
// kind bits 0-1 pick the length scale, bit 2 a split read, bit 3 queues the message behind the
// previous ones, bit 4 sends it from the server to the client.
int FuzzPipeReader(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  PipePair& pair = Pair();
  if (data[0] & 1) {
    (void)pair.server.SetBufferSize(512);
    (void)pair.client.SetBufferSize(512);
  }
  const uint32_t seed = static_cast<uint32_t>(size) * 131u + data[0];

  struct Queued {
    Message message;
    INamedPipe* reader;
  };
  std::vector<Queued> queue;
  size_t queuedBytes = 0;
  auto drain = [&] {
    for (const Queued& entry : queue) ReceiveAndCompare(*entry.reader, entry.message);
    queue.clear();
    queuedBytes = 0;
  };

  uint32_t index = 0;
  for (size_t at = 1; at + 4 <= size; at += 4, ++index) {
    const uint8_t kind = data[at];
    const uint16_t value = static_cast<uint16_t>(data[at + 1] | (data[at + 2] << 8));
    Message message;
    message.bytes = Pattern(LengthOf(kind, value), index, seed);
    message.splitRead = (kind & 4) != 0;
    message.partSize = 1u + data[at + 3] * (message.bytes.size() > 4096 ? 257u : 1u);
    const bool join = (kind & 8) != 0;
    INamedPipe& writer = (kind & 16) ? static_cast<INamedPipe&>(pair.server) : pair.client;
    INamedPipe& reader = (kind & 16) ? static_cast<INamedPipe&>(pair.client) : pair.server;

    const bool fitsBatch = queue.size() < kBatchMessages && queuedBytes + message.bytes.size() <= kBatchBytes;
    if (!join || !fitsBatch) drain();

    const HRESULT written = writer.Write(message.bytes.data(), static_cast<uint32_t>(message.bytes.size()));
    if (written != S_OK) {
      // A record larger than the socket takes is refused whole; nothing of it arrives.
      FUZZ_CHECK(message.bytes.size() > kBatchBytes, "Write of %zu bytes failed: 0x%08X", message.bytes.size(),
                 static_cast<unsigned>(written));
      continue;
    }
    queuedBytes += message.bytes.size();
    queue.push_back({std::move(message), &reader});
    if (!join) drain();
  }
  drain();
  // Nothing beyond what was sent arrives.
  FUZZ_CHECK(pair.client.WaitReadable(0) == E_ABORT, "the client has an unexpected message");
  return 0;
}

}  // namespace vorel::fuzz
