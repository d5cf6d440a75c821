// MediaSource: everything of one open media file: the container, its video stream with the walk
// and the numbering of its frames, its audio track, and the output picture of the current frame.
#pragma once

#include <atomic>
#include <memory>

#include "decoder/audio/AudioTrack.h"
#include "decoder/audio/AudioWindowReader.h"
#include "decoder/support/FfmpegPtr.h"
#include "decoder/support/SourceFile.h"
#include "decoder/convert/FrameConverter.h"
#include "decoder/engine/FrameNumbering.h"
#include "decoder/engine/VideoWalker.h"
#include "platform/Status.h"
#include "protocol/AvProtocol.h"

// What the host chose for the next Open.
struct SourceSettings {
  int videoThreads = 0;   // 1 to 16, 0 for the walker's own choice
  int scalerThreads = 0;  // 1 to 16, 0 automatic
  AvFrameNumbering numbering = AvFrameNumbering::ByTime;
  // The frames' layout, size (0 x 0: the picture's own) and conversion; upright by the stream's
  // display matrix when `display`.
  AvPixelFormat layout = AvPixelFormat::Bgr;
  int outputWidth = 0;
  int outputHeight = 0;
  bool fastConversion = false;
  bool display = false;
};

// Members are destroyed in reverse order: the walker and the decoders before the container whose
// streams they use. The engine keeps one in a std::optional, so that closing is one reset.
struct MediaSource {
  // Opens `path` as a local file only (no other protocol), chooses its streams and sets up the
  // video output: S_OK video ready, or the status of the set-up that failed (E_FAIL, or
  // E_OUTOFMEMORY when the output picture, a scaler for the pictures or the demuxer's index of
  // them cannot be had; the source is kept: its streams still answer); S_FALSE audio only; kStatusNumberedByTime when by picture was
  // asked and the file is numbered by time. Else the source is not to be kept (no video or
  // audio is set): E_FAIL, E_OUTOFMEMORY when the demuxer ran out of memory, or the
  // not-seekable status for what is not a regular file.
  [[nodiscard]] HRESULT Open(const char* path, const SourceSettings& settings, std::atomic<int>* repositions);
  bool HasVideo() const { return video != nullptr; }

  // The file that `path` named at Open, held until the source ends: every demuxer of the source
  // reads it. Destroyed last.
  SourceFile file;
  AVFormatContextPtr format;
  AudioTrack audio;
  FrameNumbering numbering;
  std::unique_ptr<VideoWalker> video;  // null without a video stream
  // Its geometry is set at Open and read without the lock.
  FrameConverter converter;
  AVBufferRefPtr outputBuffer;  // one frame in the output layout
  // The frame whose picture is in the output buffer, -1 for none. The frame index can move on
  // without it: the worker converts straight into ring buffers.
  int outputFrame = -1;
  // The delivered frames' geometry (upright and scaled as chosen), fixed at Open.
  int width = 0;
  int height = 0;
  // Audio by windows: the reader, made at the first window, and the first sample frame of the
  // next window. Command thread only.
  std::unique_ptr<AudioWindowReader> audioWindows;
  AudioBlockFormat audioWindowFormat;
  int64_t audioPosition = 0;

 private:
  HRESULT SetUpVideoOutput(const SourceSettings& settings);
};
