#!/usr/bin/env bash
# Makes the media target's seeds with the ffmpeg tool: tiny files of several containers and
# codecs, video, audio and both. Usage: fuzz/make-media-corpus.sh OUTPUT_DIR
set -euo pipefail
out=${1:?usage: make-media-corpus.sh OUTPUT_DIR}
mkdir -p "$out"
video="-f lavfi -i testsrc2=size=48x32:rate=10:duration=0.5"
audio="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5"
make() {
  local name=$1
  shift
  ffmpeg -nostdin -hide_banner -loglevel error -y "$@" "$out/$name" || {
    echo "make-media-corpus: cannot make $name" >&2
    exit 1
  }
}
make h264.mp4 $video -c:v libx264 -preset ultrafast -g 3 -bf 2 -pix_fmt yuv420p
make h264-aac.mp4 $video $audio -c:v libx264 -preset ultrafast -g 4 -pix_fmt yuv420p -c:a aac -b:a 16k -ac 1
make h264.ts $video -c:v libx264 -preset ultrafast -g 3 -pix_fmt yuv420p
make mpeg4.avi $video -c:v mpeg4 -bf 1 -g 3
make mpeg2-mp2.mpg $video $audio -c:v mpeg2video -g 3 -c:a mp2 -b:a 32k
make mjpeg.mov $video -c:v mjpeg -q:v 20
make ffv1.mkv $video -c:v ffv1
make vp8-vorbis.webm $video $audio -c:v libvpx -b:v 50k -c:a libvorbis -ac 1
make qtrle-argb.mov $video -c:v qtrle -pix_fmt argb
make png-rgba.mkv $video -c:v png -pix_fmt rgba
make gif.gif $video
make aac.m4a $audio -c:a aac -b:a 16k
make mp3.mp3 $audio -c:a libmp3lame -b:a 16k
make pcm.wav $audio -c:a pcm_s16le
make flac.flac $audio -c:a flac
make opus.ogg $audio -c:a libopus -b:a 16k
