# Shared by the export benchmarks (sourced): libvips and GNU time installed
# when missing, targets built in the build folder, and medians of repeated
# runs.
bench_install_vips() {
  local want=()
  command -v vips >/dev/null || want+=(libvips-tools)
  [ -x /usr/bin/time ] || want+=(time)
  if [ ${#want[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${want[@]}" >/dev/null
  fi
}

# bench_build BUILD_DIR SOURCE_DIR TARGET...
bench_build() {
  local build=$1 root=$2
  shift 2
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j4 --target "$@" >/dev/null
}

# bench_median_of NUMBERS...: the median.
bench_median_of() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_run RUNS CLEAN CMD...: runs CLEAN (a shell function or command that
# removes the last output), then CMD, RUNS times; prints the median wall
# seconds and the median CPU seconds (user + system). With TASKSET set (a
# CPU list such as 0-7), CMD runs on those processors only. A run that
# fails stops the benchmark.
bench_run() {
  local runs=$1 clean=$2
  shift 2
  local walls=() cpus=() timing
  timing=$(mktemp)
  local pin=()
  [ -n "${TASKSET:-}" ] && pin=(taskset -c "$TASKSET")
  for _ in $(seq "$runs"); do
    $clean
    sync
    if ! /usr/bin/time -o "$timing" -f "%e %U %S" "${pin[@]}" "$@" >/dev/null 2>"$timing.err"; then
      echo "benchmark command failed: $*" >&2
      cat "$timing.err" >&2
      rm -f "$timing" "$timing.err"
      exit 1
    fi
    local wall user sys
    read -r wall user sys <"$timing"
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
  done
  rm -f "$timing" "$timing.err"
  echo "$(bench_median_of "${walls[@]}") $(bench_median_of "${cpus[@]}")"
}

# bench_machine: processors and load, for the foot of a table.
bench_machine() {
  echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)${TASKSET:+, pinned to CPUs $TASKSET}"
}
