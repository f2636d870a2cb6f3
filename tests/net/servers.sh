#!/usr/bin/env bash
# Starts and stops the real servers of the network tests, all on 127.0.0.1
# on ports the system hands out, in a temporary folder of their own:
#   nginx  - byte ranges, redirects, a redirect loop, 404 (also on the IPv6
#            loopback [::1], where the machine has one); a second server
#            that ignores ranges (max_ranges 0); a third that serves one
#            request at a time (503 to any other) and slowly; a fourth that
#            compresses (gzip) what it serves unless the request asks for
#            identity, and under /always/ sends the gzip copy of a file
#            whatever the request asks (files/small.bin has one). Every
#            request is also logged with its connection and Range header in
#            nginx-ranges.log.
#   pyftpdlib - one user with a password, active and passive mode; a second
#            instance that drops idle sessions after one second
# Usage: servers.sh start STATE LOGDIR | servers.sh stop STATE LOGDIR
# STATE receives KEY=VALUE lines the tests read; LOGDIR keeps the servers'
# logs after they stop.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=${1:?start or stop}
state=${2:?state file}
logdir=${3:?log folder}
py=/usr/bin/python3

free_port() {
  "$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# A free port on the IPv6 loopback, or 0 when the machine has none.
free_port6() {
  "$py" -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::1",0)); print(s.getsockname()[1]); s.close()' \
    2>/dev/null || echo 0
}

wait_for_file() {
  for _ in $(seq 1 600); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

wait_for_http() {
  for _ in $(seq 1 600); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.05
  done
  return 1
}

stop() {
  [ -f "$state" ] || return 0
  root=$(sed -n 's/^ROOT=//p' "$state")
  for key in FTP_PID FTP_IDLE_PID; do
    pid=$(sed -n "s/^$key=//p" "$state")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  if [ -n "$root" ] && [ -f "$root/nginx/nginx.pid" ]; then
    pid=$(cat "$root/nginx/nginx.pid")
    kill -QUIT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
  if [ -n "$root" ] && [ -d "$root/logs" ]; then
    mkdir -p "$logdir"
    cp -f "$root"/logs/* "$logdir"/ 2>/dev/null || true
  fi
  [ -n "$root" ] && [ -d "$root" ] && rm -rf "$root"
  rm -f "$state"
}

start() {
  stop
  root=$(mktemp -d "${TMPDIR:-/tmp}/lumavo-net.XXXXXX")
  mkdir -p "$root"/{www/files,www/deep/files,www/deep/x/y,ftp/files,ftp/up,nginx,logs}
  # Test files: fixed pseudo-random bytes, and a file full of line feeds
  # (changed by any ASCII-mode transfer).
  "$py" - "$root" <<'PY'
import gzip, os, random, sys
root = sys.argv[1]
rnd = random.Random(20240607)
data = bytes(rnd.getrandbits(8) for _ in range(300000))
small = bytes((i * 7 + 13) % 251 for i in range(100000))
lines = b"".join(b"line %05d\n" % i for i in range(20000))
for rel, content in [("www/files/data.bin", data), ("www/files/small.bin", small),
                     ("www/deep/files/data.bin", data), ("www/files/one.bin", b"Z"),
                     ("ftp/files/data.bin", data), ("ftp/files/lines.bin", lines),
                     ("ftp/files/small.bin", small)]:
    with open(os.path.join(root, rel), "wb") as f:
        f.write(content)
with open(os.path.join(root, "www/files/small.bin.gz"), "wb") as f:
    f.write(gzip.compress(small))
PY
  http_port=$(free_port)
  norange_port=$(free_port)
  single_port=$(free_port)
  gzip_port=$(free_port)
  gzip_back_port=$(free_port)
  http6_port=$(free_port6)
  http6_line=""
  [ "$http6_port" != 0 ] && http6_line="listen [::1]:$http6_port;"
  user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
  cat > "$root/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $root/nginx/nginx.pid;
error_log $root/logs/nginx-error.log info;
events { worker_connections 256; }
http {
  access_log $root/logs/nginx-access.log;
  log_format ranges '\$server_port \$connection \$status "\$request_uri" "\$http_range" \$body_bytes_sent';
  access_log $root/logs/nginx-ranges.log ranges;
  limit_conn_zone \$server_port zone=single:1m;
  map \$http_accept_encoding \$coding_asked { "~*identity" "identity"; default "gzip"; }
  client_body_temp_path $root/nginx/body;
  proxy_temp_path $root/nginx/proxy;
  fastcgi_temp_path $root/nginx/fastcgi;
  uwsgi_temp_path $root/nginx/uwsgi;
  scgi_temp_path $root/nginx/scgi;
  default_type application/octet-stream;
  absolute_redirect off;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$http_port;
    $http6_line
    root $root/www;
    location = /redirect { return 302 /files/data.bin; }
    location = /absolute { return 301 http://127.0.0.1:$http_port/files/small.bin; }
    location = /deep/x/y/go { return 302 ../../files/data.bin; }
    location = /loop/a { return 302 /loop/b; }
    location = /loop/b { return 302 /loop/a; }
  }
  server {
    listen 127.0.0.1:$norange_port;
    root $root/www;
    max_ranges 0;
  }
  server {
    listen 127.0.0.1:$single_port;
    root $root/www;
    limit_conn single 1;
    limit_rate 2k;
  }
  server {
    listen 127.0.0.1:$gzip_port;
    location / {
      proxy_pass http://127.0.0.1:$gzip_back_port;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Accept-Encoding \$coding_asked;
    }
    location /always/ {
      alias $root/www/;
      gzip_static always;
    }
  }
  server {
    listen 127.0.0.1:$gzip_back_port;
    root $root/www;
    gzip on;
    gzip_types *;
    gzip_min_length 1;
  }
}
CONF
  nginx -p "$root/nginx" -c "$root/nginx/nginx.conf" -e "$root/logs/nginx-error.log"
  wait_for_http "$http_port" || { echo "nginx did not start" >&2; cat "$root/logs/nginx-error.log" >&2; exit 1; }

  user=lumavo
  "$py" -c 'import secrets; print(secrets.token_urlsafe(18))' > "$root/ftp-password"
  chmod 600 "$root/ftp-password"
  nohup "$py" "$here/ftp_server.py" --root "$root/ftp" --user "$user" --password-file "$root/ftp-password" \
      --port-file "$root/ftp.port" --log "$root/logs/ftp.log" </dev/null >"$root/logs/ftp.out" 2>&1 &
  ftp_pid=$!
  nohup "$py" "$here/ftp_server.py" --root "$root/ftp" --user "$user" --password-file "$root/ftp-password" \
      --port-file "$root/ftp-idle.port" --idle-timeout 1 --log "$root/logs/ftp-idle.log" \
      </dev/null >"$root/logs/ftp-idle.out" 2>&1 &
  ftp_idle_pid=$!
  wait_for_file "$root/ftp.port" && wait_for_file "$root/ftp-idle.port" || {
    echo "the FTP server did not start" >&2; cat "$root"/logs/ftp*.out >&2; exit 1; }

  cat > "$state" <<STATE
ROOT=$root
HTTP_PORT=$http_port
HTTP_NORANGE_PORT=$norange_port
HTTP_SINGLE_PORT=$single_port
HTTP_GZIP_PORT=$gzip_port
HTTP6_PORT=$http6_port
FTP_PORT=$(cat "$root/ftp.port")
FTP_IDLE_PORT=$(cat "$root/ftp-idle.port")
FTP_USER=$user
FTP_PASSWORD_FILE=$root/ftp-password
FTP_PID=$ftp_pid
FTP_IDLE_PID=$ftp_idle_pid
STATE
  echo "servers up in $root: http $http_port, no-range http $norange_port, ftp $(cat "$root/ftp.port")"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATE LOGDIR" >&2; exit 2 ;;
esac
