#include "decoder/support/LocalInput.h"

#include <cstring>
#include <string>

#include "platform/SeekableFile.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace {

using OpenCallback = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

// FFmpeg's own opener, which applies the protocol whitelist; the same for every context.
OpenCallback DefaultOpen() {
  static const OpenCallback open = [] {
    AVFormatContext* context = avformat_alloc_context();
    const OpenCallback found = context != nullptr ? context->io_open : nullptr;
    avformat_free_context(context);
    return found;
  }();
  return open;
}

// The file path of a URL of the file protocol ("file:PATH", or a bare path without a protocol);
// null for any other protocol.
const char* FilePathOf(const char* url) {
  if (std::strncmp(url, "file:", 5) == 0) return url + 5;
  const char* colon = std::strchr(url, ':');
  const char* slash = std::strchr(url, '/');
  if (colon == nullptr || (slash != nullptr && slash < colon)) return url;
  return nullptr;
}

int ErrorOf(HRESULT status) {
  switch (static_cast<uint32_t>(status) & 0xFFFFu) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return AVERROR(ENOENT);
    case ERROR_ACCESS_DENIED: return AVERROR(EACCES);
    default: return AVERROR(EIO);
  }
}

// While a demuxer of a held file opens (OpenLocalInputFrom), its context's opaque names the input's
// URL and the held file's; nothing uses that field otherwise.
struct HeldInput {
  std::string url;
  std::string heldUrl;
};

// Every open of the input and of files beside it comes here. A URL of another protocol goes on
// to FFmpeg's opener, whose whitelist refuses it. The input of a held file opens that file,
// checked when it was taken.
int OpenCheckedFile(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  const OpenCallback open = DefaultOpen();
  if (open == nullptr || url == nullptr) return AVERROR(EINVAL);
  const auto* input = static_cast<const HeldInput*>(context->opaque);
  if (input != nullptr && input->url == url && (flags & AVIO_FLAG_WRITE) == 0) {
    return open(context, pb, input->heldUrl.c_str(), flags, options);
  }
  const char* path = FilePathOf(url);
  if (path == nullptr || (flags & AVIO_FLAG_WRITE) != 0) return open(context, pb, url, flags, options);
  platform::SeekableFile file;
  const HRESULT checked = file.Open(path);
  if (checked == platform::kNotSeekableFileStatus) return kNotSeekableInputError;
  if (FAILED(checked)) return ErrorOf(checked);
  // FFmpeg opens a descriptor of its own on the held path; this one closes on return.
  const std::string held = "file:" + file.HeldPath();
  return open(context, pb, held.c_str(), flags, options);
}

// A null `heldPath` checks and opens the input by its path.
int OpenInput(const char* path, const char* heldPath, AVFormatContextPtr* format) {
  if (path == nullptr || format == nullptr) return AVERROR(EINVAL);
  const std::string url = std::string("file:") + path;
  HeldInput held;
  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) return AVERROR(ENOMEM);
  context->io_open = OpenCheckedFile;
  if (heldPath != nullptr) {
    held = HeldInput{url, std::string("file:") + heldPath};
    context->opaque = &held;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // On failure avformat_open_input frees the context it was given.
  const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened >= 0) {
    context->opaque = nullptr;  // later opens beside the input are checked by name
    format->reset(context);
  }
  return opened;
}

}  // namespace

int OpenLocalInput(const char* path, AVFormatContextPtr* format) { return OpenInput(path, nullptr, format); }

int OpenLocalInputFrom(const char* path, const char* heldPath, AVFormatContextPtr* format) {
  if (heldPath == nullptr) return AVERROR(EINVAL);
  return OpenInput(path, heldPath, format);
}
