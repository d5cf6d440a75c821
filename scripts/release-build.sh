#!/usr/bin/env bash
# The build a packager runs, with clang: Release, warnings as errors, all cores, into
# build-release-clang (a stable name: the packaging step installs from it). Tests are built, not run.
# Usage: scripts/release-build.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-release-clang}
bash scripts/setup.sh
# build.sh's configure and build; the compiler is taken when the folder is first configured.
CC=clang CXX=clang++ bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release
"$dir/bin/vorelav" --version

# The tree as a subproject of a small consumer (add_subdirectory): its libraries carry their own
# include directories and language level, and the consumer builds only what its program needs.
sub="$dir/subproject"
CC=clang CXX=clang++ bash scripts/build.sh --source cmake/tests/subproject --target consumer "$sub" \
  -DCMAKE_BUILD_TYPE=Release -DVOREL_SOURCE_DIR="$PWD"
"$sub/consumer"
