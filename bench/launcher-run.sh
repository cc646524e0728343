# Pieces shared by the benchmarks that run the real launcher (sourced, not run):
#   bench_build BUILD BASE_URL       Release build with the stall probe, manifests on BASE_URL
#   bench_start_display RUN          a virtual display for the launcher; sets bench_display
#   bench_run_launcher RUN HOME NAME runs the launcher in HOME until it is ready; leaves its log in
#                                    RUN/NAME.log, samples in RUN/NAME.csv, peak RSS (kB) in RUN/NAME.peak
#   bench_fresh_run RUN PORT PATH... empties RUN; on exit ends the started processes, stops the host
#                                    on PORT and removes the PATHs unless KEEP_DATA=1
#   bench_seconds COMMAND...         wall time of COMMAND in seconds
#   bench_make_payload DIR SIZE_MB   95 % random data in 64 MB .pak files, 5 % text
# The caller defines die and bench_root (the repository).

bench_build() {
  local build=$1 base=$2
  bash "$bench_root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKOVA_STALL_PROBE=ON \
    "-DKOVA_GATEWAY_MANIFEST_URL=$base/releases/manifests/gateway-demo.json" \
    "-DKOVA_CLIENT_MANIFEST_URL=$base/releases/manifests/client-kova-demo.json" >/dev/null
}

bench_start_display() {
  local run=$1
  mkdir -p "$run/runtime"
  chmod 700 "$run/runtime"
  local display_file=$run/runtime/display
  rm -f "$display_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >"$run/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [[ -s $display_file ]] && break; sleep 0.1; done
  [[ -s $display_file ]] || die "no virtual display"
  bench_display=:$(<"$display_file")
}

# The sampler stops at the first "Ready to launch:" in the log folder, so each run starts with
# an empty one and its log is moved out afterwards.
bench_run_launcher() {
  local run=$1 home=$2 name=$3
  local data_root="$home/.local/share/Kova Engine"
  local log_dir=$home/.local/share/Selwyth/KovaLauncher/logs
  local version
  version=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["latestVersion"])' \
    "$bench_host_root/releases/manifests/client-kova-demo.json")
  rm -rf "$log_dir"
  sync
  env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$run/runtime" DISPLAY="$bench_display" \
    QT_QPA_PLATFORM=xcb "$bench_launcher" >"$run/$name-output.txt" 2>&1 &
  local launcher_pid=$!
  pids+=("$launcher_pid")
  local zip_target="$data_root/downloads/kova-demo/kova-demo_$version.zip"
  python3 "$bench_root/bench/bigclient.py" sample "$launcher_pid" "$log_dir" "$zip_target.part" "$zip_target" \
    "$data_root/clients/kova-demo/.staging-$version" "$run/$name.csv" >"$run/$name.peak"
  kill "$launcher_pid"
  wait "$launcher_pid" 2>/dev/null || true
  cat "$log_dir"/KovaLauncher-*.log >"$run/$name.log"
  rm -rf "$log_dir"
}

bench_fresh_run() {
  rm -rf "$1"
  mkdir -p "$1"
  pids=()
  bench_port=$2
  bench_generated=("${@:3}")
  trap bench_cleanup EXIT
}

bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  bash "$bench_root/scripts/release-host.sh" stop --port "$bench_port" >/dev/null 2>&1 || true
  [[ ${KEEP_DATA:-0} == 1 ]] || rm -rf "${bench_generated[@]}"
}

bench_seconds() {
  python3 -c 'import subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(f"{time.monotonic() - start:.3f}")' "$@"
}

bench_make_payload() {
  local payload=$1 size_mb=$2
  mkdir -p "$payload/data/text"
  local data_mb=$((size_mb * 95 / 100)) index=0 chunk
  while (( data_mb > 0 )); do
    chunk=$(( data_mb < 64 ? data_mb : 64 ))
    head -c $((chunk * 1024 * 1024)) /dev/urandom >"$payload/data/asset-$index.pak"
    data_mb=$((data_mb - chunk))
    index=$((index + 1))
  done
  local text_mb=$((size_mb * 5 / 100))
  for ((i = 0; i < text_mb; i++)); do
    head -c 786432 /dev/urandom | base64 >"$payload/data/text/notes-$i.txt"
  done
}
