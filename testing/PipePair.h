// Test support: a server and a client of one name connected over a real pipe.
#pragma once

#include <string>
#include <thread>

#include "ipc/INamedPipeClient.h"
#include "ipc/INamedPipeServer.h"

namespace vorel::testing {

struct PipePairStatus {
  HRESULT server = E_FAIL;
  HRESULT client = E_FAIL;
};

// Names both ends and opens them: the server's Open blocks on a thread of its own until the
// client, retrying, has connected. The status of each end's Open.
inline PipePairStatus OpenPipePair(INamedPipeServer& server, INamedPipeClient& client, const std::string& name) {
  server.SetName(name.c_str());
  client.SetName(name.c_str());
  PipePairStatus status;
  std::thread opener([&] { status.server = server.Open(); });
  status.client = client.Open();
  opener.join();
  return status;
}

}  // namespace vorel::testing
