#!/usr/bin/env bash
# A local HTTPS release host: nginx serving a folder laid out like the production host
# (releases/manifests/*.json and the artifacts they name) on 127.0.0.1.
#
#   scripts/release-host.sh ca     [--ca-dir DIR]                  make the local authority (once), print ca.crt
#   scripts/release-host.sh key    [--key-dir DIR]                 make the signing key pair (once), print its .pub
#   scripts/release-host.sh start  [--root DIR] [--port N] [--ca-dir DIR] [--limit-rate R] [--http-port N]
#   scripts/release-host.sh stop   [--port N]
#   scripts/release-host.sh status [--port N]
#
# Defaults: root .local/release-host/www, port 8443, authority .local/release-host/ca, signing key
# pair .local/release-host/signing/minisign.{pub,key} (unencrypted: for this local host only).
# The server certificate (localhost, 127.0.0.1) is signed by the authority in --ca-dir, so a
# host signed by another authority is one --ca-dir away. nginx runs as a plain process with
# its pid, logs and temp files under .local/release-host/run-<port>; it is never a service.
# --limit-rate caps each answer's speed (nginx's limit_rate: 12m is 12 MB/s); --http-port also
# serves the folder over plain HTTP, for clients without TLS. requests.log beside access.log
# records each request's end time, duration, Range header and bytes sent.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
state_dir=$repo/.local/release-host

command=${1:-}
[[ $# -gt 0 ]] && shift
root=$state_dir/www
port=8443
ca_dir=$state_dir/ca
key_dir=$state_dir/signing
limit_rate=0
http_port=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --root) root=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --ca-dir) ca_dir=$2; shift 2 ;;
    --key-dir) key_dir=$2; shift 2 ;;
    --limit-rate) limit_rate=$2; shift 2 ;;
    --http-port) http_port=$2; shift 2 ;;
    -h|--help) sed -n '2,18p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "release-host: unknown argument: $1" >&2; exit 2 ;;
  esac
done
[[ $port =~ ^[0-9]+$ ]] || { echo "release-host: --port needs a number, got '$port'" >&2; exit 2; }
[[ $limit_rate =~ ^[0-9]+[kKmMgG]?$ ]] || { echo "release-host: --limit-rate needs a rate like 12m, got '$limit_rate'" >&2; exit 2; }
[[ -z $http_port || $http_port =~ ^[0-9]+$ ]] || { echo "release-host: --http-port needs a number, got '$http_port'" >&2; exit 2; }
run_dir=$state_dir/run-$port
pid_file=$run_dir/nginx.pid

die() { echo "release-host: $*" >&2; exit 1; }

need_openssl() {
  command -v openssl >/dev/null 2>&1 || die "the openssl command is missing (bash scripts/setup.sh installs it)"
}

ensure_ca() {
  need_openssl
  mkdir -p "$ca_dir"
  # Regenerated only when missing or about to expire; builds compile ca.crt in, so it must stay stable.
  if [[ -s $ca_dir/ca.crt && -s $ca_dir/ca.key ]] &&
     openssl x509 -in "$ca_dir/ca.crt" -noout -checkend 604800 >/dev/null 2>&1; then
    return
  fi
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca_dir/ca.key.new" -out "$ca_dir/ca.crt.new" \
    -days 825 -subj "/CN=KOVA Local Release CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    >/dev/null 2>&1 || die "cannot create the local certificate authority in $ca_dir"
  chmod 600 "$ca_dir/ca.key.new"
  mv "$ca_dir/ca.key.new" "$ca_dir/ca.key"
  mv "$ca_dir/ca.crt.new" "$ca_dir/ca.crt"
  rm -f "$ca_dir/server.crt" "$ca_dir/server.key"
  echo "release-host: created the local certificate authority $ca_dir/ca.crt" >&2
}

# Made once and then kept: builds compile minisign.pub's key in, and signatures must match it.
ensure_signing_key() {
  command -v minisign >/dev/null 2>&1 || die "minisign is missing (bash scripts/setup.sh installs it)"
  mkdir -p "$key_dir"
  [[ -s $key_dir/minisign.pub && -s $key_dir/minisign.key ]] && return
  rm -f "$key_dir/minisign.pub.new" "$key_dir/minisign.key.new"
  minisign -G -W -f -p "$key_dir/minisign.pub.new" -s "$key_dir/minisign.key.new" >/dev/null 2>&1 </dev/null ||
    die "cannot create the signing key pair in $key_dir"
  chmod 600 "$key_dir/minisign.key.new"
  mv "$key_dir/minisign.key.new" "$key_dir/minisign.key"
  mv "$key_dir/minisign.pub.new" "$key_dir/minisign.pub"
  echo "release-host: created the development signing key pair $key_dir/minisign.pub" >&2
}

ensure_server_certificate() {
  ensure_ca
  if [[ -s $ca_dir/server.crt && -s $ca_dir/server.key ]] &&
     openssl verify -CAfile "$ca_dir/ca.crt" "$ca_dir/server.crt" >/dev/null 2>&1 &&
     openssl x509 -in "$ca_dir/server.crt" -noout -checkend 86400 >/dev/null 2>&1; then
    return
  fi
  local work
  work=$(mktemp -d)
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
  openssl req -newkey rsa:2048 -nodes -keyout "$work/server.key" -out "$work/server.csr" \
    -subj "/CN=localhost" >/dev/null 2>&1 &&
  openssl x509 -req -in "$work/server.csr" -CA "$ca_dir/ca.crt" -CAkey "$ca_dir/ca.key" \
    -CAcreateserial -CAserial "$work/ca.srl" -out "$work/server.crt" -days 397 \
    -extfile "$work/server.ext" >/dev/null 2>&1 || { rm -rf "$work"; die "cannot sign the server certificate"; }
  chmod 600 "$work/server.key"
  mv "$work/server.key" "$ca_dir/server.key"
  mv "$work/server.crt" "$ca_dir/server.crt"
  rm -rf "$work"
}

