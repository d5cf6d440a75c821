/*
 * Gathers what an open source says about its streams into one AvStreamFacts, reading headers, the
 * frame numbering and a container index without decoding anything here. DescribeStreams starts
 * from a default record and hands it to the video and audio halves, each run only when that stream
 * exists. Both halves follow one convention: a value counts only when its bit is set in `present`,
 * so a fact that is unknown or unusable leaves its bit clear rather than failing the call.
 */
#include "decoder/engine/StreamFacts.h"

#include <cmath>
#include <cstdint>

#include "decoder/convert/PictureTurn.h"
#include "decoder/support/EnumNumber.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}


using vorelav::AvRational32;
using vorelav::AvStreamFacts;
using enum vorelav::AvFact;
namespace {

// A duration the container states, in seconds; false when it states none.
bool StatedSeconds(const AVStream& stream, double* seconds) {
  // av_q2d divides by the denominator, hence the test. On false `*seconds` keeps its old value.
  // For example, 180000 ticks of 1/90000 give 2.0 seconds.
  if (stream.duration == AV_NOPTS_VALUE || stream.time_base.den <= 0) return false;
  *seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
  return true;
}

// Both parts must be positive, so an unset rate such as 0/1 is not reported.
bool FitsRational32(AVRational value) { return value.num > 0 && value.den > 0; }

// One colour fact: present when stated (not "unspecified") and named.
void ColourFact(AvStreamFacts* facts, uint32_t fact, int value, int unspecified, const char* name, int32_t* code,
                std::string* text) {
  // A number without a name is dropped entirely: neither its code nor its bit is stored.
  if (value == unspecified || name == nullptr) return;
  facts->present |= fact;
  *code = value;
  *text = name;
}

void DescribeVideo(const MediaSource& source, AvStreamFacts* facts) {
  const AVStream& stream = source.video->Stream();
  const AVCodecParameters& codec = *stream.codecpar;
  const FrameNumbering& numbering = source.numbering;
  facts->present |= kFactVideoCodec;
  // avcodec_get_name returns a string for unknown ids too, so the bit can be set unconditionally.
  facts->videoCodec = avcodec_get_name(codec.codec_id);
  const AVRational rate = numbering.RateFraction();
  if (FitsRational32(rate)) {
    facts->present |= kFactFrameRate;
    facts->frameRate = {rate.num, rate.den};
  }
  if (StatedSeconds(stream, &facts->videoDuration)) facts->present |= kFactVideoDuration;
  // Frame 0 exists only when the numbering holds at least one frame.
  if (numbering.Count() > 0) {
    facts->present |= kFactStartTime;
    facts->startTime = numbering.FrameMicroseconds(0);
  }
  if (int32_t matrix[9]; DisplayMatrixOf(stream, matrix)) {
    const double rotation = av_display_rotation_get(matrix);
    // The rotation is NaN when the matrix has no usable scale; the mirror test is then left out as
    // well.
    if (!std::isnan(rotation)) {
      facts->present |= kFactRotation;
      facts->rotation = static_cast<int32_t>(std::lround(rotation));
      // A matrix whose 2x2 part has a negative determinant mirrors the picture.
      const int64_t determinant = int64_t{matrix[0]} * matrix[4] - int64_t{matrix[1]} * matrix[3];
      // The products are taken in 64 bits because two 16.16 entries overflow 32: a horizontal flip
      // with diagonal -65536, 65536 gives -4294967296, which is mirrored.
      if (determinant < 0) facts->present |= kFactMirrored;
    }
  }
  // The fields are read as the numbers they hold: a damaged file may hold one outside the enums.
  const int space = EnumNumber(codec.color_space);
  const int range = EnumNumber(codec.color_range);
  const int primaries = EnumNumber(codec.color_primaries);
  const int transfer = EnumNumber(codec.color_trc);
  // The range is tested before the cast, so a number outside the enum becomes a null name, which
  // ColourFact drops.
  ColourFact(facts, kFactColourMatrix, space, AVCOL_SPC_UNSPECIFIED,
             space >= 0 && space < AVCOL_SPC_NB ? av_color_space_name(static_cast<AVColorSpace>(space)) : nullptr,
             &facts->colourMatrix, &facts->colourMatrixName);
  ColourFact(facts, kFactColourRange, range, AVCOL_RANGE_UNSPECIFIED,
             range >= 0 && range < AVCOL_RANGE_NB ? av_color_range_name(static_cast<AVColorRange>(range)) : nullptr,
             &facts->colourRange, &facts->colourRangeName);
  ColourFact(facts, kFactColourPrimaries, primaries, AVCOL_PRI_UNSPECIFIED,
             primaries >= 0 && primaries < AVCOL_PRI_NB
                 ? av_color_primaries_name(static_cast<AVColorPrimaries>(primaries))
                 : nullptr,
             &facts->colourPrimaries, &facts->colourPrimariesName);
  ColourFact(facts, kFactColourTransfer, transfer, AVCOL_TRC_UNSPECIFIED,
             transfer >= 0 && transfer < AVCOL_TRC_NB
                 ? av_color_transfer_name(static_cast<AVColorTransferCharacteristic>(transfer))
                 : nullptr,
             &facts->colourTransfer, &facts->colourTransferName);
  // Key frames are known from the numbering's own index, or from a container index that holds
  // every picture of the stream (MP4 and MOV list every sample with its key flag).
  int keyFrames = numbering.IndexedKeyFrames();
  const int entries = avformat_index_get_entries_count(&stream);
  // A negative count means the numbering does not know. nb_frames is 0 when unstated, and an index
  // of 250 entries for 300 frames would undercount, so only an exact, non-empty match is counted.
  if (keyFrames < 0 && entries > 0 && entries == stream.nb_frames) {
    keyFrames = 0;
    for (int i = 0; i < entries; ++i) {
      // The cast serves FFmpeg's non-const parameter; the entry is only read.
      const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(&stream), i);
      if (entry != nullptr && (entry->flags & AVINDEX_KEYFRAME) != 0) ++keyFrames;
    }
  }
  // Zero is a known count and is reported; only a negative one is left out.
  if (keyFrames >= 0) {
    facts->present |= kFactKeyFrames;
    facts->keyFrames = keyFrames;
  }
}

void DescribeAudio(const AVStream& stream, AvStreamFacts* facts) {
  facts->present |= kFactAudioCodec;
  facts->audioCodec = avcodec_get_name(stream.codecpar->codec_id);
  if (FitsRational32(stream.time_base)) {
    facts->present |= kFactAudioTimeBase;
    facts->audioTimeBase = {stream.time_base.num, stream.time_base.den};
  }
  if (StatedSeconds(stream, &facts->audioDuration)) facts->present |= kFactAudioDuration;
}

}  // namespace

AvStreamFacts DescribeStreams(const MediaSource& source) {
  AvStreamFacts facts;
  // DescribeVideo dereferences source.video without a test of its own, so this check must come
  // first.
  if (source.HasVideo()) DescribeVideo(source, &facts);
  if (source.audio.Stream() != nullptr) DescribeAudio(*source.audio.Stream(), &facts);
  return facts;
}
