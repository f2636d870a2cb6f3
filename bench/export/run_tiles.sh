#!/usr/bin/env bash
# Wall time of the tile exports (tmaptool convert: Convert File's 256-pixel
# pyramid; tmaptool divide: Divide Image at seven magnifications) on one
# thread and on their default threads (one per processor), beside libvips
# writing the same pixels as a Zoomify pyramid (dzsave --layout zoomify,
# 256-pixel tiles, JPEG quality 80, its default threads).
#
# Both read the same picture: a sample slide (tmaptool make-sample) for our
# exports, and the same pattern as a tiled JPEG TIFF (bench_export_tiff) for
# libvips (made once, not timed). Divide Image divides the middle REGION x
# REGION square; libvips pyramids the same square. Times are the medians of
# RUNS runs of the whole command (wall clock, and CPU as user + system);
# the gain from the threads and the ratio to libvips come from the medians.
#
#   bench/export/run_tiles.sh [WORKDIR]
#       WIDTH=9000 HEIGHT=7000 REGION=5000 RUNS=5 by default; TASKSET=0-7
#       pins every command to those processors.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$(mktemp -d /tmp/lumavo-bench-tiles-XXXXXX)}
runs=${RUNS:-5}
width=${WIDTH:-9000}
height=${HEIGHT:-7000}
region=${REGION:-5000}
mkdir -p "$work"

. "$here/common.sh"
bench_install_vips
build=$root/build
bench_build "$build" "$root" tmaptool bench_export_tiff

if [ ! -f "$work/S.TMAP" ]; then
  "$build/tmaptool" make-sample "$work/S.TMAP" --width "$width" --height "$height" --threads 4 >/dev/null
fi
if [ ! -f "$work/S.tif" ]; then
  "$build/bench_export_tiff" "$work/S.tif" "$width" "$height" 75
fi
left=$(((width - region) / 2))
top=$(((height - region) / 2))

clean() { rm -rf "$work/out" && mkdir -p "$work/out"; }
load_before=$(bench_machine)
c_one=$(bench_run "$runs" clean "$build/tmaptool" convert "$work/S.TMAP" "$work/out" --threads 1)
c_many=$(bench_run "$runs" clean "$build/tmaptool" convert "$work/S.TMAP" "$work/out")
c_vips=$(bench_run "$runs" clean vips dzsave "$work/S.tif" "$work/out/V" --layout zoomify --tile-size 256 --overlap 0 \
  --suffix .jpg[Q=80])
d_one=$(bench_run "$runs" clean "$build/tmaptool" divide "$work/S.TMAP" "$work/out" --rect "$left,$top,$region,$region" \
  --threads 1)
d_many=$(bench_run "$runs" clean "$build/tmaptool" divide "$work/S.TMAP" "$work/out" --rect "$left,$top,$region,$region")
d_vips=$(bench_run "$runs" clean vips crop "$work/S.tif" \
  "$work/out/V.dz[layout=zoomify,tile-size=256,overlap=0,suffix=.jpg[Q=80],container=fs]" \
  "$left" "$top" "$region" "$region")

printf '\n%-46s %8s %8s\n' "case (median of $runs)" "wall s" "CPU s"
row() { read -r w c <<<"$2"; printf '%-46s %8.2f %8.2f\n' "$1" "$w" "$c"; }
ratio() { read -r a _ <<<"$2"; read -r b _ <<<"$3"; awk -v n="$1" -v a="$a" -v b="$b" 'BEGIN { printf "%-46s %7.2fx\n", n, a / b }'; }
row "convert ${width}x${height}, 1 thread" "$c_one"
row "convert ${width}x${height}, default threads" "$c_many"
row "libvips dzsave zoomify ${width}x${height}" "$c_vips"
row "divide ${region}^2, 7 scales, 1 thread" "$d_one"
row "divide ${region}^2, 7 scales, default threads" "$d_many"
row "libvips crop to dzsave zoomify ${region}^2" "$d_vips"
echo
ratio "convert: gain from the threads" "$c_one" "$c_many"
ratio "convert: faster than libvips" "$c_vips" "$c_many"
ratio "divide: gain from the threads" "$d_one" "$d_many"
ratio "divide: faster than libvips" "$d_vips" "$d_many"
echo "(libvips $(vips --version | head -n 1), default threads; before: $load_before; after: $(bench_machine); work folder $work)"
