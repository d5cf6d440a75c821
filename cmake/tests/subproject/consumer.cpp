// Builds on the client library and the protocol header of a tree taken in as a subproject: the
// headers are found through the libraries' own include directories, in C++20 as they declare.
#include <cstdio>

#include "client/AvClient.h"
#include "protocol/AvProtocol.h"

int main() {
  vorelav::AvClientOptions options;
  vorelav::AvClient client(options);
  std::printf("chunk %u, state %d\n", static_cast<unsigned>(kAudioChunkBytes), static_cast<int>(client.State()));
  return 0;
}
