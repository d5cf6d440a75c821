// Paths that name no file the service can read at any position: a FIFO nobody writes, a pipe
// named through /proc/self/fd, devices, a kernel file that blocks, a socket, a folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "service/tests/ServiceHost.h"
#include "testing/MediaFiles.h"

using service::tests::ServiceHost;

namespace {

constexpr HRESULT kBadFileType = static_cast<HRESULT>(0x800700DEu);  // ERROR_BAD_FILE_TYPE

// Each is refused with ERROR_BAD_FILE_TYPE at once, without being opened for reading (a FIFO
// opened for reading would block until a writer comes, and no writer ever does); the service
// then opens a media file as before and ends with 109 at its host's end.
TEST(NonRegularFiles, RefusedAtOnceAndTheServiceGoesOn) {
  const std::string dir = vorel::testing::CacheDir() + "/non-regular-files";
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/never-written.fifo";
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir + "/listening.sock";
  std::filesystem::remove(socketPath);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The read end of a pipe that the service inherits: /proc/self/fd/N names it in the service too.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);

  std::vector<std::string> paths = {fifo, "/proc/self/fd/" + std::to_string(ends[0]), "/dev/zero", socketPath, dir};
  // Readable by root only; for others the open fails anyway.
  if (std::filesystem::exists("/proc/kmsg")) paths.push_back("/proc/kmsg");

  ServiceHost host;
  ::close(ends[0]);  // the service holds its own copy
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const service::tests::Reply reply = host.Open(path);
    ASSERT_EQ(reply.length, 4u) << "no reply";
    EXPECT_EQ(reply.status, kBadFileType);
  }
  EXPECT_EQ(host.Open(vorel::testing::MediaPath(vorel::testing::Media::kH264Mp4)).status, S_OK);
  EXPECT_EQ(host.Disconnect(), 109);
  ::close(ends[1]);
  ::close(listener);
}

}  // namespace
