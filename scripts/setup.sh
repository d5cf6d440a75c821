#!/usr/bin/env bash
# Installs every package the build, the tests and the benchmarks need (Debian 12).
# Idempotent: when everything is already installed it says nothing and installs nothing.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libegl-dev libgl-dev libegl1 libegl-mesa0 libgl1-mesa-dri mesa-utils-bin
  clang libclang-rt-14-dev valgrind
  python3 python3-numpy python3-pytest
  python3-dask python3-distributed python3-pandas python3-pil
)

bash ./install-packages.sh setup "${packages[@]}"
