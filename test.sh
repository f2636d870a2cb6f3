#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the engine libraries and their tests with AddressSanitizer and
#      UndefinedBehaviorSanitizer (clang), and the fuzz targets for a
#      bounded time;
#   2. the tests labelled "threads" with ThreadSanitizer;
#   3. the whole program and every test in the normal build.
# ./test.sh --quick runs step 3 only.
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup.sh
jobs=$(nproc)
quick=0
[ "${1:-}" = "--quick" ] && quick=1
fuzz_seconds=${LUMAVO_FUZZ_SECONDS:-20}

if [ $quick -eq 0 ]; then
  echo "== sanitizer build (address, undefined) and fuzzing"
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLUMAVO_GUI=OFF -DLUMAVO_BENCH=OFF -DLUMAVO_FUZZ=ON -DLUMAVO_SANITIZE=address,undefined >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L 'platform|slide|net|export|zoomlib|marks|view|app' --output-on-failure -j "$jobs"
  shopt -s nullglob
  for f in build-asan/fuzz_*; do
    name=$(basename "$f")
    corpus=$(mktemp -d)
    seeds=tests/fuzz/corpus/${name#fuzz_}
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    # tests/fuzz/<name>.options may add libFuzzer flags (a tighter -timeout).
    options=()
    [ -f "tests/fuzz/$name.options" ] && read -r -a options < "tests/fuzz/$name.options"
    echo "== $name for ${fuzz_seconds}s"
    # One input of a few kilobytes takes milliseconds; one that takes
    # seconds is a finding (a reader that waits or loops), not a pause.
    "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=3 "${options[@]}" -print_final_stats=0 "$corpus" 2>&1 | tail -n 3
    rm -rf "$corpus"
  done
  shopt -u nullglob

  echo "== thread sanitizer build"
  CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLUMAVO_GUI=OFF -DLUMAVO_BENCH=OFF -DLUMAVO_SANITIZE=thread >/dev/null
  cmake --build build-tsan -j "$jobs"
  # The tests labelled "threads" (known once the programs are built).
  threads_tests=$(ctest --test-dir build-tsan -N -L threads | sed -n 's/^Total Tests: //p')
  if [ "${threads_tests:-0}" -gt 0 ]; then
    echo "== $threads_tests tests labelled threads under ThreadSanitizer"
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs"
  else
    echo "== no tests labelled threads"
  fi
fi

echo "== build and every test"
cmake -S . -B build -G Ninja -DLUMAVO_TESTS=ON -DLUMAVO_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"
