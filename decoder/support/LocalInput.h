// Opening a media file as a local file only, never as another protocol, and only a file that can
// be read at any position.
#pragma once

#include "decoder/support/FfmpegPtr.h"

extern "C" {
#include <libavutil/error.h>
}

// OpenLocalInput's result when the path (or a file the demuxer opens beside it) names a FIFO, a
// socket, a character device or a folder: refused at once, never opened for reading.
constexpr int kNotSeekableInputError = FFERRTAG('N', 'S', 'E', 'K');

// Opens `path` with FFmpeg's file protocol alone: the path gets a "file:" prefix (so that a name
// with a colon stays a file name) and the protocol whitelist, which nested opens inherit, allows
// nothing else; "http://...", "pipe:0" or "concat:..." thus name files that do not exist. Every
// file FFmpeg opens, the first and the nested ones, is checked first (platform/SeekableFile.h)
// and then opened through the descriptor that was checked, so that a name swapped meanwhile
// cannot make it block. avformat_open_input's result, or kNotSeekableInputError; `*format` is
// set only when it is not negative.
int OpenLocalInput(const char* path, AVFormatContextPtr* format);

// As OpenLocalInput, but the input itself is read from `heldPath`, a path that names a file
// checked and held by the caller (platform::SeekableFile::HeldPath), not from `path`, which stays
// the input's name for the demuxer and for the files it opens beside it. Each call opens the file
// anew, with a position of its own.
int OpenLocalInputFrom(const char* path, const char* heldPath, AVFormatContextPtr* format);
