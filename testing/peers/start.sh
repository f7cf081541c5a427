#!/usr/bin/env bash
# Starts the loopback test peers for one CTest run and writes their addresses
# into DIR/peers.env (KEY=VALUE lines), which the tests read.
#   nginx       : static files from DIR/www, Range logged in DIR/access.log;
#                 a second server as a CDN: DIR/cdn, logged in DIR/cdn-access.log
#   fault peer  : testing/peers/fault_peer.py (behaviour chosen per request)
#   unreachable : a listener with a full backlog (connects time out) and a closed port
#   mirrors     : three more nginx ports over the same root, "$server_port $request
#                 $status $http_range" logged in DIR/mirror-access.log
#   ftp peer    : testing/peers/ftp_peer.py (pyftpdlib) on the same root, a normal
#                 and a throttled port, REST/RETR logged in DIR/ftp.log
#   fake ftp    : testing/peers/fake_ftp.py (scripted replies)
#   patch server: testing/peers/patch_server.py (the launcher's patch servers; a
#                 test posts a table on its control port and gets a fresh port)
#   small volume: a 1 MiB tmpfs at DIR/small-volume for full-disk tests (only
#                 where mounting is allowed; SMALL_VOLUME is absent otherwise)
set -euo pipefail
dir="$1"
here="$(cd "$(dirname "$0")" && pwd)"
"$here/stop.sh" "$dir" 2>/dev/null || true
rm -rf "$dir"
mkdir -p "$dir/www" "$dir/cdn" "$dir/nginx-tmp"
chmod 755 "$dir" "$dir/www" "$dir/cdn"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

nginx_port=$(free_port)
cdn_port=$(free_port)
mirror_ports=("$(free_port)" "$(free_port)" "$(free_port)")
cat > "$dir/nginx.conf" <<CONF
user root;
worker_processes 2;
daemon off;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  log_format r '\$request \$status \$http_range';
  client_body_temp_path $dir/nginx-tmp/body;
  proxy_temp_path $dir/nginx-tmp/proxy;
  fastcgi_temp_path $dir/nginx-tmp/fastcgi;
  uwsgi_temp_path $dir/nginx-tmp/uwsgi;
  scgi_temp_path $dir/nginx-tmp/scgi;
  sendfile on;
  types { application/octet-stream bin; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nginx_port;
    access_log $dir/access.log r;
    root $dir/www;
    location / { }
  }
  server {
    listen 127.0.0.1:$cdn_port;
    access_log $dir/cdn-access.log r;
    root $dir/cdn;
    location / { }
  }
  log_format m '\$server_port \$request \$status \$http_range';
  server {
    listen 127.0.0.1:${mirror_ports[0]};
    listen 127.0.0.1:${mirror_ports[1]};
    listen 127.0.0.1:${mirror_ports[2]};
    access_log $dir/mirror-access.log m;
    root $dir/www;
    location / { }
  }
}
CONF
nohup nginx -c "$dir/nginx.conf" -p "$dir" >"$dir/nginx.out" 2>&1 &

nohup python3 "$here/fault_peer.py" --port-file "$dir/fault.port" --root "$dir/www" \
  --log-dir "$dir/fault-log" >"$dir/fault.out" 2>&1 &
echo $! > "$dir/fault.pid"

nohup python3 "$here/unreachable.py" --port-file "$dir/unreachable.ports" >"$dir/unreachable.out" 2>&1 &
echo $! > "$dir/unreachable.pid"

# pyftpdlib is Debian's module: run it with Debian's python3.
nohup /usr/bin/python3 "$here/ftp_peer.py" --root "$dir/www" --port-file "$dir/ftp.ports" \
  --log "$dir/ftp.log" >"$dir/ftp.out" 2>&1 &
echo $! > "$dir/ftp.pid"

nohup python3 "$here/fake_ftp.py" --port-file "$dir/fakeftp.port" >"$dir/fakeftp.out" 2>&1 &
echo $! > "$dir/fakeftp.pid"

nohup python3 "$here/patch_server.py" --port-file "$dir/patchserver.port" >"$dir/patchserver.out" 2>&1 &
echo $! > "$dir/patchserver.pid"

small_volume=""
mkdir -p "$dir/small-volume"
if mount -t tmpfs -o size=1m,mode=755 tarvek-small-volume "$dir/small-volume" 2>/dev/null; then
  small_volume="$dir/small-volume"
fi

wait_file() { for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.05; done; echo "peer did not start: $1" >&2; exit 1; }
wait_port() { for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.05; done; echo "port $1 not answering" >&2; exit 1; }
wait_file "$dir/nginx.pid"; wait_port "$nginx_port"; wait_port "$cdn_port"
wait_file "$dir/fault.port"
wait_file "$dir/unreachable.ports"
wait_file "$dir/ftp.ports"
wait_file "$dir/fakeftp.port"
wait_file "$dir/patchserver.port"
for p in "${mirror_ports[@]}"; do wait_port "$p"; done

{
  echo "NGINX_PORT=$nginx_port"
  echo "NGINX_ROOT=$dir/www"
  echo "NGINX_LOG=$dir/access.log"
  echo "CDN_PORT=$cdn_port"
  echo "CDN_ROOT=$dir/cdn"
  echo "CDN_LOG=$dir/cdn-access.log"
  echo "FAULT_PORT=$(cat "$dir/fault.port")"
  echo "FAULT_LOG_DIR=$dir/fault-log"
  cat "$dir/unreachable.ports"
  echo "MIRROR_PORT_1=${mirror_ports[0]}"
  echo "MIRROR_PORT_2=${mirror_ports[1]}"
  echo "MIRROR_PORT_3=${mirror_ports[2]}"
  echo "MIRROR_LOG=$dir/mirror-access.log"
  cat "$dir/ftp.ports"
  echo "FTP_LOG=$dir/ftp.log"
  echo "FTP_USER=tuser"
  echo "FTP_PASSWORD=tpass"
  echo "FAKE_FTP_PORT=$(cat "$dir/fakeftp.port")"
  echo "PATCH_SERVER_CONTROL_PORT=$(cat "$dir/patchserver.port")"
  if [ -n "$small_volume" ]; then echo "SMALL_VOLUME=$small_volume"; fi
} > "$dir/peers.env"
echo "peers up: $(tr '\n' ' ' < "$dir/peers.env")"
