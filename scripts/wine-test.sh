#!/usr/bin/env bash
# Cross-builds the whole tree as Windows executables (FFmpeg from scripts/setup-ffmpeg-win.sh,
# static), has the Linux build make the test media and the ffmpeg tool's answers, runs every test
# executable under Wine, headless, on them, and checks the tool end to end against the Linux build.
# Prints passed/failed/skipped (each skip with its reason) and one summary line; exits non-zero on
# any failure.
# Usage: scripts/wine-test.sh [BUILD_DIR]   (default build-win; the Linux build is $LINUX_BUILD,
# default build, built when missing)
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
linux=${LINUX_BUILD:-build}
bash scripts/setup-wine.sh || exit 1

start=$(date +%s)
ffmpeg_prefix=$(bash scripts/setup-ffmpeg-win.sh | tail -1) || exit 1
[ -n "$ffmpeg_prefix" ] || exit 1
ffmpeg_ready=$(date +%s)
mkdir -p "$dir"
# --keep-going: a test source that does not build for Windows is reported, the others still run.
# Ninja (scripts/setup-wine.sh installs it) marks each failed step with FAILED:.
bash scripts/build.sh --keep-going "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DVOREL_FFMPEG_PREFIX="$ffmpeg_prefix" >"$dir/build.log" 2>&1
build_rc=$?
build_failures=$(grep -c '^FAILED:' "$dir/build.log" || true)
# A configuration that failed builds nothing.
if [ $build_rc -ne 0 ] && [ "$build_failures" -eq 0 ]; then cat "$dir/build.log"; exit 1; fi
grep -A4 '^FAILED:' "$dir/build.log" | grep -E '^FAILED:|error' | head -40
built=$(date +%s)

# The Windows tests have no ffmpeg tool: their media and the tool's answers are the Linux
# build's, in its cache folder (testing/FileCache.h). The Linux test executables that use media
# fill it (at once when the Linux suite has run already, as in CI).
media="$PWD/$linux/test-media"
bash scripts/build.sh "$linux" >"$dir/linux-build.log" 2>&1 || { tail -20 "$dir/linux-build.log"; exit 1; }
prepare_failed=0
pids=()
for name in decoder_tests service_tests host_tests client_tests fuzz_regressions_test; do
  [ -x "$linux/bin/$name" ] || continue
  "$linux/bin/$name" >"$dir/prepare.$name.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || prepare_failed=$((prepare_failed + 1)); done
[ $prepare_failed -eq 0 ] || echo "wine-test: $prepare_failed Linux test executables failed while preparing (logs $dir/prepare.*.log)"
prepared_at=$(date +%s)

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
# Wine shows the Linux root as drive Z:.
export VOREL_TEST_MEDIA_DIR="Z:$media"

# A guard against a hang, not a speed limit: the exactness tables (decoder_tests.ExactFrames_test,
# 483 tests) took 101 s, 194 s and over 300 s under Wine on the same machine as its load changed.
per_exe_timeout=900
passed=0 failed=0 skipped=0 broken=()
skips=()
shopt -s nullglob
for exe in "$dir"/bin/*.exe; do
  name=$(basename "$exe" .exe)
  # Test executables: NAME_test, NAME_tests, or NAME_tests.SOURCE (one per test source).
  [[ "$name" =~ ^[A-Za-z0-9_]+_tests?(\.[A-Za-z0-9_]+)?$ ]] || continue
  log="$dir/$name.wine.log"
  timeout "$per_exe_timeout" "$wine" "$exe" >"$log" 2>&1
  rc=$?
  p=$(grep -oE '^\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  f=$(grep -oE '^\[  FAILED  \] [A-Za-z_0-9/]+\.[A-Za-z_0-9/]+' "$log" | sort -u | wc -l)
  s=$(grep -oE '^\[  SKIPPED \] [A-Za-z_0-9/]+\.[A-Za-z_0-9/]+' "$log" | sort -u | wc -l)
  passed=$((passed + ${p:-0})) failed=$((failed + f)) skipped=$((skipped + s))
  # A skip's reason is the line after GoogleTest's "Skipped" mark.
  while IFS= read -r line; do skips+=("$line"); done < <(tr -d '\r' <"$log" | awk '
    / Skipped$/ { getline reason; next }
    /^\[  SKIPPED \] [^ ]+ \(/ { print "  " $4 ": " (reason == "" ? "no reason given" : reason); reason = "" }')
  if [ $rc -ne 0 ]; then
    broken+=("$name")
    if [ $rc -eq 124 ]; then
      echo "---- $name timed out after ${per_exe_timeout}s; last test started:"
      grep -E '^\[ RUN' "$log" | tail -1
    else
      echo "---- $name (exit $rc)"
    fi
    grep -E '^\[  FAILED  \]|Failure|error|Expected|Which is|Value of|Actual|prepared' "$log" | head -40
  fi
done
tests_done=$(date +%s)

# End to end: the Windows tool and service on media of the Linux side, against the Linux tool.
e2e="pass"
bash scripts/wine-e2e.sh "$dir" "$linux" || { e2e="FAIL"; broken+=("end-to-end"); }
bash scripts/windows-package-check.sh "$dir" "$linux" || broken+=("Windows package")
finished=$(date +%s)

if [ ${#skips[@]} -gt 0 ]; then
  echo "wine-test: skipped tests and why:"
  printf '%s\n' "${skips[@]}" | sort -u
fi
echo "wine-test: ${passed} passed, ${failed} failed, ${skipped} skipped; end to end ${e2e};" \
  "${#broken[@]} executables failed (${broken[*]:-none}); ${build_failures} build steps failed;" \
  "FFmpeg $((ffmpeg_ready - start))s, build $((built - ffmpeg_ready))s, prepare $((prepared_at - built))s," \
  "wine $((tests_done - prepared_at))s, end to end $((finished - tests_done))s"
[ $build_rc -eq 0 ] && [ $prepare_failed -eq 0 ] && [ ${#broken[@]} -eq 0 ]
