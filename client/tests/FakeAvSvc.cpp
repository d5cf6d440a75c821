// A stand-in for the decoding service, for the client's failure tests. It listens under its own
// instance name like the service, answers every command with success (value 42 in 8-byte replies),
// makes its shared memory on Open, and misbehaves on the command named by the environment variable FAKEAVSVC_MODE:
//   hang:N     never answers command N
//   die:N      ends abruptly (abort) when command N arrives
//   garble:N   answers command N with a 3-byte message
//   exit       ends before listening
//   linger     keeps running after the host has closed its end
// Otherwise it exits with 109 when the host closes its end. With FAKEAVSVC_REPORT set to a path, it
// creates that file, holding its process id, once command N has arrived: the event a test waits for.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/LastError.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "protocol/AvProtocol.h"

int main() {
  const char* modeText = std::getenv("FAKEAVSVC_MODE");
  const std::string mode = modeText ? modeText : "";
  if (mode == "exit") return 3;
  std::string action;
  uint32_t target = 0;
  if (const size_t colon = mode.find(':'); colon != std::string::npos) {
    action = mode.substr(0, colon);
    target = static_cast<uint32_t>(std::stoul(mode.substr(colon + 1)));
  }

  std::string path = platform::ModulePath();
  const std::string instance = path.substr(path.rfind(platform::PathSeparator()) + 1) + "." +
                               std::to_string(platform::CurrentProcessId());
  auto pipe = platform::Pipe::CreateServer(("\\\\.\\pipe\\" + instance).c_str(), 512);
  if (!pipe || !pipe->Connect()) return 1;

  std::unique_ptr<platform::SharedMemoryObject> region;
  for (;;) {
    uint8_t message[512];
    uint32_t size = 0;
    if (!pipe->Read(message, sizeof message, &size)) {
      while (mode == "linger") std::this_thread::sleep_for(std::chrono::seconds(1));
      return static_cast<int>(GetLastError() & 0xFF);
    }
    if (size < kRequestCodeBytes) continue;
    const uint32_t code = ReadLe32(message);
    if (code == target) {
      if (const char* report = std::getenv("FAKEAVSVC_REPORT")) {
        std::FILE* file = std::fopen((std::string(report) + ".part").c_str(), "w");
        if (file != nullptr) {
          std::fprintf(file, "%u\n", static_cast<unsigned>(platform::CurrentProcessId()));
          std::fclose(file);
          std::rename((std::string(report) + ".part").c_str(), report);
        }
      }
    }
    if (code == target && action == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (code == target && action == "die") std::abort();
    if (code == static_cast<uint32_t>(AvCommand::Open) && !region) {
      region = platform::SharedMemoryObject::Create(instance, kAudioChunkBytes, nullptr);
    }
    uint8_t reply[kMaxReplyBytes] = {};  // S_OK, then the value 42
    WriteLe32(42, reply + kStatusReplyBytes);
    uint32_t length = AvReplyBytes(code);
    if (code == target && action == "garble") length = 3;
    uint32_t written = 0;
    if (!pipe->Write(reply, length, &written)) return static_cast<int>(GetLastError() & 0xFF);
  }
}
