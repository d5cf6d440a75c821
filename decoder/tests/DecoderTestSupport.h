// Shared by the decoder tests: an FfInProc that shows its protected parts, the test files with
// their reference hashes, and fetching a frame into its MD5.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "decoder/engine/FfInProc.h"
#include "decoder/support/FfmpegPtr.h"
#include "testing/FrameMd5.h"
#include "testing/MediaFiles.h"

using vorel::testing::Media;

// The worker calls virtual operations, so the most derived class stops it in its destructor,
// before any base destructor changes the object's virtual table.
class TestDecoder : public FfInProc {
 public:
  ~TestDecoder() override { StopDecodeAhead(); }
  using FfInProc::DecodeFrame;
  using FfInProc::DecodeInto;
  using FfInProc::OutputLineSize;
  using FfInProc::RepositionCount;
  using FfInProc::SetScalerThreads;
  using FfInProc::SetVideoDecoderThreads;
  using FfInProc::Ring;
};

// Reference hashes of a file, made once per process; `decoder` names the tool's video decoder
// (empty: its own choice).
inline const std::vector<std::string>& ReferenceHashes(Media media, bool alpha, const std::string& decoder = "") {
  static std::map<std::pair<Media, std::string>, std::vector<std::string>> cache;
  const auto key = std::make_pair(media, decoder);
  auto found = cache.find(key);
  if (found == cache.end()) {
    found = cache.emplace(key, vorel::testing::ReferenceFrameMd5(vorel::testing::MediaPath(media), alpha, "0:v:0",
                                                                 decoder)).first;
  }
  return found->second;
}

struct VideoCase {
  Media media;
  bool alpha;
  const char* decoder = "";  // the reference decode's video decoder; empty: the tool's own choice
};

// Skips the current test when FFmpeg lacks the case's reference decoder (libvpx's, say): the
// service then decodes the file as FFmpeg's own decoder does.
#define VOREL_SKIP_WITHOUT_DECODER(videoCase)                                                              \
  if (*(videoCase).decoder != '\0' && avcodec_find_decoder_by_name((videoCase).decoder) == nullptr) \
  GTEST_SKIP() << "FFmpeg has no " << (videoCase).decoder << " decoder"

inline void PrintTo(const VideoCase& c, std::ostream* os) {
  *os << vorel::testing::MediaName(c.media) << (c.alpha ? " (bgra)" : " (bgr24)");
}

inline std::string CaseName(const testing::TestParamInfo<VideoCase>& info) {
  return vorel::testing::MediaName(info.param.media);
}

// Thread counts of the scaler and the video decoder that a test sets before Open, so that what it
// checks holds on one core and on many alike, whatever this machine has.
struct ThreadSetting {
  int scaler;
  int decoder;
};

inline const std::vector<ThreadSetting>& ThreadSettings() {
  static const std::vector<ThreadSetting> settings = {{1, 1}, {1, 16}, {16, 1}, {16, 16}};
  return settings;
}

inline void ApplyThreads(TestDecoder& decoder, ThreadSetting threads) {
  decoder.SetScalerThreads(threads.scaler);
  decoder.SetVideoDecoderThreads(threads.decoder);
}

inline std::string ThreadsName(ThreadSetting threads) {
  return "_scaler" + std::to_string(threads.scaler) + "_decoder" + std::to_string(threads.decoder);
}

inline void PrintTo(const ThreadSetting& threads, std::ostream* os) {
  *os << threads.scaler << " scaler and " << threads.decoder << " decoder threads";
}

// Allocates `buffers` decode-ahead buffers and starts decoding ahead.
inline void StartDecodingAhead(FfInProc& decoder, int buffers) {
  ASSERT_EQ(decoder.AllocateBuffers(buffers), S_OK);
  ASSERT_EQ(decoder.StartDecodeAhead(), S_OK);
}

// Fetches frame n and gives its MD5 (empty on failure, with *status set); releases the frame.
inline std::string FetchMd5(FfInProc& decoder, int n, HRESULT* status = nullptr) {
  void* pixels = nullptr;
  const HRESULT r = decoder.Fetch(n, &pixels);
  if (status != nullptr) *status = r;
  std::string md5;
  if (r >= 0 && pixels != nullptr) {
    md5 = vorel::testing::PictureMd5(pixels, decoder.Width(), decoder.Height(), decoder.BitsPerPixel() / 8);
  }
  decoder.ReleaseFrame();
  return md5;
}

// Whether Fetch decodes the frame itself or takes it from the ring that the decode-ahead worker
// fills.
enum class Delivery { kDirect, kDecodeAhead };

inline void PrintTo(Delivery delivery, std::ostream* os) {
  *os << (delivery == Delivery::kDecodeAhead ? "with decode-ahead" : "decoded by Fetch");
}

inline const char* DeliveryName(Delivery delivery) { return delivery == Delivery::kDecodeAhead ? "_decode_ahead" : ""; }

// Starts the worker on 8 ring buffers for decode-ahead; nothing for direct delivery.
inline void StartDelivery(FfInProc& decoder, Delivery delivery) {
  if (delivery != Delivery::kDecodeAhead) return;
  ASSERT_EQ(decoder.AllocateBuffers(8), S_OK);
  ASSERT_EQ(decoder.StartDecodeAhead(), S_OK);
}

// Fetches frame n and checks it against the reference decode's.
inline void ExpectReferenceFrame(FfInProc& decoder, const std::vector<std::string>& reference, int n) {
  HRESULT status = E_FAIL;
  const std::string md5 = FetchMd5(decoder, n, &status);
  ASSERT_GE(status, 0) << "frame " << n;
  EXPECT_EQ(md5, reference[n]) << "frame " << n;
}

// Every frame of the reference in order: after frame 0 the decoder reads on, never repositioning.
inline void ExpectInOrderWithoutRepositioning(TestDecoder& decoder, const std::vector<std::string>& reference) {
  ExpectReferenceFrame(decoder, reference, 0);
  const int repositions = decoder.RepositionCount();
  for (int n = 1; n < static_cast<int>(reference.size()); ++n) ExpectReferenceFrame(decoder, reference, n);
  EXPECT_EQ(decoder.RepositionCount(), repositions);
}

// `picks` frames of the reference drawn at random from `seed`, which it prints.
inline void ExpectRandomFrames(TestDecoder& decoder, const std::vector<std::string>& reference, unsigned seed,
                               int picks) {
  std::printf("random frames with seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(reference.size()) - 1);
  for (int i = 0; i < picks; ++i) ExpectReferenceFrame(decoder, reference, pick(random));
}
