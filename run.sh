#!/usr/bin/env bash
# Installs what is missing, builds, and starts Lumavo on SLIDE (a local
# path, or an http:// or ftp:// URL). With no argument it opens the sample
# slide that the build makes: cells with printed coordinates over a colour
# pattern, sharp at full resolution, each level tinted a little apart.
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup.sh
cmake -S . -B build -G Ninja -DLUMAVO_TESTS=OFF -DLUMAVO_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"
slide=${1:-}
if [ -z "$slide" ]; then
  slide=build/sample/CELLS.TMAP
  if [ ! -f "$slide" ]; then
    mkdir -p build/sample
    ./build/tmaptool make-sample "$slide" --width 24000 --height 18000 --levels 6 --layers 1 --cells \
      --threads "$(nproc)"
  fi
fi
if [ -x build/Lumavo ]; then
  exec ./build/Lumavo "$slide"
fi
# The viewer is not built yet: show what the engine reads of the slide.
exec ./build/tmaptool info "$slide"
