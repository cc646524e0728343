#!/usr/bin/env bash
# An update by delta against a full update of the same version, measured on the real launcher,
# with the stock zsync client on the same index and seed.
#
#   bash bench/delta-update.sh [SIZE_MB]        (default 2000, at least 200)
#
# Builds a client of about SIZE_MB (as bench/big-client.sh: random data in stored 64 MB .pak
# files, deflated texts) and a next version with about 1 % new bytes spread over it (per 300 MB
# of client: three 40 KiB regions overwritten in one .pak, 1 MiB inserted into another, one
# 2 MiB .pak added; once: one .pak removed, one text edited). Publishes both with a block index
# on the local nginx host (port 8444, plain HTTP on 8445 for zsync, which has no TLS), installs
# the first with the launcher, then for each rate in RATES (nginx limit_rate; default "0 120m 12m",
# 0 = unlimited) updates a copy of that data root by delta, another by a full download (the
# second version republished without its index), and runs `zsync -i OLD.zip` on the index.
# Prints, per run: seconds from start to ready, the seed-reading pause and index-to-verified
# time (delta), bytes the host sent for the archive and index, the launcher's own summary,
# peak RSS and the longest event-loop stall (-DKOVA_STALL_PROBE=ON build). Plot of the delta
# run at the last rate: build-bench-client/delta/SIZE_MB/plot.png (PLOT=FILE copies it).
# Disk: about six times SIZE_MB, removed at the end unless KEEP_DATA=1.
set -euo pipefail

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/launcher-run.sh
source "$bench_root/bench/launcher-run.sh"
size_mb=${1:-2000}
[[ $size_mb =~ ^[0-9]+$ && $size_mb -ge 200 ]] || { echo "delta-update: SIZE_MB must be a number of at least 200" >&2; exit 2; }
read -r -a rates <<< "${RATES:-0 120m 12m}"
port=8444
http_port=8445
base=https://localhost:$port
build=$bench_root/build-bench-client
run=$build/delta/$size_mb
old=2026.7.24
new=2026.7.25
archive_rel=releases/clients/kova-demo/$new/kova-demo_$new.zip
host_run=$bench_root/.local/release-host/run-$port

die() { echo "delta-update: $*" >&2; exit 1; }

bench_build "$build" "$base"
for tool in curl unzip Xvfb python3 zsync zsyncmake; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is missing (apt-get install zsync for zsync)"
done
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing"
bench_launcher=$build/KovaLauncher

bench_fresh_run "$run" "$port" "$run/payload-old" "$run/payload-new" "$run/host-delta" "$run/host-full" \
  "$run/home" "$run/zsync-out"

host() { # ROOT RATE
  bash "$bench_root/scripts/release-host.sh" start --root "$1" --port "$port" --limit-rate "$2" \
    --http-port "$http_port" >/dev/null
  bench_host_root=$1
}
publish() { # ROOT VERSION PAYLOAD [--delta-index]
  bash "$bench_root/scripts/publish-sample-release.sh" --root "$1" --build "$build" --base-url "$base" \
    --version "$2" --payload "$3" "${@:4}" >/dev/null
}

echo "== making a client of about $size_mb MB and its next version"
bench_make_payload "$run/payload-old" "$size_mb"
cp -al "$run/payload-old" "$run/payload-new"
rounds=$(( (size_mb + 150) / 300 ))
new_bytes=$(python3 "$bench_root/bench/deltaupdate.py" change "$run/payload-new" "$rounds")
publish "$run/host-delta" "$old" "$run/payload-old" --delta-index
old_archive=$run/host-delta/releases/clients/kova-demo/$old/kova-demo_$old.zip

echo "== installing the first version"
bench_start_display "$run"
host "$run/host-delta" 0
bench_run_launcher "$run" "$run/home/old" install
[[ -f "$run/home/old/.local/share/Kova Engine/downloads/kova-demo/kova-demo_$old.zip" ]] ||
  die "the first version's archive was not kept"

echo "== publishing the next version, with and without its index"
publish "$run/host-delta" "$new" "$run/payload-new" --delta-index
cp -al "$run/host-delta" "$run/host-full"
publish "$run/host-full" "$new" "$run/payload-new"
! grep -q deltaIndexUrl "$run/host-full/releases/manifests/client-kova-demo.json" || die "the full host names an index"
archive_bytes=$(stat -c %s "$run/host-delta/$archive_rel")
old_bytes=$(stat -c %s "$old_archive")
rm -rf "$run/payload-old" "$run/payload-new"

results=$run/results.txt
: >"$results"
update() { # NAME HOST_ROOT RATE
  local name=$1 home=$run/home/$1
  rm -rf "$home"
  # Hard links: the launcher replaces files by rename or deletes them, and never writes into
  # the old version's files.
  cp -al "$run/home/old" "$home"
  host "$2" "$3"
  local mark
  mark=$(wc -l <"$host_run/requests.log")
  bench_run_launcher "$run" "$home" "$name"
  local figures
  figures=$(python3 "$bench_root/bench/deltaupdate.py" run "$run/$name.log" "$host_run/requests.log" "$mark" \
    "/$archive_rel")
  echo "rate=$3 run=${name%%-*} $figures peak_mb=$(awk '{printf "%.1f", $1 / 1024}' "$run/$name.peak")" >>"$results"
  rm -rf "$home"
}

for rate in "${rates[@]}"; do
  echo "== rate $rate: delta, full, zsync"
  update "delta-$rate" "$run/host-delta" "$rate"
  update "full-$rate" "$run/host-full" "$rate"
  host "$run/host-delta" "$rate"
  rm -rf "$run/zsync-out"
  mkdir -p "$run/zsync-out"
  # As before each launcher run: the disk idle, the gigabytes written before not still going out.
  sync
  mark=$(wc -l <"$host_run/requests.log")
  (cd "$run/zsync-out" && /usr/bin/time -f "%e %M" -o "$run/zsync-$rate.time" \
    zsync -i "$old_archive" -o new.zip "http://127.0.0.1:$http_port/$archive_rel.zsync" \
    >"$run/zsync-$rate.txt" 2>&1) || die "zsync failed: $(tail -n 3 "$run/zsync-$rate.txt")"
  cmp -s "$run/zsync-out/new.zip" "$run/host-delta/$archive_rel" || die "zsync built another archive"
  read -r zsync_s zsync_kb <"$run/zsync-$rate.time"
  zsync_host=$(tail -n "+$((mark + 1))" "$host_run/requests.log" | awk '{ sum += $4 } END { print sum + 0 }')
  zsync_fetched=$(grep -o 'fetched [0-9]*' "$run/zsync-$rate.txt" | awk '{ print $2 }' | tail -n1)
  echo "rate=$rate run=zsync seconds=$zsync_s host_bytes=$zsync_host fetched=${zsync_fetched:--} peak_mb=$(awk '{printf "%.1f", $1 / 1024}' <<<"$zsync_kb")" >>"$results"
done

echo "== results"
echo "old archive $old_bytes bytes, new archive $archive_bytes bytes, new bytes in the files $new_bytes"
last=${rates[-1]}
python3 "$bench_root/bench/deltaupdate.py" report "$results" "$run/plot.png" "$run/delta-$last.csv" \
  "$run/delta-$last.log" | tee "$run/summary.txt"
[[ -z ${PLOT:-} ]] || cp "$run/plot.png" "$PLOT"
