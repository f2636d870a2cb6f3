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

tmp=$(mktemp -d "${TMPDIR:-/tmp}/lumavo-bench-net.XXXXXX")
cleanup() {
  if [ -f "$tmp/nginx.pid" ]; then
    pid=$(cat "$tmp/nginx.pid")
    kill -QUIT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/www"
"$harness" make-file "$tmp/www/big.bin" "$size"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
cat > "$tmp/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $tmp/nginx.pid;
error_log $tmp/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $tmp/body;
  proxy_temp_path $tmp/proxy;
  fastcgi_temp_path $tmp/fastcgi;
  uwsgi_temp_path $tmp/uwsgi;
  scgi_temp_path $tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 1000000;
  keepalive_timeout 300s;
  server { listen 127.0.0.1:$port; root $tmp/www; }
}
CONF
nginx -p "$tmp" -c "$tmp/nginx.conf" -e "$tmp/error.log"
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done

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
