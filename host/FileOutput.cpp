#include "host/FileOutput.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/Terminal.h"
#include "platform/LastError.h"
#include "platform/Process.h"

namespace {

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

HRESULT ErrnoStatus(int error) { return HRESULT_FROM_WIN32(platform::SetLastErrorFromNative(error)); }

// The temporary file's name for the interrupt handler, registered before the file exists and
// given back once it has been renamed or removed.
class InterruptFile {
 public:
  explicit InterruptFile(const std::string& path) : m_slot(host::AddInterruptFile(path.c_str())) {}
  ~InterruptFile() { host::RemoveInterruptFile(m_slot); }
  InterruptFile(const InterruptFile&) = delete;
  InterruptFile& operator=(const InterruptFile&) = delete;
  int Slot() const { return m_slot; }

 private:
  int m_slot;
};

HRESULT WriteAndClose(const std::string& path, int slot, const void* data, size_t size) {
  std::unique_ptr<std::FILE, FileClose> file;
  int error = EINTR;  // the tool is being interrupted: nothing is made
  const bool created = host::CreateInterruptFile(slot, [&] {
    file.reset(host::CreateRemovableFile(path.c_str(), &error));
    return file != nullptr;
  });
  if (!created) return ErrnoStatus(error);
  if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) return ErrnoStatus(errno);
  // The close flushes: a full disk may show up only here.
  if (std::fclose(file.release()) != 0) return ErrnoStatus(errno);
  return S_OK;
}

}  // namespace

std::string TemporaryPathFor(const std::string& path, uint64_t serial) {
  const std::filesystem::path target(path);
  const std::string name = "." + target.filename().string() + ".part-" + std::to_string(platform::CurrentProcessId()) +
                           "-" + std::to_string(serial);
  return (target.parent_path() / name).string();
}

HRESULT WriteWholeFile(const std::string& path, const void* data, size_t size, const std::function<bool()>& mayRename) {
  static std::atomic<uint64_t> serial{0};
  const std::string temporary = TemporaryPathFor(path, serial++);
  const InterruptFile registered(temporary);
  HRESULT status = WriteAndClose(temporary, registered.Slot(), data, size);
  if (SUCCEEDED(status) && mayRename && !mayRename()) status = E_ABORT;
  if (SUCCEEDED(status)) {
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (!error) return S_OK;
    status = ErrnoStatus(error.value());
  }
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return status;
}
