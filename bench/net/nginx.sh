# Shared by the network benchmarks (sourced): nginx serving a folder's www/
# on a free port of 127.0.0.1.

# bench_nginx_start DIR ACCESS_LOG_LINE: writes DIR/nginx.conf, starts nginx
# over DIR/www and sets bench_nginx_port. ACCESS_LOG_LINE is the conf's
# access log directives ("access_log off;" for none).
bench_nginx_start() {
  local dir=$1 access=$2 user_line=""
  bench_nginx_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  [ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
  cat > "$dir/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 256; }
http {
  $access
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 1000000;
  keepalive_timeout 300s;
  server { listen 127.0.0.1:$bench_nginx_port; root $dir/www; }
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log"
  for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$bench_nginx_port/" && break; sleep 0.05; done
}

# bench_nginx_stop DIR
bench_nginx_stop() {
  local dir=$1 pid
  [ -f "$dir/nginx.pid" ] || return 0
  pid=$(cat "$dir/nginx.pid")
  kill -QUIT "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
}
