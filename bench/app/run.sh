#!/usr/bin/env bash
# How long the Open Group Files dialog takes to fill its thumbnail list with
# 20 slides served over HTTP by nginx on 127.0.0.1 (the servers of the
# network tests, tests/net/servers.sh). Makes one sample slide with
# tmaptool, serves 20 copies of it, runs the harness and stops the servers.
#   bench/app/run.sh [BUILD_DIR] [RUNS]     (default: build/, 9 runs)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build}
runs=${2:-9}
count=20

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DLUMAVO_BENCH=ON >/dev/null
fi
cmake --build "$build" --target bench_group_thumbnails tmaptool -j4 >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/lumavo-bench-group.XXXXXX")
state=$tmp/servers.state
cleanup() {
  "$repo/tests/net/servers.sh" stop "$state" "$tmp/logs" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$repo/tests/net/servers.sh" start "$state" "$tmp/logs" >/dev/null
root=$(sed -n 's/^ROOT=//p' "$state")
port=$(sed -n 's/^HTTP_PORT=//p' "$state")

# A slide of 16384 x 12288 pixels in 5 levels: its overview is 1024 x 768.
"$build/tmaptool" make-sample "$tmp/SAMPLE.TMAP" --width 16384 --height 12288 --levels 5 >/dev/null
urls=()
for i in $(seq 1 $count); do
  dir=$root/www/group/S$i
  mkdir -p "$dir"
  for f in "$tmp"/SAMPLE.*; do
    cp "$f" "$dir/SLIDE$i.${f##*.}"
  done
  urls+=("http://127.0.0.1:$port/group/S$i/SLIDE$i.TMAP")
done
overview=$("$build/tmaptool" info "$tmp/SAMPLE.TMAP" | grep -o '"overview":{"width":[0-9]*,"height":[0-9]*' |
           sed 's/.*"width":\([0-9]*\),"height":\([0-9]*\)/\1 x \2/' || true)
echo "$count slides over HTTP from nginx on 127.0.0.1, overviews of ${overview:-?} pixels"
"$build/bench_group_thumbnails" "$runs" "${urls[@]}"
