#!/usr/bin/env bash
# Cross-builds platform/, ipc/ and buffers/ with their tests as Windows executables and runs every
# test executable under Wine, headless. Prints one summary line; exits non-zero on any failure.
# Usage: scripts/wine-test.sh [BUILD_DIR]   (default build-win)
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
bash scripts/setup-wine.sh || exit 1

start=$(date +%s)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREL_WERROR=ON >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
fi
# -k 0: a test source that does not build for Windows is reported, the others still run.
cmake -S . -B "$dir" >/dev/null || exit 1
ninja -C "$dir" -k 0 -j "$(nproc)" >"$dir/build.log" 2>&1
build_rc=$?
build_failures=$(grep -c '^FAILED:' "$dir/build.log" || true)
grep -A4 '^FAILED:' "$dir/build.log" | grep -E '^FAILED:|error' | head -40
built=$(date +%s)

# Wine: no display, no debug chatter, a prefix of its own under the build dir, no Mono or Gecko
# installers. The prefix's wineserver is shut down on every way out.
export WINEDEBUG=-all
export WINEPREFIX="$PWD/$dir/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=
unset WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
stop_wineserver() { wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; }
trap stop_wineserver EXIT
trap 'exit 143' INT TERM
mkdir -p "$WINEPREFIX"
"$wine" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix once

per_exe_timeout=180
passed=0 failed=0 skipped=0 broken=()
shopt -s nullglob
for exe in "$dir"/bin/{platform,ipc,buffers}_tests.*.exe; do
  name=$(basename "$exe" .exe)
  log="$dir/$name.wine.log"
  timeout "$per_exe_timeout" "$wine" "$exe" >"$log" 2>&1
  rc=$?
  p=$(grep -oE '^\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  f=$(grep -oE '^\[  FAILED  \] [A-Za-z_0-9/]+\.[A-Za-z_0-9/]+' "$log" | sort -u | wc -l)
  s=$(grep -oE '^\[  SKIPPED \] [A-Za-z_0-9/]+\.[A-Za-z_0-9/]+' "$log" | sort -u | wc -l)
  passed=$((passed + ${p:-0})) failed=$((failed + f)) skipped=$((skipped + s))
  if [ $rc -ne 0 ]; then
    broken+=("$name")
    if [ $rc -eq 124 ]; then
      echo "---- $name timed out after ${per_exe_timeout}s; last test started:"
      grep -E '^\[ RUN' "$log" | tail -1
    else
      echo "---- $name (exit $rc)"
    fi
    grep -E '^\[  FAILED  \]|Failure|error|Expected|Which is|Value of|Actual' "$log" | head -40
  fi
done
finished=$(date +%s)

echo "wine-test: ${passed} passed, ${failed} failed, ${skipped} skipped; ${#broken[@]} executables failed" \
  "(${broken[*]:-none}); ${build_failures} build steps failed; build $((built - start))s, wine $((finished - built))s"
[ $build_rc -eq 0 ] && [ ${#broken[@]} -eq 0 ]
