#!/usr/bin/env bash
# A first run with a big client, start to ready, measured from outside the real launcher.
#
#   bash bench/big-client.sh [SIZE_MB]        (default 1000)
#
# Builds a client archive of about SIZE_MB (mostly incompressible data files, stored; some
# text, deflated; the sample client's executable), publishes it on the local release host
# (nginx, port 8444), runs the real launcher on a virtual display in a fresh HOME until it is
# ready, and prints: peak resident memory and memory after the install (sampled from /proc),
# the longest event-loop stall (the launcher is built with -DKOVA_STALL_PROBE=ON, which logs
# it), the time of each phase (from the launcher's log), and, on the same file in the same
# run, `curl -o /dev/null` from the same host, `openssl dgst -sha256` and `unzip -q`.
# A plot of memory and progress over time goes to build-bench-client/runs/SIZE_MB/plot.png
# (PLOT=FILE copies it there as well). Disk: about five times SIZE_MB, removed at the end
# unless KEEP_DATA=1.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
size_mb=${1:-1000}
[[ $size_mb =~ ^[0-9]+$ && $size_mb -ge 20 ]] || { echo "big-client: SIZE_MB must be a number of at least 20" >&2; exit 2; }
port=8444
base=https://localhost:$port
build=$root/build-bench-client
run=$build/runs/$size_mb
version=2026.7.24

die() { echo "big-client: $*" >&2; exit 1; }

# Packages, miniz and a Release build whose manifests live on this script's host.
bash "$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKOVA_STALL_PROBE=ON \
  "-DKOVA_GATEWAY_MANIFEST_URL=$base/releases/manifests/gateway-demo.json" \
  "-DKOVA_CLIENT_MANIFEST_URL=$base/releases/manifests/client-kova-demo.json" >/dev/null
for tool in curl openssl unzip Xvfb python3; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is missing"
done
launcher=$build/KovaLauncher
ca=$(bash "$root/scripts/release-host.sh" ca)

rm -rf "$run"
mkdir -p "$run/payload/data/text" "$run/home" "$run/runtime"
chmod 700 "$run/runtime"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  bash "$root/scripts/release-host.sh" stop --port "$port" >/dev/null 2>&1 || true
  [[ ${KEEP_DATA:-0} == 1 ]] || rm -rf "$run/payload" "$run/host" "$run/home" "$run/unzipped"
}
trap cleanup EXIT

echo "== making a client of about $size_mb MB"
# 95 % random data in 64 MB files, 5 % text.
data_mb=$((size_mb * 95 / 100))
index=0
while (( data_mb > 0 )); do
  chunk=$(( data_mb < 64 ? data_mb : 64 ))
  head -c $((chunk * 1024 * 1024)) /dev/urandom >"$run/payload/data/asset-$index.pak"
  data_mb=$((data_mb - chunk))
  index=$((index + 1))
done
text_mb=$((size_mb * 5 / 100))
for ((i = 0; i < text_mb; i++)); do
  head -c 786432 /dev/urandom | base64 >"$run/payload/data/text/notes-$i.txt"
done
bash "$root/scripts/publish-sample-release.sh" --root "$run/host" --build "$build" --base-url "$base" \
  --version "$version" --payload "$run/payload" >/dev/null
archive=$run/host/releases/clients/kova-demo/$version/kova-demo_$version.zip
archive_bytes=$(stat -c %s "$archive")
unpacked_bytes=$(unzip -Zt "$archive" | awk '{print $3}')
bash "$root/scripts/release-host.sh" start --root "$run/host" --port "$port" >/dev/null

echo "== the launcher, from start to ready"
display_file=$run/runtime/display
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >"$run/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -s $display_file ]] && break; sleep 0.1; done
[[ -s $display_file ]] || die "no virtual display"
sync
data_root="$run/home/.local/share/Kova Engine"
log_dir=$run/home/.local/share/Selwyth/KovaLauncher/logs
env HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share" XDG_CONFIG_HOME="$run/home/.config" \
  XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$run/runtime" DISPLAY=":$(<"$display_file")" \
  QT_QPA_PLATFORM=xcb "$launcher" >"$run/launcher-output.txt" 2>&1 &
launcher_pid=$!
pids+=("$launcher_pid")
zip_target="$data_root/downloads/kova-demo/kova-demo_$version.zip"
peak_kb=$(python3 "$root/bench/bigclient.py" sample "$launcher_pid" "$log_dir" "$zip_target.part" "$zip_target" \
  "$data_root/clients/kova-demo/.staging-$version" "$run/samples.csv")
kill "$launcher_pid"
log_file=$(ls -t "$log_dir"/KovaLauncher-*.log | head -n1)
cp "$log_file" "$run/launcher.log"

echo "== curl, openssl and unzip on the same archive"
seconds() {
  python3 -c 'import subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(f"{time.monotonic() - start:.3f}")' "$@"
}
: >"$run/tools.txt"
echo "curl $(seconds curl -sS --cacert "$ca" -o /dev/null "$base/releases/clients/kova-demo/$version/kova-demo_$version.zip")" >>"$run/tools.txt"
echo "openssl $(seconds openssl dgst -sha256 "$archive")" >>"$run/tools.txt"
sync
echo "unzip $(seconds unzip -q -o "$archive" -d "$run/unzipped")" >>"$run/tools.txt"

echo "== results"
python3 "$root/bench/bigclient.py" report "$run/samples.csv" "$run/launcher.log" "$archive_bytes" "$unpacked_bytes" \
  "$run/tools.txt" "$peak_kb" "$run/plot.png" | tee "$run/summary.txt"
[[ -z ${PLOT:-} ]] || cp "$run/plot.png" "$PLOT"
