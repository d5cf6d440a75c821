#!/usr/bin/env bash
# Checks the product as others get it, from a build folder that is already built: installs it into
# a scratch prefix and checks the files, builds the example host against the installed tree with
# CMake (shared and static library) and with pkg-config and runs each on a small file, runs the
# installed tool and the installed Python module; makes the Debian packages with cpack, checks
# which package holds what, runs lintian over them (no error, no warning that an override file
# does not give a reason for) and runs the same hosts, tool and module from the packages unpacked;
# and configures the product alone without the test frameworks.
# Usage: scripts/package-check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: scripts/package-check.sh BUILD_DIR}")
[ -f "$build/CMakeCache.txt" ] || { echo "package-check: $build is not a configured build folder" >&2; exit 2; }
bash scripts/install-packages.sh package-check lintian
work=$(mktemp -d "${TMPDIR:-/tmp}/vorel-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }
# Each check chooses the service its host should find.
unset VORELAV_SERVICE

# The library folder under the prefix: Debian's multiarch one (lib/x86_64-linux-gnu) unless the
# build chose another.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || fail "$build has no CMAKE_INSTALL_LIBDIR"

# The files of each Debian package, under the prefix; together they are the installed tree.
declare -A package_files=(
  [vorelav]="bin/VorelAvSvc bin/vorelav share/man/man1/vorelav.1.gz share/man/man1/VorelAvSvc.1.gz"
  [libvorelav-client0]="$libdir/libvorelav-client.so.0"
  [libvorelav-client-dev]="$libdir/libvorelav-client.so $libdir/libvorelav-client.a
    include/vorelav/client/AvClient.h include/vorelav/client/ReceivedAudioBlock.h include/vorelav/client/FrameView.h
    include/vorelav/client/StatusText.h include/vorelav/client/ClientStatus.h include/vorelav/protocol/AvPublic.h
    include/vorelav/protocol/AvStreamFacts.h
    $libdir/cmake/VorelAv/VorelAvConfig.cmake $libdir/cmake/VorelAv/VorelAvConfigVersion.cmake
    $libdir/cmake/VorelAv/VorelAvTargets.cmake $libdir/pkgconfig/vorelav-client.pc"
  [python3-vorelav]="lib/python3/dist-packages/vorelav/__init__.py lib/python3/dist-packages/vorelav/reader.py"
)
# shellcheck disable=SC2206
installed=(${package_files[*]})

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

# The hosts, the tool and the Python module, run from a tree with the layout of /usr (LABEL names
# it in messages and scratch folders).
check_consumers() {
  local prefix=$1 label=$2
  echo "package-check: $label: example with find_package (shared and static)"
  bash scripts/build.sh --source examples/probe "$work/probe-cmake-$label" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  # The shared library finds the service in the bin folder beside its own lib folder.
  check_probe "$work/probe-cmake-$label/probe" "$prefix/bin/VorelAvSvc"
  check_probe "$work/probe-cmake-$label/probe_static" "$prefix/bin/VorelAvSvc" --service "$prefix/bin/VorelAvSvc"
  # The static library, in a program anywhere, finds the service by VORELAV_SERVICE, or on PATH.
  (export VORELAV_SERVICE="$prefix/bin/VorelAvSvc"; check_probe "$work/probe-cmake-$label/probe_static" "$prefix/bin/VorelAvSvc") ||
    fail "$label: the static client did not take the service VORELAV_SERVICE names"
  (export PATH="$prefix/bin:$PATH"; check_probe "$work/probe-cmake-$label/probe_static" "$prefix/bin/VorelAvSvc") ||
    fail "$label: the static client did not find the service on PATH"

  echo "package-check: $label: example with pkg-config"
  local pc_libdir
  pc_libdir=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --variable=libdir vorelav-client)
  [ "$pc_libdir" -ef "$prefix/$libdir" ] || fail "$label: vorelav-client.pc names $pc_libdir as its libdir"
  # shellcheck disable=SC2046
  c++ -std=c++20 -o "$work/probe-pc-$label" examples/probe/probe.cpp \
    $(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs vorelav-client) -Wl,-rpath,"$pc_libdir"
  check_probe "$work/probe-pc-$label" "$prefix/bin/VorelAvSvc"

  echo "package-check: $label: tool"
  "$prefix/bin/vorelav" info "$media" --json | grep -q '"width": *320' || fail "$label: vorelav does not work"

  echo "package-check: $label: Python module"
  # It finds the service from its own place, with no path given.
  env -u VORELAV_SERVICE PYTHONPATH="$prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, vorelav
with vorelav.VideoReader(sys.argv[1]) as reader:
    assert reader.shape == (240, 320, 3) and reader[10].shape == (240, 320, 3), reader
    assert reader._service.executable == sys.argv[2], reader._service.executable
' "$media" "$prefix/bin/VorelAvSvc" || fail "$label: the Python module does not work"
}

check_consumers "$prefix" installed

echo "package-check: Debian packages"
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
made=$(cd "$work/deb" && ls -- *.deb | sed 's/_.*//' | sort | tr '\n' ' ')
[ "$made" = "$(printf '%s\n' "${!package_files[@]}" | sort | tr '\n' ' ')" ] || fail "cpack made the packages $made"
root=$work/root
for package in "${!package_files[@]}"; do
  deb=$(ls "$work"/deb/"${package}"_*.deb)
  contents=$(dpkg-deb -c "$deb")
  for file in ${package_files[$package]} share/doc/"$package"/copyright share/doc/"$package"/changelog.gz; do
    grep -q " \./usr/$file\( \|$\)" <<<"$contents" || fail "$(basename "$deb") lacks /usr/$file"
  done
  echo "package-check: $(basename "$deb") ($(du -k "$deb" | cut -f1) KB): $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -x "$deb" "$root"
done
dpkg-deb -f "$work"/deb/python3-vorelav_*.deb Depends | grep -q 'python3-numpy' || fail "python3-vorelav does not depend on python3-numpy"

echo "package-check: lintian"
# Every warning lintian does not show is overridden in packaging/debian/*.lintian-overrides, each
# override below a comment that says why.
for overrides in packaging/debian/*.lintian-overrides; do
  [ -e "$overrides" ] || continue
  awk '/^#/ { reason = 1; next } /^$/ { reason = 0; next }
       !reason { print FILENAME ":" FNR ": no reason above " $0; bad = 1 } END { exit bad }' "$overrides" \
    || fail "an override without its reason"
done
status=0
findings=$(lintian --fail-on error,warning "$work"/deb/*.deb 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$findings" || true
[ "$status" -eq 0 ] || fail "lintian finds errors or warnings (above)"

check_consumers "$root/usr" packages

echo "package-check: the product configures without the test frameworks"
bash scripts/build.sh --configure-only "$work/product" -DBUILD_TESTING=OFF --no-warn-unused-cli \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  || fail "the product does not configure with BUILD_TESTING=OFF"
echo "package-check: all good"
