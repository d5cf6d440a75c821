#!/usr/bin/env bash
# Checks the product as others get it, from a build folder that is already built: installs it into
# a scratch prefix and checks the files, builds the example host against the installed tree with
# CMake (shared and static library) and with pkg-config and runs each on a small file, runs the
# installed tool and the installed Python module, makes the Debian package with cpack and checks its contents with dpkg-deb, and
# configures the product alone without the test frameworks.
# Usage: scripts/package-check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: scripts/package-check.sh BUILD_DIR}")
[ -f "$build/CMakeCache.txt" ] || { echo "package-check: $build is not a configured build folder" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vorel-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }
# Each check chooses the service its host should find.
unset VORELAV_SERVICE

# The files an installed tree has.
installed=(
  bin/VorelAvSvc bin/vorelav
  lib/libvorelav-client.so lib/libvorelav-client.a
  include/vorelav/client/AvClient.h include/vorelav/client/ReceivedAudioBlock.h include/vorelav/client/FrameView.h
  include/vorelav/client/StatusText.h include/vorelav/client/ClientStatus.h include/vorelav/protocol/AvPublic.h
  lib/cmake/VorelAv/VorelAvConfig.cmake lib/cmake/VorelAv/VorelAvConfigVersion.cmake
  lib/cmake/VorelAv/VorelAvTargets.cmake lib/pkgconfig/vorelav-client.pc
  lib/python3/dist-packages/vorelav/__init__.py lib/python3/dist-packages/vorelav/reader.py
)

echo "package-check: install"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in "${installed[@]}"; do
  [ -e "$prefix/$file" ] || fail "cmake --install did not install $file"
done
# The headers of the system layer and the protocol stay inside the tree: they name globals.
for file in include/vorelav/platform include/vorelav/protocol/AvProtocol.h; do
  [ ! -e "$prefix/$file" ] || fail "cmake --install installed $file, which puts names in the global namespace"
done

media=$work/sample.mp4
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v mpeg4 -c:a aac -shortest "$media"

# Runs a built example: it prints the properties and writes frame 10 as a 320x240 PPM.
# The host is run from the scratch folder, away from the installed bin folder.
check_probe() {
  local probe=$1 expect_service=$2
  shift 2
  local out=$work/frame.ppm
  rm -f "$out"
  local text
  text=$(cd "$work" && "$probe" "$media" "$out" 10 "$@") || fail "$probe failed: $text"
  grep -q "^size  *320x240$" <<<"$text" || fail "$probe printed no size: $text"
  grep -q "^service  *$expect_service$" <<<"$text" || fail "$probe did not use $expect_service: $text"
  [ "$(head -c 15 "$out" | tr '\n' ' ')" = "P6 320 240 255 " ] || fail "$probe wrote no 320x240 PPM"
  [ "$(stat -c %s "$out")" -eq $((15 + 320 * 240 * 3)) ] || fail "$probe wrote a frame of the wrong size"
}

echo "package-check: example with find_package (shared and static)"
bash scripts/build.sh --source examples/probe "$work/probe-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
# The shared library finds the service in the bin folder beside its own lib folder.
check_probe "$work/probe-cmake/probe" "$prefix/bin/VorelAvSvc"
check_probe "$work/probe-cmake/probe_static" "$prefix/bin/VorelAvSvc" --service "$prefix/bin/VorelAvSvc"
# The static library, in a program anywhere, finds the service by VORELAV_SERVICE, or on PATH.
(export VORELAV_SERVICE="$prefix/bin/VorelAvSvc"; check_probe "$work/probe-cmake/probe_static" "$prefix/bin/VorelAvSvc") ||
  fail "the static client did not take the service VORELAV_SERVICE names"
(export PATH="$prefix/bin:$PATH"; check_probe "$work/probe-cmake/probe_static" "$prefix/bin/VorelAvSvc") ||
  fail "the static client did not find the service on PATH"

echo "package-check: example with pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir vorelav-client)
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/probe-pc" examples/probe/probe.cpp $(pkg-config --cflags --libs vorelav-client) \
  -Wl,-rpath,"$libdir"
check_probe "$work/probe-pc" "$prefix/bin/VorelAvSvc"

echo "package-check: installed tool"
"$prefix/bin/vorelav" info "$media" --json | grep -q '"width": *320' || fail "the installed vorelav does not work"

echo "package-check: installed Python module"
# It finds the installed service from its own place, with no path given.
env -u VORELAV_SERVICE PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, vorelav
with vorelav.VideoReader(sys.argv[1]) as reader:
    assert reader.shape == (240, 320, 3) and reader[10].shape == (240, 320, 3), reader
    assert reader._service.executable == sys.argv[2], reader._service.executable
' "$media" "$prefix/bin/VorelAvSvc" || fail "the installed Python module does not work"

echo "package-check: Debian package"
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/deb/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in "${installed[@]}"; do
  grep -q " \./usr/$file\( \|$\)" <<<"$contents" || fail "$(basename "$deb") lacks /usr/$file"
done
echo "package-check: $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

echo "package-check: the product configures without the test frameworks"
bash scripts/build.sh --configure-only "$work/product" -DBUILD_TESTING=OFF --no-warn-unused-cli \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  || fail "the product does not configure with BUILD_TESTING=OFF"
echo "package-check: all good"
