#!/usr/bin/env bash
# Installs the mingw-w64 cross compiler and Wine for the Windows build and its test run (Debian 12).
# Idempotent: when everything is already installed it says nothing and installs nothing.
# wine64 alone runs the 64-bit test executables, so no i386 architecture is added.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine wine64
  libgtest-dev cmake ninja-build
)

bash ./install-packages.sh setup-wine "${packages[@]}"
