#!/usr/bin/env bash
# Range-read benchmark of the HTTP client against a local nginx, beside curl:
# 10,000 random reads of 20 to 60 KB from a 1 GB file, each client over one
# kept connection. Builds the harness, makes the file in a temporary folder,
# starts nginx on a free port of 127.0.0.1, prints the table, stops nginx
# and deletes the folder.
#   bench/net/run.sh [BUILD_DIR]     (default: build/)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build}
count=${LUMAVO_BENCH_READS:-10000}
size=$((1024 * 1024 * 1024))

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target bench_net_http -j4 >/dev/null
harness=$build/bench_net_http

. "$repo/bench/net/nginx.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/lumavo-bench-net.XXXXXX")
cleanup() {
  bench_nginx_stop "$tmp"
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/www"
"$harness" make-file "$tmp/www/big.bin" "$size"
bench_nginx_start "$tmp" "access_log off;"
port=$bench_nginx_port

url="http://127.0.0.1:$port/big.bin"
"$harness" make-ranges "$count" "$size" 20240607 "$url" "$tmp/ranges.txt" "$tmp/curl.cfg"

# Warm the page cache for both runs alike.
cat "$tmp/www/big.bin" > /dev/null

now() { date +%s.%N; }
t0=$(now)
ours=$("$harness" run "$url" "$tmp/ranges.txt")
t1=$(now)
curl -K "$tmp/curl.cfg" > "$tmp/curl.out"
t2=$(now)

read -r _ reads _ failed _ wrong _ bytes _ inloop _ conns <<<"$ours"
curl_conns=$(awk '{s += $1} END {print s}' "$tmp/curl.out")
curl_reads=$(wc -l < "$tmp/curl.out")
mb=$(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1048576}')
awk -v reads="$reads" -v bytes="$bytes" -v ours="$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')" \
    -v inloop="$inloop" -v curl="$(awk -v a="$t1" -v b="$t2" 'BEGIN{print b-a}')" \
    -v conns="$conns" -v cconns="$curl_conns" -v creads="$curl_reads" -v failed="$failed" -v wrong="$wrong" 'BEGIN {
  mb = bytes / 1048576
  printf "%d range reads of 20-60 KB from a 1 GB file (%.1f MB in all), nginx on 127.0.0.1\n", reads, mb
  printf "%-34s %10s %10s %10s %8s\n", "client", "seconds", "reads/s", "MB/s", "conns"
  printf "%-34s %10.3f %10.0f %10.1f %8d\n", "CHttpDownload::GetRange (process)", ours, reads / ours, mb / ours, conns
  printf "%-34s %10.3f %10.0f %10.1f %8s\n", "CHttpDownload::GetRange (calls)", inloop, reads / inloop, mb / inloop, "-"
  printf "%-34s %10.3f %10.0f %10.1f %8d\n", "curl -K (one process)", curl, creads / curl, mb / curl, cconns
  printf "failed reads: %d, blocks with wrong bytes: %d\n", failed, wrong
}'
