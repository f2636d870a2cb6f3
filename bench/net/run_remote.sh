#!/usr/bin/env bash
# Remote open -> sharp view: the time from opening a 24,000 x 18,000 sample
# slide until every block of its first view is cached, for a 1920 x 1080 view
# at level 0 and for the whole slide fitted; opened from local files, from
# nginx on 127.0.0.1 directly, and through bench/net/latency_relay.py with a
# round trip of RTT ms (default 50). Each run starts with a fresh per-user
# cache folder (the index is fetched again) and closes the slide as soon as
# the view is sharp; requests and connections come from nginx's access log
# (the requests of one run; connections that carried at least one request).
# Prints medians of RUNS runs (default 10).
#   bench/net/run_remote.sh [BUILD_DIR]     RTT=50 RUNS=10
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build}
rtt=${RTT:-50}
runs=${RUNS:-10}
py=/usr/bin/python3

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DLUMAVO_BENCH=ON >/dev/null
fi
cmake --build "$build" --target bench_remote_view -j4 >/dev/null
harness=$build/bench_remote_view

. "$repo/bench/net/nginx.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/lumavo-bench-remote.XXXXXX")
relay_pid=""
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  bench_nginx_stop "$tmp"
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/www/slides"
"$harness" make "$tmp/www/slides/B.TMAP"
bench_nginx_start "$tmp" "log_format runs '\$connection \$status \"\$request_uri\" \"\$http_range\"'; access_log $tmp/access.log runs;"
port=$bench_nginx_port

half=$(awk -v r="$rtt" 'BEGIN {print r / 2}')
"$py" "$repo/bench/net/latency_relay.py" --target "127.0.0.1:$port" --delay-ms "$half" \
    --port-file "$tmp/relay.port" &
relay_pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/relay.port" ] && break; sleep 0.05; done
relay_port=$(cat "$tmp/relay.port")
# Warm the page cache for every run alike.
cat "$tmp"/www/slides/* > /dev/null

touch "$tmp/access.log"
median() { sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# run WHERE VIEW: one line "sharp_ms requests connections" per run in $tmp/rows
run() {
  local where=$1 view=$2 target
  case $where in
    local) target=$tmp/www/slides/B.TMAP ;;
    direct) target=http://127.0.0.1:$port/slides/B.TMAP ;;
    relay) target=http://127.0.0.1:$relay_port/slides/B.TMAP ;;
  esac
  : > "$tmp/rows"
  for _ in $(seq 1 "$runs"); do
    local before after out
    before=$(wc -l < "$tmp/access.log")
    out=$("$harness" run "$target" "$view")
    sleep 0.3  # nginx logs a request when it ends
    after=$(wc -l < "$tmp/access.log")
    local requests connections
    requests=$((after - before))
    connections=$(tail -n +"$((before + 1))" "$tmp/access.log" | awk '{print $1}' | sort -u | wc -l)
    echo "$(echo "$out" | awk '{print $2}') $requests $connections" >> "$tmp/rows"
  done
  local ms req con
  ms=$(awk '{print $1}' "$tmp/rows" | median)
  req=$(awk '{print $2}' "$tmp/rows" | median)
  con=$(awk '{print $3}' "$tmp/rows" | median)
  echo "$ms $req $con"
}

printf "Open -> every visible block cached, 24000 x 18000 sample slide, medians of %d runs\n" "$runs"
printf "%-10s %-26s %10s %12s %9s %12s\n" "view" "opened from" "ms" "round trips" "requests" "connections"
for view in level0 fitted; do
  read -r lms _ _ <<<"$(run local "$view")"
  read -r dms dreq dcon <<<"$(run direct "$view")"
  read -r rms rreq rcon <<<"$(run relay "$view")"
  printf "%-10s %-26s %10.1f %12s %9s %12s\n" "$view" "local files" "$lms" "-" "-" "-"
  printf "%-10s %-26s %10.1f %12s %9s %12s\n" "$view" "nginx, no added delay" "$dms" \
      "$(awk -v a="$dms" -v b="$lms" 'BEGIN {printf "%.2fx local", a / b}')" "$dreq" "$dcon"
  printf "%-10s %-26s %10.1f %12.1f %9s %12s\n" "$view" "relay, ${rtt} ms round trip" "$rms" \
      "$(awk -v a="$rms" -v r="$rtt" 'BEGIN {print a / r}')" "$rreq" "$rcon"
done
