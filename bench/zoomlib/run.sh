#!/usr/bin/env bash
# Builds and runs the zoom library benchmark beside libvips' vips_affine.
# libvips is installed here, for the comparison only; the normal build and
# the tests never need it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
if ! pkg-config --exists vips; then
  echo "run.sh: installing libvips-dev for the comparison"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends libvips-dev >/dev/null
fi
cmake -S . -B build -G Ninja -DLUMAVO_BENCH=ON >/dev/null
cmake --build build -j4 --target bench_zoomlib
VIPS_CONCURRENCY=1 ./build/bench_zoomlib