running_pid() {
  [[ -s $pid_file ]] || return 1
  local pid
  pid=$(<"$pid_file")
  [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

write_config() {
  local user_line=""
  # Root's workers would otherwise drop to nobody and could not read a private root folder.
  [[ $(id -u) -eq 0 ]] && user_line="user root root;"
  mkdir -p "$run_dir/temp"
  local plain_listen=""
  [[ -n $http_port ]] && plain_listen="    listen 127.0.0.1:$http_port;"
  cat >"$run_dir/nginx.conf" <<EOF
$user_line
daemon on;
worker_processes 1;
pid $pid_file;
error_log $run_dir/error.log warn;
events { worker_connections 64; }
http {
  types {
    application/json json;
    application/zip zip;
  }
  default_type application/octet-stream;
  access_log $run_dir/access.log;
  log_format timed '\$msec \$request_time \$status \$body_bytes_sent "\$request" "\$http_range"';
  access_log $run_dir/requests.log timed;
  limit_rate $limit_rate;
  client_body_temp_path $run_dir/temp/client_body;
  proxy_temp_path $run_dir/temp/proxy;
  fastcgi_temp_path $run_dir/temp/fastcgi;
  uwsgi_temp_path $run_dir/temp/uwsgi;
  scgi_temp_path $run_dir/temp/scgi;
  sendfile on;
  server_tokens off;
  server {
    listen 127.0.0.1:$port ssl;
$plain_listen
    server_name localhost 127.0.0.1;
    ssl_certificate $ca_dir/server.crt;
    ssl_certificate_key $ca_dir/server.key;
    root $root;
    # Manifests and their signatures change with every release; never let anything cache them.
    location /releases/manifests/ { add_header Cache-Control "no-store"; }
    # An artifact's address names its version, so its bytes never change. nginx answers Range
    # requests for static files by itself.
    location /releases/clients/ { add_header Cache-Control "public, max-age=31536000, immutable"; }
    location /releases/gateway/ { add_header Cache-Control "public, max-age=31536000, immutable"; }
  }
}
EOF
}

start() {
  command -v nginx >/dev/null 2>&1 || PATH=$PATH:/usr/sbin
  command -v nginx >/dev/null 2>&1 || die "nginx is missing (bash scripts/setup.sh installs it)"
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
  ca_dir=$(mkdir -p "$ca_dir" && cd "$ca_dir" && pwd)
  local pid
  if pid=$(running_pid); then
    if [[ $(cat "$run_dir/serving" 2>/dev/null) == "$root $ca_dir $limit_rate $http_port" ]]; then
      echo "release-host: already running on https://localhost:$port/ (pid $pid), serving $root"
      return
    fi
    echo "release-host: restarting: the running host serves another folder, certificate or rate"
    stop
  fi
  if port_open; then
    die "port $port on 127.0.0.1 is taken by another program"
  fi
  ensure_server_certificate
  write_config
  rm -f "$pid_file"
  : >"$run_dir/error.log"
  if ! nginx -q -c "$run_dir/nginx.conf" -p "$run_dir" -e "$run_dir/error.log"; then
    cat "$run_dir/error.log" >&2
    die "nginx did not start"
  fi
  for _ in $(seq 100); do
    pid=$(running_pid) && port_open && break
    sleep 0.05
  done
  pid=$(running_pid) && port_open || { cat "$run_dir/error.log" >&2; die "nginx did not come up on port $port"; }
  echo "$root $ca_dir $limit_rate $http_port" >"$run_dir/serving"
  echo "release-host: running on https://localhost:$port/ (pid $pid), serving $root"
}

stop() {
  local pid
  if ! pid=$(running_pid); then
    rm -f "$pid_file"
    echo "release-host: not running on port $port"
    return
  fi
  local workers
  workers=$(pgrep -P "$pid" 2>/dev/null || true)
  kill -QUIT "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  # Workers leave with their master; a killed master can leave them behind.
  local worker
  for worker in $workers; do
    kill -0 "$worker" 2>/dev/null && kill -KILL "$worker" 2>/dev/null || true
  done
  rm -f "$pid_file" "$run_dir/serving"
  echo "release-host: stopped (pid $pid)"
}

status() {
  local pid
  if pid=$(running_pid); then
    echo "release-host: running on https://localhost:$port/ (pid $pid), serving $(cut -d' ' -f1 "$run_dir/serving" 2>/dev/null)"
  else
    echo "release-host: not running on port $port"
    return 3
  fi
}

case $command in
  ca) ensure_ca; echo "$(cd "$ca_dir" && pwd)/ca.crt" ;;
  key) ensure_signing_key; echo "$(cd "$key_dir" && pwd)/minisign.pub" ;;
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) echo "usage: $0 ca|key|start|stop|status [--root DIR] [--port N] [--ca-dir DIR] [--key-dir DIR]" >&2; exit 2 ;;
esac
