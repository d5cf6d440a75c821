// Writing whole files for the host tool: one call per file, a status on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Status.h"

// Writes `size` bytes as the file at `path` (replacing an existing one) so that the file appears
// whole or not at all: the bytes go to a temporary file beside it, which is renamed to `path` once
// written and closed, and removed on failure (also when the tool is interrupted). The folded
// system error (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ...) when it cannot be
// created, written or renamed; an existing file at `path` is then left as it was. `mayRename`, when
// given, is asked once the temporary file is written and closed, just before the rename (a caller
// that keeps several files in order waits there for its turn): false removes the temporary file
// and returns E_ABORT.
[[nodiscard]] HRESULT WriteWholeFile(const std::string& path, const void* data, size_t size,
                                     const std::function<bool()>& mayRename = {});

// A file written piece by piece that appears whole or not at all, as WriteWholeFile's: the
// pieces go to the temporary file, which Commit renames to `path`; without a Commit (a failure,
// the end of the owner) the temporary file is removed. Statuses as WriteWholeFile's.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file (never an existing file of that name).
  [[nodiscard]] HRESULT Create();
  // Appends `size` bytes.
  [[nodiscard]] HRESULT Write(const void* data, size_t size);
  // Writes `size` bytes at `offset` of the first bytes of the file (a header), then goes on
  // appending at the end.
  [[nodiscard]] HRESULT WriteAt(uint32_t offset, const void* data, size_t size);
  // Closes the file and renames it to the path; `mayRename` as for WriteWholeFile.
  [[nodiscard]] HRESULT Commit(const std::function<bool()>& mayRename = {});

 private:
  struct Open;
  std::string m_path;
  std::string m_temporary;
  std::unique_ptr<Open> m_open;  // the registration for the interrupt handler and the stream
};

// The temporary name WriteWholeFile writes `path` under: a hidden name in the same folder, unique
// to this process and call ("DIR/.frame_000001.png.part-1234-7").
std::string TemporaryPathFor(const std::string& path, uint64_t serial);
