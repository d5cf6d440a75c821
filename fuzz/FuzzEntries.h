// The fuzz targets' entry functions. Each takes one input and returns 0; a property that does
// not hold stops the process (FUZZ_CHECK). libFuzzer drives them, and the regression test
// replays every kept input through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorel::fuzz {

using EntryFunction = int (*)(const uint8_t* data, size_t size);

// Messages of any length, alone and queued together, through INamedPipe::ReadMessage and split
// Reads, in both directions of a real seqpacket pipe: each arrives whole, in order, unchanged.
int FuzzPipeReader(const uint8_t* data, size_t size);

// Any bytes as a media file: Open, the getters, Fetch forward and backward with a ring of
// buffers, ReadAudio, Close. Nothing crashes, and every delivered frame and audio block is as
// large as it is said to be.
int FuzzMedia(const uint8_t* data, size_t size);

// Any bytes as one request message, served by the service object's message loop over a real
// pipe and by Dispatch on an exact copy, with no media, with media open, with decode-ahead
// running, and with a file of audio alone open. Each request gets at most one reply, of 4 or 8
// bytes.
int FuzzRequest(const uint8_t* data, size_t size);

// A conversation: any bytes split into request messages, dispatched one after another from one of
// the states above. Each request gets at most one reply; nothing crashes or reads past a message.
int FuzzRequestSequence(const uint8_t* data, size_t size);

struct Entry {
  const char* name;  // the target's name, also its folder under fuzz/regressions/
  EntryFunction function;
};

// Every target, for the replay.
extern const Entry kEntries[];
extern const size_t kEntryCount;

}  // namespace vorel::fuzz
