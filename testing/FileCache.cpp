// Test support: the per-build-tree cache of made files, locked across processes with flock.
#include "testing/FileCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "testing/RunCommand.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace vorel::testing {
namespace {

// FNV-1a, 64 bits: a stable name for a key (the same in every process and build).
std::string KeyHash(const std::string& key) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Holds an exclusive flock on a file for its lifetime; flock also excludes other threads of
// this process, since every holder opens the file anew.
class FolderLock {
 public:
  explicit FolderLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (m_fd >= 0) {
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd;
};

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  std::fprintf(stderr, "cannot make test file %s: %s\n", name.c_str(), what.c_str());
  std::abort();
}

}  // namespace

std::string MediaDir() {
  const char* chosen = std::getenv("VOREL_TEST_MEDIA_DIR");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return VOREL_TEST_MEDIA_DIR;
}

bool InMediaDir(const std::string& path) {
  const std::string dir = MediaDir() + "/";
  return path.compare(0, dir.size(), dir) == 0;
}

std::string CachedFile(const std::string& key, const std::string& name, const FileMaker& make) {
  // The FFmpeg in use is part of every key: another version may encode and decode otherwise.
  const std::string dir = MediaDir() + "/" + KeyHash(std::string(av_version_info()) + "\n" + key);
  const std::string path = dir + "/" + name;
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  std::filesystem::create_directories(dir, error);
  if (error) Fail(name, dir + ": " + error.message());
  const FolderLock lock(dir + "/.lock");
  if (!lock.Held()) Fail(name, dir + "/.lock cannot be opened");
  if (std::filesystem::exists(path, error)) return path;  // made by another process meanwhile
  // The temporary name keeps the extension, from which the ffmpeg tool chooses the format.
  const std::string partial = dir + "/part-" + std::to_string(::getpid()) + "-" + name;
  const std::string failure = make(partial);
  if (!failure.empty()) {
    std::filesystem::remove(partial, error);
    Fail(name, failure);
  }
  std::filesystem::rename(partial, path, error);
  if (error) Fail(name, "rename to " + path + ": " + error.message());
  return path;
}

int OutputAbout(const std::string& path, const std::string& command, std::string* output) {
  if (!InMediaDir(path)) return RunCommand(command, output);
  // The kept file: the exit status on the first line, then the output as it was.
  const std::string kept = CachedFile("output\n" + command, "output", [&](const std::string& partial) {
    std::string text;
    const int status = RunCommand(command, &text);
    std::ofstream out(partial, std::ios::binary);
    out << status << '\n' << text;
    return out.flush() ? std::string() : "cannot write " + partial;
  });
  std::ifstream in(kept, std::ios::binary);
  int status = -1;
  in >> status;
  in.get();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (output != nullptr) *output = std::move(text);
  return status;
}

}  // namespace vorel::testing
