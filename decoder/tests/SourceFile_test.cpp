// SourceFile: every demuxer opened from it reads the file the path named when it was opened,
// after another file was renamed over the path or the path was unlinked, and knows it by the path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decoder/scan/PictureIndex.h"
#include "decoder/support/SourceFile.h"
#include "testing/TestSystem.h"
#include "testing/MediaFiles.h"

namespace {

using vorel::testing::Media;
using vorel::testing::MediaPath;

TEST(SourceFile, DemuxersReadTheHeldFileWhateverThePathNamesNow) {
  const std::string scratch = vorel::testing::CacheDir();
  for (const bool unlink : {false, true}) {
    SCOPED_TRACE(unlink ? "unlinked" : "renamed over");
    const std::string path = scratch + "/source.mp4";
    const std::string other = scratch + "/other.mkv";
    std::filesystem::copy_file(MediaPath(Media::kH264Mp4), path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(MediaPath(Media::kMkv2997), other, std::filesystem::copy_options::overwrite_existing);
    SourceFile source;
    ASSERT_EQ(source.Open(path.c_str()), S_OK);
    const std::error_code error = vorel::testing::ReplaceOrRemove(path, unlink ? "" : other);
    if (error && vorel::testing::kWindows) GTEST_SKIP() << "the held file cannot be replaced: " << error.message();
    ASSERT_FALSE(error) << error.message();
    AVFormatContextPtr format;
    ASSERT_GE(source.OpenDemuxer(&format), 0);
    EXPECT_STREQ(format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(std::string(format->url), "file:" + path);
    ASSERT_GE(format->nb_streams, 1u);
    PictureIndex index;
    ASSERT_EQ(index.Build(source, format->streams[0]), S_OK);
    EXPECT_EQ(index.Count(), 100);
  }
}

}  // namespace
