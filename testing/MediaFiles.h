// Media files for tests, made with the ffmpeg command-line tool from named recipes, once per
// build tree, in the shared cache folder (FileCache.h); a changed recipe makes a new file.
#pragma once

#include <string>
#include <vector>

namespace vorel::testing {

enum class Media {
  kH264Mp4,          // H.264 with B-frames, 320x240, 25 fps, 100 frames (4 s), GOP 25
  kH264Mkv,          // the same stream copied into Matroska
  kH264Ts,           // the same stream copied into MPEG-TS (no index)
  kOpenGopHevc,      // HEVC with open GOPs (CRA key frames with leading pictures), MP4, 160x120, 96 frames
  kOpenGopH264,      // H.264 with open GOPs and B-frames, Matroska, 160x120, 100 frames
  kMpeg4Avi,         // MPEG-4 part 2 with B-frames in AVI, 160x120, 25 fps, 75 frames
  kAlphaMov,         // QuickTime Animation (qtrle, ARGB) in MOV, 160x120, 25 fps, 25 frames
  kAlphaPngMkv,      // PNG (RGBA) in Matroska, 160x120, 25 fps, 25 frames
  kSmall101x10,      // FFV1 4:2:0 of 101x10 in Matroska, 25 fps, 25 frames
  kSmallAlpha101x10, // PNG (RGBA) of 101x10 in Matroska, 25 fps, 10 frames
  kMkv2997,          // H.264 at 30000/1001 fps in Matroska, 160x120, 300 frames, GOP 60
  kTwoVideoFirstUndecodable,  // AVI: stream 0 has an unknown codec, stream 1 MPEG-4 160x120, 50 frames
  kTruncated,        // the first half of kH264Mp4 (its index is at the end: cannot be opened)
  kAudioOnly,        // stereo 48 kHz AAC in M4A, 2 s, no video
  kAacMp4,           // stereo 48 kHz AAC in MP4, 2 s, no video
  kAacMkv,           // stereo 48 kHz AAC in Matroska, 2 s, no video
  kPcmWav,           // stereo 48 kHz signed 16-bit PCM in WAV, 2 s
  kH264AacMp4,       // H.264 320x240 25 fps 2 s with stereo 48 kHz AAC, MP4
  // Variable rate: pictures that do not fill every frame slot of the stream's rate.
  kVfrDroppedAvi,    // MPEG-4 in AVI at 15 fps, 86 slots, 26 pictures (empty chunks between them)
  kVfrUnevenGif,     // animated GIF, 10 fps slots, 19 pictures held 0.1 to 0.3 s
  kVfrRateDropMp4,   // H.264 with B-frames, MP4: 30 fps for 2 s, then 10 fps for 2 s (80 pictures)
  kVfrRateDropMkv,   // the same stream copied into Matroska (rate there: the average, 400/19)
  kRawH264,          // H.264 elementary stream with B-frames, 160x120, 25 fps, 25 frames: no timestamps
  kLongAudioFlv,     // FLV: Sorenson video 160x120 25 fps 3 s (75 frames), MP3 audio of 3.5 s
  kLongAudioAsf,     // ASF: WMV2 160x120 25 fps 3 s (75 frames), WMA of 3.5 s
  kLongAudioMkv,     // Matroska: H.264 160x120 25 fps 3 s (75 frames), two AAC streams of 3.5 and 4 s
  kEditListMp4,      // kH264Mp4 cut at 0.5 s without re-encoding: an edit list, 87 frames shown
  kStartOffsetMp4,   // kH264Mp4 copied with its start 0.4 s late (an empty edit), 100 frames
  kStartOffsetTs,    // kH264Mp4 copied into MPEG-TS starting at 11.4 s, 100 frames
  kAnimatedPng,      // animated PNG 64x48 at 10 fps, 20 frames, no duration in the container
  kRawNut,           // raw 4:2:0 video 64x48 in NUT, 25 fps, 50 frames (a rounded duration)
  kCoverArtMp3,      // mono 44.1 kHz MP3 of 2 s with a 300x300 JPEG cover (attached picture)
  kCoverArtM4a,      // mono 44.1 kHz AAC in M4A of 2 s with a 300x300 PNG cover (attached picture)
  kFirstVideoNoParameters,  // MPEG-TS: stream 0 H.264 without a single packet (no size, no pixel
                            // format), stream 1 H.264 160x120 25 fps, 50 frames
  kRotatedMp4,       // kH264Mp4 copied with a display rotation of 90 degrees (coded 320x240)
  kMpegPs,           // MPEG-PS: MPEG-2 video 160x120 25 fps 3 s (75 frames), MP2 audio of 3.6 s
  kMpeg1Ps,          // MPEG-PS: MPEG-1 video 160x120 25 fps 3 s (75 frames), MP2 audio of 3.6 s
  kMpeg4AviLateKey,  // AVI: MPEG-4 part 2 with B-frames, 96x64 25 fps, 84 frames; the last key frame is the
                     // next-to-last packet, and the pictures decoded from it carry no timestamp
  kMpeg2Ts,          // MPEG-TS: MPEG-2 video with B-frames, 160x120 25 fps, 100 frames, GOP 12
  // Landings: files whose index a test edits so that a reposition lands on an inter frame.
  kVp8Avi,           // AVI: VP8 160x120 25 fps, 150 frames, GOP 50
  kH264Avi,          // AVI: H.264 with B-frames 160x120 25 fps, 150 frames, GOP 50
  // Streams that change within: alpha beside VP8/VP9 pictures, and the size of the pictures.
  kVp9AlphaWebm,     // VP9 4:2:0 with alpha (alpha_mode 1) in WebM, 160x120, 25 fps, 50 frames, GOP 12
  kVp8AlphaWebm,     // VP8 4:2:0 with alpha (alpha_mode 1) in WebM, 176x144, 25 fps, 50 frames, GOP 12
  kSizeChangeTs,     // MPEG-TS: kH264Ts (320x240, 100 frames), then H.264 at 352x288 with B-frames, 50
                     // frames (new SPS), timestamps running on: one stream whose size changes
  // Rates and timestamps the streams do not state.
  kNoRateAsf,        // ASF: WMV2 160x120, two pictures a second apart; no rate stated (r_frame_rate 1000/1)
  kMpeg2BframesPs,   // MPEG-PS (VOB): MPEG-2 video with B-frames, 160x120 25 fps, 100 frames; some
                     // reference pictures' packets carry no presentation time
  kRawHevc,          // HEVC elementary stream with B-frames, 160x120, 25 fps, 50 frames: no timestamps
  kRawM4v,           // MPEG-4 part 2 elementary stream with B-frames, 160x120, 25 fps, 50 frames
  kRawM2v,           // MPEG-2 elementary stream with B-frames, 160x120, 25 fps, 50 frames
  kRecordingMkv,     // H.264 without B-frames in Matroska, 160x120 25 fps, 50 frames, written live (no
                     // Cues, sizes unknown), one key frame
  kJoinedMkv,        // two kRecordingMkv joined byte for byte: timestamps restart at 0 in the middle
  kRecordingBframesMkv,  // kRecordingMkv with B-frames (3), 25 frames
  kJoinedBframesMkv,     // two kRecordingBframesMkv joined byte for byte
  kOverlapBframesMkv,    // kRecordingBframesMkv, then the same recording 0.96 s late joined byte for byte:
                         // its first picture shares the time of the first one's last
  // MPEG-TS whose timestamps jump.
  kJoinedTs,         // kH264Ts (100 frames), then 50 frames of another picture joined byte for byte:
                     // timestamps go back 4 s in the middle
  kJumpForwardTs,    // kH264Ts, then the other 50 frames an hour later: timestamps jump forward
};

// Stable short name of a recipe (also its file name without extension).
const char* MediaName(Media media);

// Every recipe, in the order of the table.
std::vector<Media> AllMedia();

// Path of the file made from the recipe; made on first use in the build tree. Aborts the process with the tool's
// messages when the file cannot be made, since no test can run without it.
std::string MediaPath(Media media);

// The encoders that ffmpeg arguments name ("-c:v libx265", "-c:a:1 libopus", "-acodec ...") and
// the ffmpeg tool in use lacks, separated by spaces; empty when it has them all.
std::string MissingEncoders(const std::string& ffmpegArguments);
// The same for a recipe and the recipes its file is made from.
std::string MissingEncoders(Media media);

// True when the ffmpeg tool can make `media` (or a file from `ffmpegArguments`); otherwise says on
// standard output which case is skipped and why, for a table's loop to go on without it.
bool Makeable(Media media);
bool Makeable(const std::string& name, const std::string& ffmpegArguments);

// Skips the current test when the ffmpeg tool cannot make `what` (a Media recipe or ffmpeg
// arguments), naming the encoders it lacks.
#define VOREL_SKIP_WITHOUT_ENCODERS(what)                                                      \
  if (const std::string vorelMissing = ::vorel::testing::MissingEncoders(what); !vorelMissing.empty()) \
  GTEST_SKIP() << "the ffmpeg tool has no " << vorelMissing << " encoder"

// A scratch directory of this process for files a test writes: $TMPDIR (or /tmp)
// /vorel-test-<pid>, made on first use and removed when the process ends.
std::string CacheDir();

// True in the Windows build, which has no ffmpeg tool: its media and the tool's answers are the
// ones the Linux build made into the cache folder handed to it (VOREL_TEST_MEDIA_DIR).
#ifdef _WIN32
inline constexpr bool kWindowsMedia = true;
#else
inline constexpr bool kWindowsMedia = false;
#endif

}  // namespace vorel::testing
