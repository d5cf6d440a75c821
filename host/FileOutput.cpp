#include "host/FileOutput.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/LastError.h"

namespace {
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
HRESULT ErrnoStatus() { return HRESULT_FROM_WIN32(platform::SetLastErrorFromNative(errno)); }
}  // namespace

HRESULT WriteWholeFile(const std::string& path, const void* data, size_t size) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
  if (!file) return ErrnoStatus();
  if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) return ErrnoStatus();
  // The close flushes: a full disk shows up here.
  if (std::fclose(file.release()) != 0) return ErrnoStatus();
  return S_OK;
}
