// SourceFile: the local media file of one open source, checked and held open from the source's
// Open to its end, so that every demuxer of the source reads the same file: the first one and
// those opened later beside it (the audio reading, the packet scans), whatever the path names
// meanwhile. A file renamed over the path or unlinked after Open changes nothing for the source.
#pragma once

#include <string>

#include "decoder/support/FfmpegPtr.h"
#include "platform/SeekableFile.h"
#include "platform/Status.h"

class SourceFile {
 public:
  SourceFile() = default;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Checks `path` and holds the file it names (platform::SeekableFile::Open): S_OK,
  // kNotSeekableFileStatus for anything but a regular file or block device, or the folded system
  // error (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...). Nothing is held on failure.
  [[nodiscard]] HRESULT Open(const char* path);
  bool IsOpen() const { return !m_file.HeldPath().empty(); }
  // The path given to Open; empty when nothing is held.
  const std::string& Path() const { return m_path; }

  // Opens a new demuxer on the held file, with a file position of its own, as OpenLocalInput
  // opens a path: the demuxer knows the file by its path (files it opens beside it are found and
  // checked as OpenLocalInput checks them), yet reads the held file. avformat_open_input's result,
  // kNotSeekableInputError, or AVERROR(EBADF) when nothing is held.
  int OpenDemuxer(AVFormatContextPtr* format) const;

 private:
  platform::SeekableFile m_file;
  std::string m_path;
};
