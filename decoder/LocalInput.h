// Opening a media file as a local file only, never as another protocol.
#pragma once

#include "decoder/FfmpegPtr.h"

// Opens `path` with FFmpeg's file protocol alone: the path gets a "file:" prefix (so that a name
// with a colon stays a file name) and the protocol whitelist, which nested opens inherit, allows
// nothing else; "http://...", "pipe:0" or "concat:..." thus name files that do not exist.
// avformat_open_input's result; `*format` is set only when it is not negative.
int OpenLocalInput(const char* path, AVFormatContextPtr* format);
