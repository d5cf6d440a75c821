#!/usr/bin/env bash
# End to end under Wine: the Windows vorelav.exe with its VorelAvSvc.exe (named pipe, file mapping
# with the same-user DACL) against the Linux vorelav with its VorelAvSvc, on every media file of
# the tests' recipe table (testing/MediaFiles.cpp: many codecs and containers, the broken and odd
# ones too): `info --json`, `frames` (BMP and PNG) and `audio` give the same exit codes, the same
# properties, frames equal byte for byte and the same WAV file.
# Called by scripts/wine-test.sh, after the Linux tests have made their media; inherits its Wine
# settings.
# Usage: scripts/wine-e2e.sh WINDOWS_BUILD LINUX_BUILD
set -uo pipefail
cd "$(dirname "$0")/.."
win=$1 linux=$2
# Media of the tests' recipes, in the Linux build's cache folder, made there when the Linux tests
# have not made them yet. The Linux side reads its own cache, not the Windows tests' Z: name of it.
media_list=$(env -u VOREL_TEST_MEDIA_DIR "$linux/bin/vorel_test_media") || { echo "e2e: vorel_test_media failed"; exit 1; }
mapfile -t media <<<"$media_list"
: "${WINEPREFIX:=$PWD/$win/wineprefix}" "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG DISPLAY=
wine=/usr/lib/wine/wine64
out="$PWD/$win/e2e"
rm -rf "$out" && mkdir -p "$out"
frames=0:30

failures=0 files=0 frames_compared=0
fail() { echo "e2e: $*"; failures=$((failures + 1)); }

for file in "${media[@]}"; do
  [ -f "$file" ] || continue
  base=$(basename "$file")
  # VP8 and VP9 with alpha decode through libvpx, which the Windows FFmpeg build lacks: there they
  # are decoded without their alpha, as the README says, so the two tools differ by design.
  case "$base" in
    *_alpha.webm) echo "e2e: $base skipped: the Windows FFmpeg build has no libvpx"; continue ;;
  esac
  files=$((files + 1))

  # Properties: the JSON members (one line) except the file's own name, which differs by system.
  linux_info=$("$linux/bin/vorelav" info --json "$file" 2>/dev/null | sed 's/"file": "[^"]*", //')
  windows_info=$(timeout 120 "$wine" "$win/bin/vorelav.exe" info --json "Z:$file" 2>/dev/null | tr -d '\r' |
    sed 's/"file": "[^"]*", //')
  [ "$linux_info" = "$windows_info" ] || fail "$base: info differs: Linux [$linux_info] Wine [$windows_info]"

  # Frames: BMP holds the pixels as delivered, PNG the tool's encoding of them.
  for format in bmp png; do
    name="$base.frames.$format"
    # vorelav frames takes a folder: -o is the folder itself.
    mkdir -p "$out/linux/$name" "$out/windows/$name"
    "$linux/bin/vorelav" frames "$file" -o "$out/linux/$name" --range "$frames" --format "$format" --quiet \
      >"$out/linux/$name.log" 2>&1
    linux_rc=$?
    timeout 300 "$wine" "$win/bin/vorelav.exe" frames "Z:$file" -o "Z:$out/windows/$name" --range "$frames" \
      --format "$format" --quiet >"$out/windows/$name.log" 2>&1
    windows_rc=$?
    [ $linux_rc -eq $windows_rc ] || fail "$name: exit code $linux_rc on Linux, $windows_rc under Wine"
    if ! diff -r -q "$out/linux/$name" "$out/windows/$name" >/dev/null; then
      fail "$name: frames differ: $(diff -r -q "$out/linux/$name" "$out/windows/$name" | head -3 | tr '\n' ' ')"
    fi
    [ "$format" = bmp ] && frames_compared=$((frames_compared + $(find "$out/linux/$name" -type f | wc -l)))
  done

  # Audio: the same WAV file, byte for byte.
  name="$base.audio"
  "$linux/bin/vorelav" audio "$file" -o "$out/linux/$name.wav" --quiet >"$out/linux/$name.log" 2>&1
  linux_rc=$?
  timeout 300 "$wine" "$win/bin/vorelav.exe" audio "Z:$file" -o "Z:$out/windows/$name.wav" --quiet \
    >"$out/windows/$name.log" 2>&1
  windows_rc=$?
  [ $linux_rc -eq $windows_rc ] || fail "$name: exit code $linux_rc on Linux, $windows_rc under Wine"
  if [ $linux_rc -eq 0 ] && ! cmp -s "$out/linux/$name.wav" "$out/windows/$name.wav"; then
    fail "$name: the WAV files differ"
  fi
done

echo "e2e: $files files, $frames_compared frames compared as BMP and PNG, audio compared; $failures differences"
[ $files -gt 0 ] && [ $failures -eq 0 ]
