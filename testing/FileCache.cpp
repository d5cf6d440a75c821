// Test support: the per-build-tree cache of made files, locked across processes.
#include "testing/FileCache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/Process.h"
#include "testing/FolderLock.h"
#include "testing/Md5.h"
#include "testing/MediaFiles.h"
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

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  std::fprintf(stderr, "cannot make test file %s: %s\n", name.c_str(), what.c_str());
  std::abort();
}

// The files a path names: itself, or for a printf pattern (frame_%06d.png) the numbered files
// from 0 or 1 up to the first one missing.
std::vector<std::string> FilesOf(const std::string& path) {
  if (path.find('%') == std::string::npos) return {path};
  std::vector<std::string> files;
  for (int first : {0, 1}) {
    for (int n = first;; ++n) {
      char name[4096];
      std::snprintf(name, sizeof name, path.c_str(), n);
      if (!std::filesystem::exists(name)) break;
      files.push_back(name);
    }
    if (!files.empty()) break;
  }
  return files;
}

// MD5 (hex) of the content of the files a path names, in order; empty when one cannot be read.
std::string ContentKey(const std::string& path) {
  Md5 md5;
  const std::vector<std::string> files = FilesOf(path);
  if (files.empty()) return std::string();
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::string();
    std::vector<char> chunk(1 << 16);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      md5.Update(chunk.data(), static_cast<size_t>(in.gcount()));
    }
  }
  return md5.Hex();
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
  if (kWindowsMedia) {
    Fail(name, "not in the prepared folder " + dir + " (key: " + key.substr(0, key.find('\n')) +
                   "); scripts/wine-test.sh makes it with the Linux build");
  }
  std::filesystem::create_directories(dir, error);
  if (error) Fail(name, dir + ": " + error.message());
  const FolderLock lock(dir + "/.lock");
  if (!lock.Held()) Fail(name, dir + "/.lock cannot be opened");
  if (std::filesystem::exists(path, error)) return path;  // made by another process meanwhile
  // The temporary name keeps the extension, from which the ffmpeg tool chooses the format.
  const std::string partial = dir + "/part-" + std::to_string(platform::CurrentProcessId()) + "-" + name;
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
  // Kept by what the command reads, not by where it lies: the content of the file and the command
  // with the file's quoted path in it as {file}. The same file thus has the same answer wherever
  // it is, and the Windows tests, which have no ffmpeg tool, find the answers the Linux tests
  // kept, for the media and for the files they write themselves.
  const std::string content = ContentKey(path);
  if (content.empty()) {
    if (!kWindowsMedia) return RunCommand(command, output);
    std::fprintf(stderr, "cannot read %s for the ffmpeg tool's answer\n", path.c_str());
    std::abort();
  }
  std::string shape = command;
  const std::string quoted = ShellQuote(path);
  for (size_t at = shape.find(quoted); at != std::string::npos; at = shape.find(quoted, at + 6)) {
    shape.replace(at, quoted.size(), "{file}");
  }
  // The kept file: the exit status on the first line, then the output as it was.
  const std::string kept = CachedFile("output\n" + shape + "\n" + content, "output", [&](const std::string& partial) {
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
