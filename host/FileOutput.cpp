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

}  // namespace

std::string TemporaryPathFor(const std::string& path, uint64_t serial) {
  const std::filesystem::path target(path);
  const std::string name = "." + target.filename().string() + ".part-" + std::to_string(platform::CurrentProcessId()) +
                           "-" + std::to_string(serial);
  return (target.parent_path() / name).string();
}

struct OutputFile::Open {
  explicit Open(const std::string& temporary) : registered(temporary) {}
  InterruptFile registered;
  std::unique_ptr<std::FILE, FileClose> file;
};

OutputFile::OutputFile(std::string path) : m_path(std::move(path)) {
  static std::atomic<uint64_t> serial{0};
  m_temporary = TemporaryPathFor(m_path, serial++);
}

OutputFile::~OutputFile() {
  if (!m_open) return;
  m_open->file.reset();
  std::error_code ignored;
  std::filesystem::remove(m_temporary, ignored);
}

HRESULT OutputFile::Create() {
  if (m_open) return E_FAIL;
  m_open = std::make_unique<Open>(m_temporary);
  int error = EINTR;  // the tool is being interrupted: nothing is made
  // Created here, never an existing file of that name, and removable while open (an interrupt
  // removes it from the signal or console handler).
  const bool created = host::CreateInterruptFile(m_open->registered.Slot(), [&] {
    m_open->file.reset(host::CreateRemovableFile(m_temporary.c_str(), &error));
    return m_open->file != nullptr;
  });
  if (created) return S_OK;
  m_open.reset();
  return ErrnoStatus(error);
}

HRESULT OutputFile::Write(const void* data, size_t size) {
  if (!m_open || !m_open->file) return E_FAIL;
  if (size > 0 && std::fwrite(data, 1, size, m_open->file.get()) != size) return ErrnoStatus(errno);
  return S_OK;
}

HRESULT OutputFile::WriteAt(uint32_t offset, const void* data, size_t size) {
  if (!m_open || !m_open->file) return E_FAIL;
  std::FILE* file = m_open->file.get();
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return ErrnoStatus(errno);
  const HRESULT written = Write(data, size);
  if (std::fseek(file, 0, SEEK_END) != 0) return ErrnoStatus(errno);
  return written;
}

HRESULT OutputFile::Commit(const std::function<bool()>& mayRename) {
  if (!m_open || !m_open->file) return E_FAIL;
  // The close flushes: a full disk may show up only here.
  HRESULT status = std::fclose(m_open->file.release()) == 0 ? S_OK : ErrnoStatus(errno);
  if (SUCCEEDED(status) && mayRename && !mayRename()) status = E_ABORT;
  if (SUCCEEDED(status)) {
    std::error_code error;
    std::filesystem::rename(m_temporary, m_path, error);
    if (!error) {
      m_open.reset();
      return S_OK;
    }
    status = ErrnoStatus(error.value());
  }
  return status;  // the destructor removes the temporary file
}

HRESULT WriteWholeFile(const std::string& path, const void* data, size_t size, const std::function<bool()>& mayRename) {
  OutputFile file(path);
  HRESULT status = file.Create();
  if (SUCCEEDED(status)) status = file.Write(data, size);
  if (SUCCEEDED(status)) status = file.Commit(mayRename);
  return status;
}
