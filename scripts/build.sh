#!/usr/bin/env bash
# Configures and builds one configuration with all cores, warnings as errors.
# Usage: scripts/build.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREL_WERROR=ON "$@" >/dev/null
else
  cmake -S . -B "$dir" -DVOREL_WERROR=ON "$@" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
