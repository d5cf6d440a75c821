#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on),
# replays every kept regression input, then runs each target for a bounded time.
# A finding fails the run and its input is kept under fuzz/regressions/<target>/.
# Usage: scripts/fuzz.sh [--build-dir DIR] [--seconds N] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-fuzz
seconds=${FUZZ_SECONDS:-60}
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) dir=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    -*) echo "fuzz.sh: unknown argument $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

bash scripts/setup.sh

# Every library compiled for libFuzzer's coverage; the compiler is taken when the folder is first
# configured.
CC=clang CXX=clang++ bash scripts/build.sh --target fuzz_all "$dir" -DVOREL_FUZZ=ON \
  -DVOREL_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link

if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$dir"/bin/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Seeds: the committed ones, plus media made with the ffmpeg tool for the media target.
work="$dir/fuzz-work"
rm -rf "$work"
mkdir -p "$work"
bash fuzz/make-media-corpus.sh "$work/media-seeds"

# Options of one target: input size limit and what one input may cost.
options_of() {
  case "$1" in
    pipe_reader) echo "-max_len=128 -timeout=20" ;;
    request) echo "-max_len=1024 -timeout=30" ;;
    request_sequence) echo "-max_len=512 -timeout=30" ;;
    media) echo "-max_len=65536 -timeout=30" ;;
    *) echo "-timeout=30" ;;
  esac
}

# Replays the kept inputs, then fuzzes for the time given; keeps a finding's input.
run_target() {
  local target=$1 exe="$dir/bin/fuzz_$1" log="$work/$1.log"
  local regressions="fuzz/regressions/$1" corpus="$work/corpus-$1" artifacts="$work/artifacts-$1/"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "fuzz/corpus/$1" ]; then cp -r "fuzz/corpus/$1/." "$corpus/"; fi
  if [ "$1" = media ]; then cp -r "$work/media-seeds/." "$corpus/"; fi
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! "$exe" $(options_of "$1") -runs=0 "$regressions"/* >"$work/$1.replay.log" 2>&1; then
      echo "fuzz: $1: a regression input fails again (see $work/$1.replay.log)" >&2
      return 1
    fi
  fi
  local status=0
  # shellcheck disable=SC2046
  "$exe" $(options_of "$1") -rss_limit_mb=4096 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1 || status=$?
  local found=0
  # Crashes, leaks, hangs and running out of memory are findings; a merely slow input is not.
  for artifact in "$artifacts"crash-* "$artifacts"leak-* "$artifacts"timeout-* "$artifacts"oom-*; do
    [ -f "$artifact" ] || continue
    mkdir -p "$regressions"
    cp "$artifact" "$regressions/$(basename "$artifact")"
    echo "fuzz: $1: finding kept as $regressions/$(basename "$artifact")" >&2
    found=1
  done
  if [ $status -ne 0 ] || [ $found -ne 0 ]; then
    tail -n 60 "$log" >&2
    return 1
  fi
}

pids=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if ! wait "${pids[$i]}"; then failed=1; fi
done

printf '%-14s %14s %10s %8s\n' target executions exec/s corpus
for target in "${targets[@]}"; do
  log="$work/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  units=$(ls "$work/corpus-$target" | wc -l)
  printf '%-14s %14s %10s %8s\n' "$target" "${runs:-?}" "${rate:-?}" "$units"
done
if [ $failed -ne 0 ]; then
  echo "fuzz: findings or failures above; their inputs are under fuzz/regressions/" >&2
  exit 1
fi
