/*
 * Turns a path into a file URL, opens it under a protocol whitelist, and passes the context to the
 * caller's pointer only on success.
 */
#include "decoder/LocalInput.h"

#include <string>

extern "C" {
#include <libavutil/dict.h>
}

int OpenLocalInput(const char* path, AVFormatContextPtr* format) {
  if (path == nullptr || format == nullptr) return AVERROR(EINVAL);
  const std::string url = std::string("file:") + path;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* context = nullptr;
  const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
  // Entries the open did not consume remain here, so they are freed either way.
  av_dict_free(&options);
  if (opened >= 0) format->reset(context);
  return opened;
}
