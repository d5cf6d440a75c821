#!/usr/bin/env bash
# The main job: installs what is missing, builds, then decodes a media file through the service
# with the vorelav tool: prints its properties and writes a range of frames and the whole audio
# track to out/. Without a file argument it first makes a short sample with sound using ffmpeg.
# Usage: scripts/run.sh [MEDIA_FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build

mkdir -p out
file=${1:-}
if [ -z "$file" ]; then
  file=out/sample.mp4
  if [ ! -f "$file" ]; then
    echo "making a 5 s sample with sound: $file"
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i testsrc2=size=640x360:rate=25:duration=5 \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=5" \
      -c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2 -shortest "$file"
  fi
fi

tool=build/bin/vorelav
"$tool" info "$file"
echo
rm -rf out/frames
"$tool" frames "$file" -o out/frames --range 0:50
"$tool" audio "$file" -o out/audio.wav
