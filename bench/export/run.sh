#!/usr/bin/env bash
# Output megapixels per second of the TMAP builder (tmaptool extract) for a
# 20000 x 20000 region at full and at half magnification, beside libvips
# writing the same region as a tiled pyramidal JPEG TIFF (tiffsave with
# tile, pyramid and JPEG compression at the same quality).
#
# Both read the same picture: a sample slide (tmaptool make-sample) for the
# builder, and the same pattern as a pyramidal tiled JPEG TIFF for libvips
# (made once, not timed). Half magnification reads the source's half-size
# level in both. Times are wall clock of the whole command, best of RUNS.
#
#   bench/export/run.sh [WORKDIR]     (RUNS=3 THREADS=0 SIZE=22000 REGION=20000 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$(mktemp -d /tmp/lumavo-bench-export-XXXXXX)}
runs=${RUNS:-3}
threads=${THREADS:-0}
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

now() { date +%s.%N; }
# best_of CMD...: runs the command RUNS times, prints the fastest wall time.
best_of() {
  local best=""
  for _ in $(seq "$runs"); do
    rm -f "$work"/O.* "$work"/V.tif
    sync
    local t0 t1
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    best=$(awk -v a="$best" -v b="$(awk -v x="$t0" -v y="$t1" 'BEGIN{print y-x}')" 'BEGIN{ if (a=="" || b<a) print b; else print a }')
  done
  echo "$best"
}

half=$((region / 2))
t_full=$(best_of "$build/tmaptool" extract "$work/S.TMAP" "$work/O.TMAP" \
  --rect $top,$((top + region)),$left,$((left + region)) --threads "$threads")
t_one=$(best_of "$build/tmaptool" extract "$work/S.TMAP" "$work/O.TMAP" \
  --rect $top,$((top + region)),$left,$((left + region)) --threads 1)
t_half=$(best_of "$build/tmaptool" extract "$work/S.TMAP" "$work/O.TMAP" \
  --rect $top,$((top + region)),$left,$((left + region)) --magnification 20 --threads "$threads")
v_full=$(best_of vips crop "$work/S.tif" "$work/V.tif[tile,pyramid,compression=jpeg,Q=75]" $left $top $region $region)
v_half=$(best_of vips crop "$work/S.tif[page=1]" "$work/V.tif[tile,pyramid,compression=jpeg,Q=75]" \
  $((left / 2)) $((top / 2)) $half $half)

mp_full=$(awk -v r=$region 'BEGIN{print r*r/1e6}')
mp_half=$(awk -v r=$half 'BEGIN{print r*r/1e6}')
printf '\n%-34s %12s %9s %9s\n' "case" "output Mpx" "seconds" "Mpx/s"
row() { awk -v n="$1" -v m="$2" -v t="$3" 'BEGIN{printf "%-34s %12.0f %9.2f %9.1f\n", n, m, t, m/t}'; }
row "builder, full (40X), ${region}^2" "$mp_full" "$t_full"
row "builder, full, one thread" "$mp_full" "$t_one"
row "libvips, full, ${region}^2" "$mp_full" "$v_full"
row "builder, half (20X), ${half}^2" "$mp_half" "$t_half"
row "libvips, half (page 1), ${half}^2" "$mp_half" "$v_half"
echo "(threads: builder ${threads/#0/all}, libvips default; work folder $work)"
