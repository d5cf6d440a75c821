// Files that tests make once per build tree and then share: media made with the ffmpeg tool and
// the tool's reference decodes of them.
#pragma once

#include <functional>
#include <string>

namespace vorel::testing {

// The shared cache folder: $VOREL_TEST_MEDIA_DIR when set, else <build>/test-media.
std::string MediaDir();

// Makes a file's contents under a temporary path: an empty string on success, else what went wrong.
using FileMaker = std::function<std::string(const std::string& partialPath)>;

// Path of `name` in the cache folder of `key` (a text that names everything the contents depend
// on), made by `make` on first use in this build tree. Several processes asking at once make it
// once: the first holds the folder's lock while it makes the file under a temporary name and
// renames it into place, so a half-made file is never seen. Aborts the process with the
// maker's message when the file cannot be made, since no test can run without it.
std::string CachedFile(const std::string& key, const std::string& name, const FileMaker& make);

// True when `path` lies in the cache folder, whose files never change once made.
bool InMediaDir(const std::string& path);

// Runs the shell command `command`, which reads the file `path` (or the numbered files of a
// frame_%06d.png pattern), with no standard input: its exit status (-1 when it could not be run),
// and in *output its standard output. Both are kept in the cache folder on the first run, keyed
// by the file's content and the command, and given again without running it. On Windows, which
// has no ffmpeg tool, only kept answers are given: the Linux tests keep them (scripts/wine-test.sh).
int OutputAbout(const std::string& path, const std::string& command, std::string* output);

}  // namespace vorel::testing
