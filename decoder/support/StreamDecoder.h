// Opening a decoder for one stream of an open container.
#pragma once

#include "decoder/support/FfmpegPtr.h"
#include "platform/Status.h"

// The decoder a stream is decoded with: libvpx's for VP8 and VP9 that state alpha (Matroska's and
// WebM's "alpha_mode" tag of 1), since FFmpeg's own decoders ignore the alpha the container keeps
// beside each picture, when the build has it; else FFmpeg's default decoder of the codec. Null
// when the build has no decoder for the codec.
const AVCodec* StreamDecoderFor(const AVStream* stream);

// A codec context of `decoder` for the stream, set up from the stream's parameters and time base
// and opened with `threadCount` threads (0: automatic). E_FAIL when `decoder` is null or does not
// open, E_OUTOFMEMORY when no context can be had; `*codec` is set only on success.
[[nodiscard]] HRESULT OpenStreamDecoder(const AVStream* stream, const AVCodec* decoder, int threadCount,
                                        AVCodecContextPtr* codec);
// The same with the stream's decoder of StreamDecoderFor, so that every opening of the stream
// decodes it alike.
[[nodiscard]] HRESULT OpenStreamDecoder(const AVStream* stream, int threadCount, AVCodecContextPtr* codec);

// Receives that may fail in a row before the decoder counts as stuck. Each failure gives up one
// picture in the decoder's hands, and frame threads hold one each: damaged packets side by side
// fail that many times in a row.
int FailedReceivesAllowed(const AVCodecContext* codec);

// Makes the stream's decoder forget every picture it holds and refers to, as a reposition needs:
// FFmpeg's flush, or for libvpx's decoders, whose flush keeps their reference pictures (an inter
// picture after it would be decoded from the pictures before the reposition), a fresh context of
// the same decoder and thread count. E_FAIL when that does not open: the old one stays, flushed.
[[nodiscard]] HRESULT ForgetDecodedPictures(const AVStream* stream, AVCodecContextPtr* codec);
