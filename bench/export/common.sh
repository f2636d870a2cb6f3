# Shared by the export benchmarks (sourced): libvips installed when it is
# missing, and targets built in the build folder.
bench_install_vips() {
  if ! command -v vips >/dev/null; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends libvips-tools >/dev/null
  fi
}

# bench_build BUILD_DIR SOURCE_DIR TARGET...
bench_build() {
  local build=$1 root=$2
  shift 2
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j4 --target "$@" >/dev/null
}
