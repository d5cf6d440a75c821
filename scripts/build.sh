#!/usr/bin/env bash
# Configures and builds one configuration with all cores, warnings as errors: the one configure
# and build step of every script. The folder is configured once (Ninja when it is installed,
# RelWithDebInfo unless the arguments name another build type; the compiler is the one of $CC and
# $CXX then), and again on every later run with the arguments given, which CMake takes into the
# cache it has.
# Usage: scripts/build.sh [options] BUILD_DIR [extra cmake arguments...]
#   --source DIR      the project to configure (default: the tree itself)
#   --target NAME     build only NAME (may be given again)
#   --keep-going      build on past a failed step, so that every failure is listed
#   --configure-only  configure, do not build
# The options may stand anywhere; every other argument after BUILD_DIR goes to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=.
targets=()
keep_going=0
build=1
dir=""
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$2; shift 2 ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    --keep-going) keep_going=1; shift ;;
    --configure-only) build=0; shift ;;
    *)
      if [ -z "$dir" ]; then dir=$1; else cmake_args+=("$1"); fi
      shift ;;
  esac
done
dir=${dir:-build}
set -- "${cmake_args[@]}"

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
# The tree's own switch; another project (an example host, a consumer of the tree) has its own.
werror=()
if [ "$source_dir" = . ]; then werror=(-DVOREL_WERROR=ON); fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${werror[@]}" "$@" >/dev/null
else
  cmake -S "$source_dir" -B "$dir" "${werror[@]}" "$@" >/dev/null
fi
[ $build -eq 1 ] || exit 0

native=()
if [ $keep_going -eq 1 ]; then
  if [ -f "$dir/build.ninja" ]; then native=(-- -k 0); else native=(-- -k); fi
fi
cmake --build "$dir" -j "$(nproc)" "${targets[@]}" "${native[@]}"
