#!/usr/bin/env bash
# The TMAP builder (tmaptool extract) on one thread and on THREADS threads,
# beside libvips writing the same region as a tiled pyramidal JPEG TIFF
# (tiffsave with tile, pyramid and JPEG compression at the same quality,
# its default threads), for a REGION x REGION region at full and at half
# magnification.
#
# Both read the same picture: a sample slide (tmaptool make-sample) for the
# builder, and the same pattern as a pyramidal tiled JPEG TIFF for libvips
# (made once, not timed). Half magnification reads the source's half-size
# level in both. Times are the medians of RUNS runs of the whole command
# (wall clock, and CPU as user + system); the gain from the threads and
# the ratio to libvips are taken from the medians.
#
#   bench/export/run.sh [WORKDIR]
#       RUNS=5 THREADS=8 SIZE=22000 REGION=20000 by default; TASKSET=0-7
#       pins every command to those processors.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$(mktemp -d /tmp/lumavo-bench-export-XXXXXX)}
runs=${RUNS:-5}
threads=${THREADS:-8}
mkdir -p "$work"

. "$here/common.sh"
bench_install_vips
build=$root/build
bench_build "$build" "$root" tmaptool bench_export_tiff

size=${SIZE:-22000} left=1000 top=1000 region=${REGION:-20000}
if [ ! -f "$work/S.TMAP" ]; then
  "$build/tmaptool" make-sample "$work/S.TMAP" --width $size --height $size --threads 8 >/dev/null
fi
if [ ! -f "$work/S.tif" ]; then
  "$build/bench_export_tiff" "$work/base.tif" $size $size 75
  vips tiffsave "$work/base.tif" "$work/S.tif" --tile --pyramid --compression jpeg --Q 75
  rm -f "$work/base.tif"
fi

clean() { rm -f "$work"/O.* "$work"/V.tif; }
half=$((region / 2))
rect=$top,$((top + region)),$left,$((left + region))
load_before=$(bench_machine)
b_one=$(bench_run "$runs" clean "$build/tmaptool" extract "$work/S.TMAP" "$work/O.TMAP" --rect "$rect" --threads 1)
b_many=$(bench_run "$runs" clean "$build/tmaptool" extract "$work/S.TMAP" "$work/O.TMAP" --rect "$rect" --threads "$threads")
v_full=$(bench_run "$runs" clean vips crop "$work/S.tif" "$work/V.tif[tile,pyramid,compression=jpeg,Q=75]" \
  $left $top $region $region)
h_one=$(bench_run "$runs" clean "$build/tmaptool" extract "$work/S.TMAP" "$work/O.TMAP" --rect "$rect" \
  --magnification 20 --threads 1)
h_many=$(bench_run "$runs" clean "$build/tmaptool" extract "$work/S.TMAP" "$work/O.TMAP" --rect "$rect" \
  --magnification 20 --threads "$threads")
v_half=$(bench_run "$runs" clean vips crop "$work/S.tif[page=1]" "$work/V.tif[tile,pyramid,compression=jpeg,Q=75]" \
  $((left / 2)) $((top / 2)) $half $half)

mp_full=$(awk -v r=$region 'BEGIN { print r * r / 1e6 }')
mp_half=$(awk -v r=$half 'BEGIN { print r * r / 1e6 }')
printf '\n%-40s %10s %8s %8s %8s\n' "case (median of $runs)" "output Mpx" "wall s" "CPU s" "Mpx/s"
row() {
  read -r w c <<<"$3"
  awk -v n="$1" -v m="$2" -v w="$w" -v c="$c" 'BEGIN { printf "%-40s %10.0f %8.2f %8.2f %8.1f\n", n, m, w, c, m / w }'
}
ratio() { read -r a _ <<<"$2"; read -r b _ <<<"$3"; awk -v n="$1" -v a="$a" -v b="$b" 'BEGIN { printf "%-40s %9.2fx\n", n, a / b }'; }
row "builder 40X ${region}^2, 1 thread" "$mp_full" "$b_one"
row "builder 40X ${region}^2, $threads threads" "$mp_full" "$b_many"
row "libvips tiffsave ${region}^2" "$mp_full" "$v_full"
row "builder 20X ${half}^2, 1 thread" "$mp_half" "$h_one"
row "builder 20X ${half}^2, $threads threads" "$mp_half" "$h_many"
row "libvips tiffsave ${half}^2 (page 1)" "$mp_half" "$v_half"
echo
ratio "40X: gain from $threads threads" "$b_one" "$b_many"
ratio "40X: builder faster than libvips" "$v_full" "$b_many"
ratio "20X: gain from $threads threads" "$h_one" "$h_many"
ratio "20X: builder faster than libvips" "$v_half" "$h_many"
echo "(libvips $(vips --version | head -n 1), default threads; before: $load_before; after: $(bench_machine); work folder $work)"
