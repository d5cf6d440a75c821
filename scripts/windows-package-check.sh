#!/usr/bin/env bash
# Checks the Windows package as a user gets it, from a Windows build folder that is already built:
# makes the zip with `cpack -G ZIP`, checks its files, unpacks it into an empty folder and, under
# Wine, runs the unpacked vorelav.exe (info, frames, audio) on test media against the Linux tool
# (the same exit codes, properties, frames byte for byte and WAV files), builds examples/probe for
# Windows against the unpacked package and runs it, and links the executables again from the
# package's relink kit against the same FFmpeg and runs the result.
# Called by scripts/wine-test.sh after its end-to-end run; inherits its Wine settings.
# Usage: scripts/windows-package-check.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
win=$(realpath "${1:?usage: scripts/windows-package-check.sh WINDOWS_BUILD LINUX_BUILD}")
linux=$(realpath "${2:?usage: scripts/windows-package-check.sh WINDOWS_BUILD LINUX_BUILD}")
start=$(date +%s)
: "${WINEPREFIX:=$win/wineprefix}" "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG DISPLAY=
wine=/usr/lib/wine/wine64
work=$(mktemp -d "${TMPDIR:-/tmp}/vorel-winpackage.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "windows-package-check: $*" >&2; exit 1; }
# Runs a Windows program under Wine, bounded; its standard output without the carriage returns.
run_wine() { timeout 120 "$wine" "$@" | tr -d '\r'; }
# The properties of `info --json` (one line) but the file's own name, which differs by system.
properties() { sed 's/"file": "[^"]*", //'; }

echo "windows-package-check: cpack -G ZIP"
(cd "$win" && cpack -G ZIP -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G ZIP failed"; }
zip=$(ls "$work"/cpack/*.zip)
unpacked=$work/unpacked
mkdir "$unpacked"
(cd "$unpacked" && unzip -q "$zip")
root=$(ls -d "$unpacked"/*/)
root=${root%/}
for file in bin/VorelAvSvc.exe bin/vorelav.exe lib/libvorelav-client.a include/vorelav/client/AvClient.h \
  include/vorelav/protocol/AvPublic.h lib/cmake/VorelAv/VorelAvConfig.cmake README-Windows.txt \
  licenses/FFmpeg-LGPL-2.1.txt relink/CMakeLists.txt relink/setup-ffmpeg-win.sh relink/lib/libdecoder.a \
  relink/obj/VorelAvSvc/main.cpp.obj; do
  [ -f "$root/$file" ] || fail "$(basename "$zip") lacks $file"
done
# Nothing but the package's own files beside the executables: no DLL, no build folder's leftovers.
extra=$(find "$root/bin" -type f ! -name VorelAvSvc.exe ! -name vorelav.exe)
[ -z "$extra" ] || fail "unexpected files in bin: $extra"
echo "windows-package-check: $(basename "$zip"), $(stat -c %s "$zip") bytes:" \
  "$(cd "$root" && find . -type f | wc -l) files"

# The tool from the unpacked folder against the Linux tool, on test media of the tests' recipes
# (made by the Linux tests, as for scripts/wine-e2e.sh): video with sound, 32-bit frames, sound alone.
media_list=$(env -u VOREL_TEST_MEDIA_DIR "$linux/bin/vorel_test_media") || fail "vorel_test_media failed"
tool=$root/bin/vorelav.exe
compared=0
for name in h264_aac.mp4 png_alpha.mkv audio_only.m4a; do
  file=$(grep "/$name\$" <<<"$media_list" | head -1)
  [ -f "$file" ] || fail "no test medium $name"
  linux_info=$("$linux/bin/vorelav" info --json "$file" | properties)
  windows_info=$(cd "$work" && run_wine "$tool" info --json "Z:$file" | properties)
  [ "$linux_info" = "$windows_info" ] || fail "$name: info differs: Linux [$linux_info] Wine [$windows_info]"
  mkdir -p "$work/linux/$name" "$work/windows/$name"
  linux_rc=0 windows_rc=0
  "$linux/bin/vorelav" frames "$file" -o "$work/linux/$name" --range 0:12 --quiet >/dev/null 2>&1 || linux_rc=$?
  (cd "$work" && run_wine "$tool" frames "Z:$file" -o "Z:$work/windows/$name" --range 0:12 --quiet) \
    >/dev/null 2>&1 || windows_rc=$?
  [ $linux_rc -eq $windows_rc ] || fail "$name: frames: exit code $linux_rc on Linux, $windows_rc under Wine"
  diff -r -q "$work/linux/$name" "$work/windows/$name" >/dev/null || fail "$name: the frames differ"
  linux_rc=0 windows_rc=0
  "$linux/bin/vorelav" audio "$file" -o "$work/linux/$name.wav" --quiet >/dev/null 2>&1 || linux_rc=$?
  (cd "$work" && run_wine "$tool" audio "Z:$file" -o "Z:$work/windows/$name.wav" --quiet) >/dev/null 2>&1 \
    || windows_rc=$?
  [ $linux_rc -eq $windows_rc ] || fail "$name: audio: exit code $linux_rc on Linux, $windows_rc under Wine"
  [ $linux_rc -ne 0 ] || cmp -s "$work/linux/$name.wav" "$work/windows/$name.wav" || fail "$name: the WAV files differ"
  compared=$((compared + $(find "$work/linux/$name" -type f | wc -l)))
done
echo "windows-package-check: the unpacked tool equals the Linux tool on 3 files ($compared frames, audio)"

# The example host, cross-built against the unpacked package (VorelAv_DIR: the cross toolchain
# searches its own root alone), on the static client; the unpacked service, named to it.
echo "windows-package-check: examples/probe against the package"
toolchain=$PWD/cmake/mingw-w64.cmake
bash scripts/build.sh --source examples/probe "$work/probe" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DVorelAv_DIR="$root/lib/cmake/VorelAv" >"$work/probe.log" 2>&1 || { cat "$work/probe.log"; fail "examples/probe does not build"; }
sample=$(grep '/h264_aac.mp4$' <<<"$media_list" | head -1)
sample_info=$("$linux/bin/vorelav" info --json "$sample" | properties)
width=$(sed -n 's/.*"width": \([0-9]*\).*/\1/p' <<<"$sample_info")
height=$(sed -n 's/.*"height": \([0-9]*\).*/\1/p' <<<"$sample_info")
# The client splits the service's path at its last backslash: a Windows path with backslashes.
service_path='Z:'${root//\//\\}'\bin\VorelAvSvc.exe'
for probe in probe probe_static; do
  text=$(cd "$work" && run_wine "$work/probe/$probe.exe" "Z:$sample" "Z:$work/$probe.ppm" 10 --service "$service_path") \
    || fail "$probe.exe failed: $text"
  grep -q "^size  *${width}x${height}\$" <<<"$text" || fail "$probe.exe printed another size: $text"
  [ "$(head -c 2 "$work/$probe.ppm")" = P6 ] || fail "$probe.exe wrote no PPM"
done

# The relink kit: the executables linked again from the package's objects and archives against
# the FFmpeg of the build (the recipient's would be another), and run.
echo "windows-package-check: relink from the package"
ffmpeg_prefix=$(sed -n 's/^VOREL_FFMPEG_PREFIX:PATH=//p' "$win/CMakeCache.txt")
cmake -S "$root/relink" -B "$work/relink" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/relink/mingw-w64.cmake" \
  -DVOREL_FFMPEG_PREFIX="$ffmpeg_prefix" >"$work/relink.log" 2>&1 \
  && cmake --build "$work/relink" >>"$work/relink.log" 2>&1 || { cat "$work/relink.log"; fail "the relink kit does not link"; }
relinked_info=$(cd "$work" && run_wine "$work/relink/bin/vorelav.exe" info --json "Z:$sample" | properties)
[ "$relinked_info" = "$sample_info" ] \
  || fail "the relinked tool and service answer otherwise: $relinked_info"
echo "windows-package-check: all good in $(($(date +%s) - start))s"
