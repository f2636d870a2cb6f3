#!/usr/bin/env bash
# Wall time of the tile exports (tmaptool convert: Convert File's 256-pixel
# pyramid; tmaptool divide: Divide Image at seven magnifications) beside
# libvips writing the same pixels as a Zoomify pyramid (dzsave --layout
# zoomify, 256-pixel tiles, JPEG quality 80), default threads on both, and
# our exports on one thread for the gain from the cores.
#
# Both read the same picture: a sample slide (tmaptool make-sample) for our
# exports, and the same pattern as a tiled JPEG TIFF (bench_export_tiff) for
# libvips (made once, not timed). Divide Image divides the middle REGION x
# REGION square; libvips pyramids the same square. Times are wall clock of
# the whole command, best of RUNS; the CPU seconds (user + system) of that
# run are shown beside.
#
#   bench/export/run_tiles.sh [WORKDIR]   (WIDTH=9000 HEIGHT=7000 REGION=5000 RUNS=3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$(mktemp -d /tmp/lumavo-bench-tiles-XXXXXX)}
runs=${RUNS:-3}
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

# best_of CMD...: runs the command RUNS times in a fresh output folder;
# prints the fastest wall time and the CPU time of that run.
best_of() {
  local best="" cpu=""
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    sync
    /usr/bin/time -o "$work/time.txt" -f "%e %U %S" "$@" >/dev/null 2>&1 || true
    read -r wall user sys <"$work/time.txt"
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN{exit !(a<b)}'; then
      best=$wall
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN{print u+s}')
    fi
  done
  echo "$best $cpu"
}

printf '\n%-44s %9s %9s\n' "case" "wall s" "CPU s"
row() { read -r w c <<<"$2"; printf '%-44s %9.2f %9.2f\n' "$1" "$w" "$c"; }
row "convert ${width}x${height}, all threads" "$(best_of "$build/tmaptool" convert "$work/S.TMAP" "$work/out")"
row "convert ${width}x${height}, one thread" \
  "$(best_of "$build/tmaptool" convert "$work/S.TMAP" "$work/out" --threads 1)"
row "vips dzsave zoomify ${width}x${height}" \
  "$(best_of vips dzsave "$work/S.tif" "$work/out/V" --layout zoomify --tile-size 256 --overlap 0 --suffix .jpg[Q=80])"
row "divide ${region}^2, 7 scales, all threads" \
  "$(best_of "$build/tmaptool" divide "$work/S.TMAP" "$work/out" --rect "$left,$top,$region,$region")"
row "divide ${region}^2, 7 scales, one thread" \
  "$(best_of "$build/tmaptool" divide "$work/S.TMAP" "$work/out" --rect "$left,$top,$region,$region" --threads 1)"
row "vips crop to dzsave zoomify ${region}^2" \
  "$(best_of vips crop "$work/S.tif" "$work/out/V.dz[layout=zoomify,tile-size=256,overlap=0,suffix=.jpg[Q=80],container=fs]" \
     "$left" "$top" "$region" "$region")"
echo "(libvips $(vips --version | head -n 1); $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); work folder $work)"
