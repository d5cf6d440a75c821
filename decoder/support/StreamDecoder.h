// Opening a decoder for one stream of an open container.
#pragma once

#include "decoder/support/FfmpegPtr.h"
#include "platform/Status.h"

// A codec context of the stream's decoder, set up from the stream's parameters and time base
// and opened with `threadCount` threads (0: automatic). E_FAIL when the stream has no decoder or
// it does not open, E_OUTOFMEMORY when no context can be had; `*codec` is set only on success.
[[nodiscard]] HRESULT OpenStreamDecoder(const AVStream* stream, int threadCount, AVCodecContextPtr* codec);
