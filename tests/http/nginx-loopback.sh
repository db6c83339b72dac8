#!/usr/bin/env bash
# A private nginx on a loopback port, serving one generated file.
#   nginx-loopback.sh start DIR MEGABYTES [CONF]
#                                           prints the port; the file is DIR/www/big.bin;
#                                           CONF: a file of more directives for the server block
#   nginx-loopback.sh stop DIR
# It runs as one process (no master), so it reads DIR as whoever starts it.
set -euo pipefail
cmd=$1 dir=$2
case "$cmd" in
start)
  megabytes=$3
  extra=""
  if [ -n "${4:-}" ]; then extra=$(cat "$4"); fi
  mkdir -p "$dir/www" "$dir/tmp"
  head -c "$((megabytes * 1024 * 1024))" /dev/urandom > "$dir/www/big.bin"
  for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    cat > "$dir/nginx.conf" <<CONF
worker_processes 1;
master_process off;
daemon on;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $dir/www;
$extra
  }
}
CONF
    # nginx binds its port before it daemonises: success means it listens.
    if nginx -e "$dir/error.log" -p "$dir" -c "$dir/nginx.conf" 2>>"$dir/start.log"; then
      echo "$port"
      exit 0
    fi
  done
  echo "nginx-loopback.sh: nginx did not start; see $dir/start.log" >&2
  cat "$dir/start.log" >&2
  exit 1
  ;;
stop)
  if [ -f "$dir/nginx.pid" ]; then
    pid=$(cat "$dir/nginx.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  ;;
*)
  echo "usage: $0 start DIR MEGABYTES | stop DIR" >&2
  exit 2
  ;;
esac
