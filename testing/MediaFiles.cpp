// Test support: media files made with the ffmpeg tool from named recipes, once per build tree.
#include "testing/MediaFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/Process.h"
#include "testing/FileCache.h"
#include "testing/RunCommand.h"

namespace vorel::testing {
namespace {

// One row of kRecipes. RecipeOf finds it by `media`, RecipeKey turns it into a cache key and Make
// runs it. A row whose source equals its own media needs no other file; a different source forms a
// chain that RecipeKey, Make and MissingEncoders follow recursively, so a chain must end in a row
// that is its own source, or the recursion would not stop.
struct Recipe {
  Media media;
  // Not unique by itself: the flv, asf and mkv rows of "long_audio" share it, and the extension
  // tells their files apart.
  const char* name;
  const char* extension;
  Media source;        // made first when it is another recipe; `command` uses it as {src}
  // Null for the truncated file, which Make copies and cuts without the tool. The text is read by
  // a shell: the placeholders stand without quotes because Make inserts quoted paths, and the | of
  // a concat input needs its backslash, or the shell would take it for a pipe.
  const char* command;  // {out} is the output path, {src} the source's path
};

// Put directly before a recipe's command, hence the space at the end. With -nostdin the tool
// cannot ask whether to overwrite an output file, so -y has to answer that in advance.
constexpr const char* kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

// Chains can be longer than one step: kSizeChangeTs needs kH264Ts, which is copied from kH264Mp4,
// so a new kH264Mp4 command changes the keys of all three. Lengths and rates fix the frame counts
// that the Media enum states: kOpenGopHevc runs 3.84 s at 25 fps, 96 frames, which is four GOPs of
// 24. Change a command and its enum comment together.
const Recipe kRecipes[] = {
    {Media::kH264Mp4, "h264_bframes", "mp4", Media::kH264Mp4,
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 -preset veryfast -bf 3 "
     "-g 25 -pix_fmt yuv420p {out}"},
    {Media::kH264Mkv, "h264_bframes_mkv", "mkv", Media::kH264Mp4, "-i {src} -map 0:v -c copy {out}"},
    {Media::kH264Ts, "h264_bframes_ts", "ts", Media::kH264Mp4, "-i {src} -map 0:v -c copy {out}"},
    {Media::kOpenGopHevc, "hevc_opengop", "mp4", Media::kOpenGopHevc,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3.84 -c:v libx265 -pix_fmt yuv420p "
     "-x265-params log-level=error:keyint=24:min-keyint=24:open-gop=1:bframes=4:scenecut=0 {out}"},
    {Media::kOpenGopH264, "h264_opengop", "mkv", Media::kOpenGopH264,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -preset veryfast -bf 3 "
     "-x264-params open-gop=1:keyint=20:min-keyint=20:scenecut=0 -pix_fmt yuv420p {out}"},
    {Media::kMpeg4Avi, "mpeg4_bframes", "avi", Media::kMpeg4Avi,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v mpeg4 -bf 2 -g 12 -q:v 4 {out}"},
    {Media::kAlphaMov, "qtrle_alpha", "mov", Media::kAlphaMov,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1,format=rgba,colorchannelmixer=aa=0.5 "
     "-c:v qtrle {out}"},
    {Media::kAlphaPngMkv, "png_alpha", "mkv", Media::kAlphaPngMkv,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1,format=rgba,colorchannelmixer=aa=0.7 "
     "-c:v png {out}"},
    {Media::kSmall101x10, "small_101x10", "mkv", Media::kSmall101x10,
     "-f lavfi -i testsrc=size=101x10:rate=25:duration=1 -c:v ffv1 -pix_fmt yuv420p {out}"},
    {Media::kSmallAlpha101x10, "small_alpha_101x10", "mkv", Media::kSmallAlpha101x10,
     "-f lavfi -i testsrc=size=101x10:rate=25:duration=0.4,format=rgba -c:v png {out}"},
    {Media::kMkv2997, "h264_2997", "mkv", Media::kMkv2997,
     "-f lavfi -i testsrc2=size=160x120:rate=30000/1001 -frames:v 300 -c:v libx264 -preset veryfast "
     "-g 60 -pix_fmt yuv420p {out}"},
    {Media::kTwoVideoFirstUndecodable, "two_video_first_undecodable", "avi", Media::kMpeg4Avi,
     "-i {src} -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -map 0:v -map 1:v -c:v:0 copy "
     "-c:v:1 mpeg4 -strict -2 -tag:v:0 XXXX {out}"},
    {Media::kTruncated, "truncated", "mp4", Media::kH264Mp4, nullptr},
    {Media::kAudioOnly, "audio_only", "m4a", Media::kAudioOnly,
     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a aac {out}"},
    {Media::kAacMp4, "aac_stereo_mp4", "mp4", Media::kAacMp4,
     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a aac {out}"},
    {Media::kAacMkv, "aac_stereo_mkv", "mkv", Media::kAacMkv,
     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a aac {out}"},
    {Media::kPcmWav, "pcm_stereo", "wav", Media::kPcmWav,
     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a pcm_s16le {out}"},
    {Media::kH264AacMp4, "h264_aac", "mp4", Media::kH264AacMp4,
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi "
     "-i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:v libx264 -preset veryfast "
     "-pix_fmt yuv420p -c:a aac {out}"},
    {Media::kVfrDroppedAvi, "vfr_dropped_avi", "avi", Media::kVfrDroppedAvi,
     "-f lavfi -i \"testsrc2=size=160x120:rate=15:duration=6,select='not(mod(n\\,5))+between(n\\,30\\,40)'\" "
     "-fps_mode vfr -c:v mpeg4 -q:v 4 {out}"},
    {Media::kVfrUnevenGif, "vfr_uneven_gif", "gif", Media::kVfrUnevenGif,
     "-f lavfi -i \"testsrc2=size=160x120:rate=10:duration=4,select='not(mod(n\\,3))+between(n\\,10\\,16)'\" "
     "-fps_mode vfr {out}"},
    {Media::kVfrRateDropMp4, "vfr_30to10_mp4", "mp4", Media::kVfrRateDropMp4,
     "-f lavfi -i \"testsrc2=size=160x120:rate=30:duration=4,select='lt(t\\,2)+not(mod(n\\,3))'\" "
     "-fps_mode vfr -c:v libx264 -preset veryfast -bf 3 -g 30 -pix_fmt yuv420p {out}"},
    {Media::kVfrRateDropMkv, "vfr_30to10_mkv", "mkv", Media::kVfrRateDropMp4, "-i {src} -map 0:v -c copy {out}"},
    {Media::kRawH264, "h264_raw", "h264", Media::kRawH264,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p "
     "{out}"},
    {Media::kLongAudioFlv, "long_audio", "flv", Media::kLongAudioFlv,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=sample_rate=44100:duration=3.5 "
     "-c:v flv1 -c:a libmp3lame {out}"},
    {Media::kLongAudioAsf, "long_audio", "asf", Media::kLongAudioAsf,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=sample_rate=44100:duration=3.5 "
     "-c:v wmv2 -c:a wmav2 {out}"},
    {Media::kLongAudioMkv, "long_audio", "mkv", Media::kLongAudioMkv,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=sample_rate=48000:duration=3.5 "
     "-f lavfi -i sine=frequency=220:sample_rate=44100:duration=4 -map 0 -map 1 -map 2 -c:v libx264 "
     "-preset veryfast -bf 2 -pix_fmt yuv420p -c:a aac {out}"},
    {Media::kEditListMp4, "edit_list", "mp4", Media::kH264Mp4, "-ss 0.5 -i {src} -c copy {out}"},
    {Media::kStartOffsetMp4, "start_offset", "mp4", Media::kH264Mp4, "-itsoffset 0.4 -i {src} -c copy {out}"},
    {Media::kStartOffsetTs, "start_offset", "ts", Media::kH264Mp4, "-i {src} -c copy -output_ts_offset 10 {out}"},
    {Media::kAnimatedPng, "animated", "apng", Media::kAnimatedPng,
     "-f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -f apng {out}"},
    {Media::kRawNut, "raw", "nut", Media::kRawNut,
     "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v rawvideo -pix_fmt yuv420p {out}"},
    {Media::kCoverArtMp3, "cover_art", "mp3", Media::kCoverArtMp3,
     "-f lavfi -i sine=sample_rate=44100:duration=2 -f lavfi -i testsrc=size=300x300:duration=1 -map 0 -map 1 "
     "-frames:v 1 -c:a libmp3lame -c:v mjpeg -disposition:v attached_pic {out}"},
    {Media::kCoverArtM4a, "cover_art", "m4a", Media::kCoverArtM4a,
     "-f lavfi -i sine=sample_rate=44100:duration=2 -f lavfi -i testsrc=size=300x300:duration=1 -map 0 -map 1 "
     "-frames:v 1 -c:a aac -c:v png -disposition:v attached_pic {out}"},
    {Media::kFirstVideoNoParameters, "first_video_no_parameters", "ts", Media::kFirstVideoNoParameters,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
     "-map 0:v -map 1:v -c:v libx264 -preset veryfast -pix_fmt yuv420p -bsf:v:0 noise=dropamount=1 {out}"},
    {Media::kRotatedMp4, "rotated", "mp4", Media::kH264Mp4, "-i {src} -c copy -metadata:s:v:0 rotate=90 {out}"},
    {Media::kMpegPs, "mpeg2", "mpg", Media::kMpegPs,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3.6 -c:v mpeg2video "
     "-c:a mp2 {out}"},
    {Media::kMpeg1Ps, "mpeg1", "mpg", Media::kMpeg1Ps,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3.6 -c:v mpeg1video "
     "-c:a mp2 {out}"},
    {Media::kMpeg4AviLateKey, "mpeg4_late_key", "avi", Media::kMpeg4AviLateKey,
     "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 84 -c:v mpeg4 -bf 2 -f avi {out}"},
    {Media::kMpeg2Ts, "mpeg2_bframes_ts", "ts", Media::kMpeg2Ts,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v mpeg2video -bf 2 -g 12 -q:v 4 {out}"},
    {Media::kVp8Avi, "vp8", "avi", Media::kVp8Avi,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 -c:v libvpx -g 50 -b:v 200k -f avi {out}"},
    {Media::kH264Avi, "h264_bframes_avi", "avi", Media::kH264Avi,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 -c:v libx264 -preset veryfast -bf 2 -g 50 "
     "-pix_fmt yuv420p -f avi {out}"},
    // Streams that change within. The alpha moves from picture to picture; libvpx's VP8 encoder
    // takes alpha only without alternate reference pictures. The second segment of the size
    // change starts where the first one's pictures end (at 5.48 s) and is appended to it as bytes
    // (the same program and stream identifiers: the demuxer sees one stream).
    {Media::kVp9AlphaWebm, "vp9_alpha", "webm", Media::kVp9AlphaWebm,
     "-f lavfi -i \"testsrc2=size=160x120:rate=25:duration=2,format=rgba,geq=r='r(X\\,Y)':g='g(X\\,Y)':"
     "b='b(X\\,Y)':a='mod(X*2+N*8\\,256)'\" -c:v libvpx-vp9 -pix_fmt yuva420p -g 12 -b:v 300k {out}"},
    {Media::kVp8AlphaWebm, "vp8_alpha", "webm", Media::kVp8AlphaWebm,
     "-f lavfi -i \"testsrc2=size=176x144:rate=25:duration=2,format=rgba,geq=r='r(X\\,Y)':g='g(X\\,Y)':"
     "b='b(X\\,Y)':a='mod(Y*3+N*5\\,256)'\" -c:v libvpx -auto-alt-ref 0 -pix_fmt yuva420p -g 12 -b:v 300k {out}"},
    {Media::kSizeChangeTs, "h264_size_change", "ts", Media::kH264Ts,
     "-f lavfi -i testsrc2=size=352x288:rate=25:duration=2 -c:v libx264 -preset veryfast -bf 2 -g 25 "
     "-pix_fmt yuv420p -output_ts_offset 4.08 -f mpegts - | cat {src} - > {out}"},
    // Rates and timestamps the streams do not state.
    {Media::kNoRateAsf, "no_rate", "asf", Media::kNoRateAsf,
     "-f lavfi -i testsrc2=size=160x120:rate=1:duration=2 -c:v wmv2 {out}"},
    {Media::kMpeg2BframesPs, "mpeg2_bframes", "mpg", Media::kMpeg2BframesPs,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v mpeg2video -bf 2 -g 12 -q:v 4 -f vob {out}"},
    {Media::kRawHevc, "hevc_raw", "hevc", Media::kRawHevc,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx265 -pix_fmt yuv420p "
     "-x265-params log-level=error:bframes=3 {out}"},
    {Media::kRawM4v, "mpeg4_raw", "m4v", Media::kRawM4v,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mpeg4 -bf 2 -q:v 4 -f m4v {out}"},
    {Media::kRawM2v, "mpeg2_raw", "m2v", Media::kRawM2v,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mpeg2video -bf 2 -q:v 4 -f mpeg2video {out}"},
    {Media::kRecordingMkv, "recording", "mkv", Media::kRecordingMkv,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx264 -preset veryfast -bf 0 -g 1000 "
     "-pix_fmt yuv420p -f matroska -live 1 {out}"},
    {Media::kJoinedMkv, "joined", "mkv", Media::kRecordingMkv, "-f data -i concat:{src}\\|{src} -map 0 -c copy -f data {out}"},
    {Media::kRecordingBframesMkv, "recording_bframes", "mkv", Media::kRecordingBframesMkv,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p "
     "-f matroska -live 1 {out}"},
    {Media::kJoinedBframesMkv, "joined_bframes", "mkv", Media::kRecordingBframesMkv,
     "-f data -i concat:{src}\\|{src} -map 0 -c copy -f data {out}"},
    {Media::kOverlapBframesMkv, "overlap_bframes", "mkv", Media::kRecordingBframesMkv,
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 -preset veryfast -bf 3 -pix_fmt yuv420p "
     "-output_ts_offset 0.96 -f matroska -live 1 - | cat {src} - > {out}"},
    // MPEG-TS whose timestamps jump: kH264Ts, then 2 s of another picture (testsrc) appended as
    // bytes, with the same program and stream identifiers (the demuxer sees one stream).
    {Media::kJoinedTs, "jump_back", "ts", Media::kH264Ts,
     "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v libx264 -preset veryfast -bf 2 -g 25 "
     "-pix_fmt yuv420p -f mpegts - | cat {src} - > {out}"},
    {Media::kJumpForwardTs, "jump_forward", "ts", Media::kH264Ts,
     "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v libx264 -preset veryfast -bf 2 -g 25 "
     "-pix_fmt yuv420p -output_ts_offset 3600 -f mpegts - | cat {src} - > {out}"},
};

// Linear search in which the first matching row wins, so a second row for the same Media would not
// be reached. The reference points into the static table and stays valid for the whole run, which
// lets MediaPath capture it in a lambda. A Media without a row ends the process.
const Recipe& RecipeOf(Media media) {
  for (const Recipe& recipe : kRecipes) {
    if (recipe.media == media) return recipe;
  }
  std::fprintf(stderr, "unknown media recipe %d\n", static_cast<int>(media));
  std::abort();
}

// Replaces each occurrence of `key`, as joined recipes name {src} twice. `key` must not be empty:
// find would then match at every position and the loop would not end.
std::string Replace(std::string text, const std::string& key, const std::string& value) {
  // The search goes on behind the inserted value, so a value that contains the key is not expanded
  // again.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// Guards g_cacheDir and g_cacheOwner in CacheDir. As a function-local static it is built on first
// use, so it also works when a static initialiser asks for the directory.
std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

// Id of the process that made *g_cacheDir. It differs from the current id in a forked child, which
// inherits both variables.
uint32_t g_cacheOwner = 0;
// Null until the first directory is made, which also tells CacheDirLocked that the exit handler is
// not registered yet. The string is not freed, so RemoveCacheDir can still read it at exit.
std::string* g_cacheDir = nullptr;

// Exit handler registered by CacheDirLocked.
void RemoveCacheDir() {
  // A forked child that calls exit runs the inherited handler too. Without the id check it would
  // delete the directory its parent is still using.
  if (g_cacheDir != nullptr && platform::CurrentProcessId() == g_cacheOwner) {
    std::error_code ignored;
    // The error_code overload reports failure without throwing; an exception leaving an exit
    // handler would terminate the process.
    std::filesystem::remove_all(*g_cacheDir, ignored);
  }
}

// Makes the directory on the first call in each process and returns the stored path afterwards.
// The caller must hold CacheMutex, as CacheDir does.
std::string CacheDirLocked() {
  const uint32_t self = platform::CurrentProcessId();
  // The second test catches a forked child: it has its parent's path but needs a directory under
  // its own id.
  if (g_cacheDir == nullptr || g_cacheOwner != self) {
    // $TMPDIR or /tmp; the user's temporary folder on Windows. Forward slashes on both systems:
    // the tests join their own names with '/'.
    std::error_code error;
    // Fails when the configured folder does not exist or is not a directory, and then returns an
    // empty path.
    std::string dir = std::filesystem::temp_directory_path(error).generic_string();
    if (error || dir.empty()) dir = "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The loop above has dropped trailing slashes, so "/tmp/" and process 4321 give
    // "/tmp/vorel-test-4321" with no doubled slash.
    dir += "/vorel-test-" + std::to_string(self);
    // Accepts a directory that already exists and throws on failure. The owner is not updated by
    // then, so the next call tries again.
    std::filesystem::create_directories(dir);
    if (g_cacheDir == nullptr) {
      g_cacheDir = new std::string(dir);
      // Registered once: a forked child inherits the registration and goes through the other
      // branch, which just replaces the path.
      std::atexit(RemoveCacheDir);
    } else {
      *g_cacheDir = dir;
    }
    // Set after the path, so that from here on the two describe the same process and
    // RemoveCacheDir may act on them.
    g_cacheOwner = self;
  }
  // A copy, so the caller does not read the shared string after the lock is gone.
  return *g_cacheDir;
}

// For example "long_audio.flv". It is both the name handed to CachedFile and a part of the key.
std::string FileName(const Recipe& recipe) { return std::string(recipe.name) + "." + recipe.extension; }

// Everything the file depends on: its name, its command and, for a file made from another, that
// file's key. A changed recipe is a new file.
std::string RecipeKey(const Recipe& recipe) {
  // For kTruncated the key is "media", "truncated.mp4" and "first half of {src}" on separate
  // lines, followed by the same three parts for h264_bframes.mp4.
  std::string key = std::string("media\n").append(FileName(recipe)).append("\n");
  // The fixed text stands for the null command. If Make's truncation changes, this text has to
  // change with it, or the key stays the same and does not tell the new file from the old.
  key += recipe.command ? recipe.command : "first half of {src}";
  if (recipe.source != recipe.media) key.append("\n").append(RecipeKey(RecipeOf(recipe.source)));
  return key;
}

// What the ffmpeg tool can encode to, listed once per build tree: the names of its encoders
// ("libx264") and of the codecs it has an encoder for ("flv1", which -c:v also takes).
const std::set<std::string>& Encoders() {
  // The lambda runs on the first call and other threads wait for it; later calls return the same
  // set. VOREL_TEST_HIDE_ENCODERS is therefore read once, and setting it later in the process has
  // no effect.
  static const std::set<std::string> names = [] {
    std::set<std::string> found;
    const std::string list = CachedFile("encoders and codecs", "encoders.txt", [](const std::string& partial) {
      // The parentheses send both listings and the "===" between them into one file. Like Make,
      // the lambda returns an empty string for success and a message for failure.
      return RunCommand("(ffmpeg -hide_banner -encoders; echo ===; ffmpeg -hide_banner -codecs) > " +
                        ShellQuote(partial)) == 0
                 ? std::string()
                 : "ffmpeg -encoders or -codecs failed";
    });
    // Each table starts after its legend's "------": " V....D libx264  ..." (every line an
    // encoder), then " DEV.L. flv1  ..." (a codec, with an encoder when the flags' second is E).
    std::ifstream in(list);
    // True once the legend of the current listing is past. Legend lines have two words as well ("
    // V..... = Video"), so without this flag "=" would be taken for a name.
    bool table = false;
    // True after "===", where the second letter of the flags decides whether a line counts.
    bool codecs = false;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string flags, name;
      fields >> flags >> name;
      if (flags == "===") {
        codecs = true;
        // The second listing has a legend of its own, which must be skipped again.
        table = false;
      } else if (flags.rfind("---", 0) == 0) {
        table = true;
      } else if (table && !name.empty() && (!codecs || (flags.size() > 1 && flags[1] == 'E'))) {
        // In the second listing "DEV.L. flv1" counts, while a codec with flags "D.V.L." can just
        // be decoded and is left out. A name found in both listings is stored once.
        found.insert(name);
      }
    }
    // VOREL_TEST_HIDE_ENCODERS ("libx265 libopus") takes encoders out of the list, to try the
    // skips on a machine that has them.
    if (const char* hidden = std::getenv("VOREL_TEST_HIDE_ENCODERS")) {
      // Applied to the set in memory and not to the cached file, so a later run without the
      // variable sees the full list. Names are matched exactly: hiding libx264 does not hide the
      // codec name h264.
      std::istringstream names(hidden);
      for (std::string name; names >> name;) found.erase(name);
    }
    return found;
  }();
  return names;
}

// Writes the recipe's file to `partial` for CachedFile. Returns an empty string on success and
// otherwise the text that explains the failure.
std::string Make(const Recipe& recipe, const std::string& partial) {
  std::string src;
  // Makes the source first if needed. This enters CachedFile for another key while it is still
  // busy with this one, so CachedFile has to allow such nesting.
  if (recipe.source != recipe.media) src = MediaPath(recipe.source);
  if (recipe.command == nullptr) {
    // Truncation: the first half of the source.
    std::error_code error;
    // Each step runs if the one before left `error` clear, so the first failure is the one
    // reported.
    const auto size = std::filesystem::file_size(src, error);
    if (!error) std::filesystem::copy_file(src, partial, std::filesystem::copy_options::overwrite_existing, error);
    // Integer division: a source of 1001 bytes is cut to 500.
    if (!error) std::filesystem::resize_file(partial, size / 2, error);
    return error ? error.message() : "";
  }
  std::string command = Replace(recipe.command, "{out}", ShellQuote(partial));
  // When a recipe has no source, `src` is empty but its command holds no {src} either. For a
  // recipe that is a single ffmpeg command, 2>&1 brings the tool's messages into `output`, as
  // RunCommand collects standard output alone.
  command = std::string(kFfmpeg) + Replace(command, "{src}", ShellQuote(src)) + " 2>&1";
  std::string output;
  if (RunCommand(command, &output) == 0) return "";
  // Looked up after a failure, to explain it. The raw command will do, because the placeholders
  // are not encoder names.
  const std::string missing = MissingEncoders(recipe.command);
  if (!missing.empty()) output += "the ffmpeg tool has no " + missing + " encoder: guard the test with VOREL_SKIP_WITHOUT_ENCODERS\n";
  // The leading command keeps the result from being empty when the tool printed nothing; an empty
  // result would count as success.
  return command + "\n" + output;
}

}  // namespace

// Points to a string literal, so the caller need not copy it. Several media can share one name, as
// "long_audio" shows.
const char* MediaName(Media media) { return RecipeOf(media).name; }

// Reads the table and not the enum, so each Media it returns has a recipe and RecipeOf will find
// it.
std::vector<Media> AllMedia() {
  std::vector<Media> all;
  for (const Recipe& recipe : kRecipes) all.push_back(recipe.media);
  return all;
}

// Splits at white space without regard to shell quotes and looks at the word after each codec
// option. "-c:v:0 copy -c:v:1 mpeg4" looks up mpeg4 alone. Arguments without a codec option, as
// for the GIF, give an empty result even though the tool picks an encoder itself.
std::string MissingEncoders(const std::string& ffmpegArguments) {
  std::istringstream words(ffmpegArguments);
  std::string missing;
  for (std::string word, name; words >> word;) {
    // "-c" must match whole or be followed by a colon, so that options such as -crf are not taken
    // for it.
    const bool codecOption = word == "-vcodec" || word == "-acodec" || word == "-c" || word.rfind("-c:", 0) == 0 ||
                             word.rfind("-codec", 0) == 0;
    // The order matters: `name` is read after the option is recognised, an option at the very end
    // has no name and is passed over, and "copy" is settled before Encoders, so arguments that
    // just copy do not need the tool's list.
    if (!codecOption || !(words >> name) || name == "copy" || Encoders().count(name) != 0) continue;
    if (missing.find(name) == std::string::npos) missing += (missing.empty() ? "" : " ") + name;
  }
  return missing;
}

// The common end of both Makeable: `missing` is what MissingEncoders gave.
static bool SayIfMissing(const std::string& name, const std::string& missing) {
  if (missing.empty()) return true;
  // Several missing encoders appear together, separated by spaces, before the word "encoder".
  std::printf("skipped %s: the ffmpeg tool has no %s encoder\n", name.c_str(), missing.c_str());
  return false;
}

// Adds what the source lacks to what the recipe itself lacks. kVfrRateDropMkv just copies, yet it
// reports libx264 when that is missing, because its source kVfrRateDropMp4 is encoded with it.
std::string MissingEncoders(Media media) {
  const Recipe& recipe = RecipeOf(media);
  // The truncated file names no encoder of its own; what it needs comes from its source below.
  std::string missing = recipe.command ? MissingEncoders(recipe.command) : "";
  if (recipe.source != recipe.media) {
    const std::string more = MissingEncoders(recipe.source);
    if (!more.empty()) missing += (missing.empty() ? "" : " ") + more;
  }
  return missing;
}

std::string MediaPath(Media media) {
  const Recipe& recipe = RecipeOf(media);
  // The key identifies the content and FileName the readable name; the lambda does the work when
  // CachedFile asks for the file.
  return CachedFile(RecipeKey(recipe), FileName(recipe),
                    [&recipe](const std::string& partial) { return Make(recipe, partial); });
}

std::string CacheDir() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  // The returned string is built before `lock` is released.
  return CacheDirLocked();
}

// Judges by encoder names and makes no file, so a table's loop can ask before it calls MediaPath.
bool Makeable(Media media) { return SayIfMissing(MediaName(media), MissingEncoders(media)); }

// `name` is used in the message and has no part in the decision.
bool Makeable(const std::string& name, const std::string& ffmpegArguments) {
  return SayIfMissing(name, MissingEncoders(ffmpegArguments));
}

}  // namespace vorel::testing
