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
# run, `curl -o FILE` from the same host, `openssl dgst -sha256` and `unzip -q`. The launcher
# and curl download RUNS times each (default 3), taking turns at going first, each launcher run
# in a fresh HOME; downloads are compared by their medians, the other figures come from the
# launcher run with the median download.
# A plot of memory and progress over time goes to build-bench-client/runs/SIZE_MB/plot.png
# (PLOT=FILE copies it there as well). Disk: about five times SIZE_MB, removed at the end
# unless KEEP_DATA=1.
set -euo pipefail

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/launcher-run.sh
source "$bench_root/bench/launcher-run.sh"
size_mb=${1:-1000}
[[ $size_mb =~ ^[0-9]+$ && $size_mb -ge 20 ]] || { echo "big-client: SIZE_MB must be a number of at least 20" >&2; exit 2; }
runs=${RUNS:-3}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "big-client: RUNS must be a positive number" >&2; exit 2; }
port=8444
base=https://localhost:$port
build=$bench_root/build-bench-client
run=$build/runs/$size_mb
version=2026.7.24

die() { echo "big-client: $*" >&2; exit 1; }

# Packages, miniz and a Release build whose manifests live on this script's host.
bench_build "$build" "$base"
for tool in curl openssl unzip Xvfb python3; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is missing"
done
bench_launcher=$build/KovaLauncher
ca=$(bash "$bench_root/scripts/release-host.sh" ca)

bench_fresh_run "$run" "$port" "$run/payload" "$run/host" "$run/home" "$run/unzipped" "$run/curl.zip"

echo "== making a client of about $size_mb MB"
bench_make_payload "$run/payload" "$size_mb"
bench_host_root=$run/host
bash "$bench_root/scripts/publish-sample-release.sh" --root "$bench_host_root" --build "$build" --base-url "$base" \
  --version "$version" --payload "$run/payload" >/dev/null
archive_rel=releases/clients/kova-demo/$version/kova-demo_$version.zip
archive=$bench_host_root/$archive_rel
archive_bytes=$(stat -c %s "$archive")
unpacked_bytes=$(unzip -Zt "$archive" | awk '{print $3}')
bash "$bench_root/scripts/release-host.sh" start --root "$bench_host_root" --port "$port" >/dev/null
bench_start_display "$run"

tools=$run/tools.txt
: >"$tools"
# curl writes the file as the launcher does; /dev/null would spare it the disk.
curl_run() {
  sync
  echo "curl $(bench_seconds curl -sS --cacert "$ca" -o "$run/curl.zip" "$base/$archive_rel")" >>"$tools"
  rm -f "$run/curl.zip"
}
launcher_run() {
  rm -rf "$run/home/$1"
  bench_run_launcher "$run" "$run/home/$1" "launcher-$1"
  echo "launcher $(python3 "$bench_root/bench/bigclient.py" download "$run/launcher-$1.log")" >>"$tools"
  rm -rf "$run/home/$1"
}
for ((i = 1; i <= runs; i++)); do
  echo "== run $i of $runs: the launcher from start to ready, and curl"
  if (( i % 2 )); then curl_run; launcher_run "$i"; else launcher_run "$i"; curl_run; fi
done
# The launcher run whose download took the median time gives the other figures and the plot.
chosen=$(awk '$1 == "launcher" { print ++n, $2 }' "$tools" | sort -k2 -g | sed -n "$(( (runs + 1) / 2 ))p" | cut -d' ' -f1)

echo "== openssl and unzip on the same archive"
echo "openssl $(bench_seconds openssl dgst -sha256 "$archive")" >>"$tools"
sync
echo "unzip $(bench_seconds unzip -q -o "$archive" -d "$run/unzipped")" >>"$tools"

echo "== results"
peaks=$(for ((i = 1; i <= runs; i++)); do awk '{printf "%.1f ", $1 / 1024}' "$run/launcher-$i.peak"; done)
echo "launcher run with the median download: $chosen; peak RSS of each run (MB): $peaks"
python3 "$bench_root/bench/bigclient.py" report "$run/launcher-$chosen.csv" "$run/launcher-$chosen.log" \
  "$archive_bytes" "$unpacked_bytes" "$tools" "$(<"$run/launcher-$chosen.peak")" "$run/plot.png" | tee "$run/summary.txt"
[[ -z ${PLOT:-} ]] || cp "$run/plot.png" "$PLOT"
