#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the engine libraries and their tests with AddressSanitizer and
#      UndefinedBehaviorSanitizer (clang), and the fuzz targets for a
#      bounded time;
#   2. the tests labelled "threads" with ThreadSanitizer;
#   3. the whole program and every test in the normal build.
# First of all the program's sources are checked against .clang-format.
# ./test.sh --quick runs the check and step 3 only.
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup.sh
jobs=$(nproc)
quick=0
[ "${1:-}" = "--quick" ] && quick=1
fuzz_seconds=${LUMAVO_FUZZ_SECONDS:-20}

echo "== formatting"
./tools/check-format.sh

if [ $quick -eq 0 ]; then
  echo "== sanitizer build (address, undefined) and fuzzing"
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLUMAVO_GUI=OFF -DLUMAVO_BENCH=OFF -DLUMAVO_FUZZ=ON -DLUMAVO_SANITIZE=address,undefined >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L 'platform|slide|net|export|zoomlib|marks|view|app' --output-on-failure -j "$jobs"
  # The fuzz targets run side by side, one processor each, for the same
  # time each; their last lines are shown in order and any failure fails
  # the step.
  shopt -s nullglob
  fuzz_dir=$(mktemp -d)
  pids=()
  names=()
  for f in build-asan/fuzz_*; do
    name=$(basename "$f")
    corpus=$fuzz_dir/$name.corpus
    mkdir -p "$corpus"
    seeds=tests/fuzz/corpus/${name#fuzz_}
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    # tests/fuzz/<name>.options may add libFuzzer flags (a tighter -timeout).
    options=()
    [ -f "tests/fuzz/$name.options" ] && read -r -a options < "tests/fuzz/$name.options"
    # One input of a few kilobytes takes milliseconds; one that takes
    # seconds is a finding (a reader that waits or loops), not a pause.
    "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=3 "${options[@]}" -print_final_stats=0 \
        -artifact_prefix="$fuzz_dir/$name-" "$corpus" >"$fuzz_dir/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  fuzz_failed=0
  for i in "${!pids[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    echo "== ${names[$i]} for ${fuzz_seconds}s"
    if [ $status -ne 0 ]; then
      fuzz_failed=1
      tail -n 40 "$fuzz_dir/${names[$i]}.log"
      for a in "$fuzz_dir/${names[$i]}"-*; do
        mkdir -p build-asan/fuzz-findings && cp "$a" build-asan/fuzz-findings/ && echo "finding kept: build-asan/fuzz-findings/$(basename "$a")"
      done
    else
      tail -n 3 "$fuzz_dir/${names[$i]}.log"
    fi
  done
  rm -rf "$fuzz_dir"
  shopt -u nullglob
  [ $fuzz_failed -eq 0 ] || { echo "fuzzing found a fault" >&2; exit 1; }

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
