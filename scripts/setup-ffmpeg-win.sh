#!/usr/bin/env bash
# Cross-builds FFmpeg for Windows x86-64 from Debian's own source package, of the version the
# Linux build uses, as static decoders-only libraries, and installs them into a cache outside the
# clone: ${XDG_CACHE_HOME:-~/.cache}/vorelav/ffmpeg-win/<version>-<options hash>. A second run finds
# the installed prefix and returns at once.
# Prints the prefix on standard output (its last line); everything else goes to standard error.
# Usage: scripts/setup-ffmpeg-win.sh
set -euo pipefail
cd "$(dirname "$0")"
exec 3>&1 1>&2

bash ./install-packages.sh setup-ffmpeg-win dpkg-dev nasm gcc-mingw-w64-x86-64-posix \
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev libavformat-dev

# The Linux build's version, for instance 7:5.1.9-0+deb12u1.
version=$(dpkg-query -W -f='${Version}' libavformat-dev)

# FFmpeg calls itself by the upstream version and Debian's revision, as the Linux build does
# (av_version_info: "5.1.9-0+deb12u1"); the tests' cache keys hold that name.
upstream=${version#*:}
revision=${upstream#*-}
[ "$revision" != "$upstream" ] || revision=""

# What the tests, the service and the tool read and write; AV1 is absent because FFmpeg 5.1's
# own AV1 decoder needs hardware. The raw stream demuxers are what MPEG program streams probe.
decoders=h264,hevc,mpeg4,mpeg1video,mpeg2video,h263,flv,wmv2,mjpeg,png,apng,gif,bmp,qtrle,prores,ffv1,vp8,vp9,rawvideo
decoders+=,aac,aac_latm,ac3,eac3,mp3,mp3float,mp2,mp2float,opus,vorbis,flac,alac,wmav1,wmav2
decoders+=,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s32le,pcm_f32le,pcm_u8,pcm_alaw,pcm_mulaw
demuxers=mov,matroska,avi,mpegts,mpegps,mpegvideo,m4v,h264,hevc,aac,ac3,eac3,mp3,wav,ogg,flac,flv,asf,nut,apng,gif,rawvideo
parsers=h264,hevc,mpeg4video,mpegvideo,h263,mjpeg,png,gif,bmp,vp8,vp9,aac,aac_latm,ac3,mpegaudio,opus,vorbis,flac
encoders=png,bmp
options=(
  --target-os=mingw32 --arch=x86_64 --cross-prefix=x86_64-w64-mingw32-
  --cc=x86_64-w64-mingw32-gcc-posix --cxx=x86_64-w64-mingw32-g++-posix
  --enable-static --disable-shared --disable-programs --disable-doc --disable-debug
  --disable-everything --disable-autodetect --disable-network --disable-avdevice --disable-avfilter
  --disable-postproc
  --enable-w32threads --enable-zlib --enable-protocol=file --enable-swscale --enable-swresample
  --enable-decoder="$decoders" --enable-demuxer="$demuxers" --enable-parser="$parsers"
  --enable-encoder="$encoders"
  ${revision:+--extra-version="$revision"}
)
key=$(printf '%s\n' "$version" "${options[@]}" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vorelav/ffmpeg-win
prefix="$cache/${version//[:~]/_}-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix" >&3
  exit 0
fi

# The source package: deb-src entries for the suites this machine already uses (deb822 or
# one-line sources), then the exact version of the installed development package.
if ! apt-get source --print-uris "ffmpeg=$version" >/dev/null 2>&1; then
  mkdir -p /etc/apt/sources.list.d
  if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
    for f in /etc/apt/sources.list.d/*.sources; do
      case "$f" in */vorelav-deb-src.sources) continue ;; esac
      sed -n 's/^Types:.*\bdeb\b.*/Types: deb-src/; p' "$f"
      echo
    done >/etc/apt/sources.list.d/vorelav-deb-src.sources
  fi
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      >/etc/apt/sources.list.d/vorelav-deb-src.list || true
  fi
  apt-get update -qq
fi

work="$cache/build-$key.$$"
trap 'rm -rf "$work"' EXIT
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && apt-get source -qq "ffmpeg=$version" >source.log 2>&1) || { cat "$work/source.log"; exit 1; }
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-*' | head -1)

start=$(date +%s)
mkdir -p "$work/obj"
cd "$work/obj"
staging="$prefix.partial"
rm -rf "$staging"
"$src/configure" --prefix="$staging" "${options[@]}" >configure.log 2>&1 \
  || { tail -40 configure.log; tail -40 ffbuild/config.log; exit 1; }
make -j "$(nproc)" >make.log 2>&1 || { grep -B2 -A8 -m5 'error' make.log; exit 1; }
make install >install.log 2>&1 || { tail -20 install.log; exit 1; }
# The .pc files name the staging folder: point them at the final one.
sed -i "s|$staging|$prefix|g" "$staging"/lib/pkgconfig/*.pc
rm -rf "$prefix"
mv "$staging" "$prefix"
echo "FFmpeg $version for Windows built in $(($(date +%s) - start))s on $(nproc) cores: $prefix"
touch "$prefix/.complete"
echo "$prefix" >&3
