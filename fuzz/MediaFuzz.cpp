// Fuzz target of the media path: the input is a media file, opened, probed, decoded at a few
// frames forward and backward, and its audio read as one block.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/audio/AudioBlockWriter.h"
#include "decoder/engine/FfInProc.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzEntries.h"
#include "platform/PageMemory.h"

namespace vorel::fuzz {
namespace {

using vorelav::AvStreamFacts;

// Frames fetched after Open, in this order: forward, a jump, backward, then the last frame.
constexpr int kFetchOrder[] = {0, 1, 2, 5, 3, 1, 0};
constexpr int kRingBuffers = 3;

// The input is written to one file per process, removed when the process ends.
class InputFile {
 public:
  InputFile() {
    const char* tmp = std::getenv("TMPDIR");
    m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorel-fuzz-media-" + std::to_string(::getpid());
  }
  ~InputFile() { ::unlink(m_path.c_str()); }

  const char* Write(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(m_path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot write %s", m_path.c_str());
    const size_t written = size ? std::fwrite(data, 1, size, file) : 0;
    FUZZ_CHECK(std::fclose(file) == 0 && written == size, "cannot write %s", m_path.c_str());
    return m_path.c_str();
  }

 private:
  std::string m_path;
};

// Reads the first and the last byte of a delivered frame or block, so that memory shorter than
// the size it is said to have shows (as a fault, or to AddressSanitizer at the heap's red zone).
unsigned Touch(const void* memory, int bytes) {
  const volatile unsigned char* p = static_cast<const unsigned char*>(memory);
  return bytes > 0 ? p[0] + p[bytes - 1] : 0u;
}

void FetchAndRelease(FfInProc& decoder, int frame) {
  void* pixels = nullptr;
  const HRESULT status = decoder.Fetch(frame, &pixels);
  if (SUCCEEDED(status)) {
    FUZZ_CHECK(pixels != nullptr, "Fetch(%d) succeeded without pixels", frame);
    Touch(pixels, decoder.FrameSize());
  }
  (void)decoder.ReleaseFrame();
}

void ReadAudioBlock(FfInProc& decoder) {
  VARIANT result;
  const HRESULT status = decoder.ReadAudio(&result);
  if (FAILED(status)) {
    FUZZ_CHECK(result.vt == VT_EMPTY, "a failed ReadAudio set the variant");
    return;
  }
  FUZZ_CHECK(result.vt == (VT_BYREF | VT_I2) && result.piVal != nullptr, "ReadAudio gave no block");
  PageBlock block(result.piVal);
  int32_t bytes = 0;
  FUZZ_CHECK(SUCCEEDED(AudioBlockBytesOfHeader(block.get(), &bytes)), "the audio block's header describes no block");
  const uint32_t* header = static_cast<const uint32_t*>(block.get());
  FUZZ_CHECK(header[0] == kAudioHeaderBytes && header[3] == kAudioBitsPerSample, "audio header %u %u", header[0],
             header[3]);
  // The whole block the header describes is there.
  Touch(block.get(), bytes);
  VariantClear(&result);
}

// Windows at the start, after a seek back and far ahead: each within the room asked, its header
// the block's, the end a status of its own.
void ReadAudioWindows(FfInProc& decoder) {
  constexpr int kRoom = 1 << 16;
  std::vector<uint8_t> window;
  for (uint32_t first : {0u, 100000u, 4000u, 0xFFFFFF00u}) {
    if (FAILED(decoder.SeekAudio(first))) return;
    const HRESULT status = decoder.ReadAudioWindow(20000, kRoom, &window);
    if (FAILED(status)) continue;
    FUZZ_CHECK(window.size() >= kAudioHeaderBytes && window.size() <= static_cast<size_t>(kRoom), "window of %zu bytes",
               window.size());
    int32_t bytes = 0;
    FUZZ_CHECK(SUCCEEDED(AudioBlockBytesOfHeader(window.data(), &bytes)) && static_cast<size_t>(bytes) == window.size(),
               "the window's header describes %d bytes of %zu", bytes, window.size());
    FUZZ_CHECK(AudioHeaderValue(window.data(), kAudioFieldSampleFrames) > 0, "a window without frames succeeded");
  }
}

}  // namespace

int FuzzMedia(const uint8_t* data, size_t size) {
  static InputFile input;
  static FfInProc* decoder = [] {
    OneDecoderThread();
    LimitLibraryBlocks();
    auto* made = new FfInProc;  // lives until the process ends
    (void)made->Initialize();
    return made;
  }();
  const char* path = input.Write(data, size);

  const HRESULT opened = decoder->Open(path);
  if (SUCCEEDED(opened)) {
    int value = 0;
    float rate = 0;
    (void)decoder->GetWidth(&value);
    (void)decoder->GetHeight(&value);
    (void)decoder->GetBitsPerPixel(&value);
    (void)decoder->GetCodecTag(&value);
    (void)decoder->GetChannels(&value);
    (void)decoder->GetSampleRate(&value);
    (void)decoder->GetAudioDuration(&value);
    (void)decoder->GetFrameRate(&rate);
    int frames = 0;
    const bool counted = SUCCEEDED(decoder->GetFrameCount(&frames));
    AvStreamFacts facts;
    (void)decoder->GetStreamFacts(&facts);
    // The first and the last frame's times, as a host asks for them.
    int64_t times[2] = {};
    if (counted && frames > 0) {
      (void)decoder->GetFrameTime(0, &times[0]);
      (void)decoder->GetFrameTimes(frames - 1, 1, &times[1]);
    }
    const int frameSize = decoder->FrameSize();
    FUZZ_CHECK(frameSize >= 0, "frame size %d", frameSize);
    if (frameSize > 0) {
      (void)decoder->AllocateBuffers(kRingBuffers);
      for (int frame : kFetchOrder) FetchAndRelease(*decoder, frame);
      if (counted && frames > 0) FetchAndRelease(*decoder, frames - 1);
    }
    ReadAudioBlock(*decoder);
    ReadAudioWindows(*decoder);
  }
  (void)decoder->Close();
  return 0;
}

}  // namespace vorel::fuzz
