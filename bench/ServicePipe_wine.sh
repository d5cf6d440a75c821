#!/usr/bin/env bash
# Runs bench/ServicePipe_bench.cpp of the Windows build under Wine and of the Linux build natively,
# in turns of one round each (so that the load of a shared machine weighs on both alike), on the
# same file, and prints the Wine figures against the Linux ones with their ratios and targets.
# The file defaults to the benchmarks' 1080p sample (bench/BenchSample.h), which the Linux bench
# run makes with the ffmpeg tool when it is missing.
# Usage: bench/ServicePipe_wine.sh [--rounds N] [FILE]   (builds $WIN_BUILD, default build-win, and
# $LINUX_BUILD, default build; extra options for both runs in $BENCH_OPTIONS)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5
if [ "${1:-}" = --rounds ]; then rounds=$2; shift 2; fi
win=${WIN_BUILD:-build-win} linux=${LINUX_BUILD:-build}
cache=${VOREL_BENCH_CACHE:-${TMPDIR:-/tmp}/vorel-bench-cache}
file=${1:-$cache/h264-1920x1080-10s.mp4}
read -r -a extra <<<"${BENCH_OPTIONS:-}"
if [ ! -f "$file" ] && [ $# -eq 0 ]; then
  # A short run of the Linux bench without a file makes the sample.
  VOREL_BENCH_CACHE=$cache "$linux/bin/ServicePipe_bench" --rounds 1 --frames 1 --round-trips 1 --idle-ms 1 >/dev/null
fi
[ -f "$file" ] || { echo "ServicePipe_wine: no file $file" >&2; exit 1; }
file=$(realpath "$file")

export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$PWD/$win/wineprefix}" WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wine=/usr/lib/wine/wine64
out=$(mktemp -d)
trap 'rm -rf "$out"; wineserver -k >/dev/null 2>&1 || true' EXIT
"$wine" cmd /c exit >/dev/null 2>&1 || true  # the prefix, and a running wineserver for every turn

for ((round = 0; round < rounds; ++round)); do
  "$linux/bin/ServicePipe_bench" --file "$file" --rounds 1 --save "$out/linux.txt" "${extra[@]}" >/dev/null
  "$wine" "$win/bin/ServicePipe_bench.exe" --file "Z:$file" --rounds 1 --save "Z:$out/wine.txt" "${extra[@]}" \
    >/dev/null
done
echo "$file: $rounds rounds in turns; ratio = Wine / Linux, medians of the rounds"
echo
"$linux/bin/ServicePipe_bench" --report "$out/wine.txt" --against "$out/linux.txt"
