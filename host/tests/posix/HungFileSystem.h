// A file system that never answers, as a hung network or FUSE mount: a FUSE mount made straight on
// /dev/fuse whose daemon (this test) never reads a request, so even stat of a name in it blocks.
// Ending it closes the last descriptor of /dev/fuse, which aborts the connection: every caller
// still waiting then fails and goes on. Mounting needs root and /dev/fuse.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace host::tests {

class HungFileSystem {
 public:
  explicit HungFileSystem(const std::string& folder) : m_folder(folder) {
    m_fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
      m_error = std::strerror(errno);
      return;
    }
    const std::string options = "fd=" + std::to_string(m_fd) + ",rootmode=40000,user_id=" + std::to_string(::geteuid()) +
                                ",group_id=" + std::to_string(::getegid());
    if (::mount("vorelav-hung", folder.c_str(), "fuse", 0, options.c_str()) != 0) {
      m_error = std::strerror(errno);
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~HungFileSystem() { End(); }
  HungFileSystem(const HungFileSystem&) = delete;
  HungFileSystem& operator=(const HungFileSystem&) = delete;

  bool Mounted() const { return m_fd >= 0; }
  // Why it could not be mounted.
  const std::string& Error() const { return m_error; }
  std::string Path(const std::string& name) const { return m_folder + "/" + name; }

  void End() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    ::umount2(m_folder.c_str(), MNT_DETACH);
  }

 private:
  std::string m_folder;
  int m_fd = -1;
  std::string m_error;
};

}  // namespace host::tests
