#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# Usage: scripts/test.sh [--sanitize address,undefined|thread] [--build-dir DIR] [-- ctest args]
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=""
dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=$2; shift 2 ;;
    --build-dir) dir=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "test.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
bash scripts/setup.sh
if [ -z "$dir" ]; then
  case "$sanitize" in
    "") dir=build ;;
    thread) dir=build-tsan ;;
    *) dir=build-asan ;;
  esac
fi
bash scripts/build.sh "$dir" -DVOREL_SANITIZE="$sanitize"
cd "$dir"
ctest --output-on-failure -j "$(nproc)" "$@"
