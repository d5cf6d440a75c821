/*
 * Holds a file first, then opens demuxers on it through the held path, under the name given to
 * Open.
 */
#include "decoder/support/SourceFile.h"

#include "decoder/support/LocalInput.h"

extern "C" {
#include <libavutil/error.h>
}

HRESULT SourceFile::Open(const char* path) {
  // Cleared first, so that a failed Open leaves no earlier path.
  m_path.clear();
  const HRESULT opened = m_file.Open(path);
  if (SUCCEEDED(opened)) m_path = path;
  return opened;
}

int SourceFile::OpenDemuxer(AVFormatContextPtr* format) const {
  if (!IsOpen()) return AVERROR(EBADF);
  return OpenLocalInputFrom(m_path.c_str(), m_file.HeldPath().c_str(), format);
}
