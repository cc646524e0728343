#!/usr/bin/env bash
# The main job: sets up and builds (trusting the local release host's authority), publishes the
# sample release, starts the local HTTPS host and runs the launcher.
#
#   scripts/run.sh [--keep-host] [--build DIR]
#
# With a display you watch the launcher and click Launch yourself. Without one (DISPLAY unset)
# it runs on a virtual display: the script waits for "KOVA demo is ready." on screen, clicks
# Launch with xdotool and saves screenshots of the phases it saw under BUILD/screenshots.
# The host is stopped at the end unless --keep-host is given.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build
keep_host=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --keep-host) keep_host=1; shift ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

bash "$repo/scripts/setup.sh" "$build" || exit 1
bash "$repo/scripts/publish-sample-release.sh" --build "$build" || exit 1

source "$repo/tests/e2e/lib.sh"
E2E_NAME=run
E2E_WORK=$build/run
E2E_SHOTS=$build/screenshots
E2E_HOME=$HOME
rm -rf "$E2E_WORK"
mkdir -p "$E2E_WORK/runtime" "$E2E_SHOTS"
rm -f "$E2E_SHOTS"/*.png
chmod 700 "$E2E_WORK/runtime"

finish() {
  local rc=$?
  [[ -n $LAUNCHER_PID ]] && kill "$LAUNCHER_PID" 2>/dev/null
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  if ((keep_host)); then
    echo "The release host keeps running; stop it with: bash scripts/release-host.sh stop"
  else
    bash "$repo/scripts/release-host.sh" stop
  fi
  exit "$rc"
}
trap finish EXIT
bash "$repo/scripts/release-host.sh" start || exit 1

echo "Data root: $HOME/.local/share/Kova Engine"
echo "Log files: $HOME/.local/share/Selwyth/KovaLauncher/logs/"
if [[ -n ${DISPLAY:-} ]]; then
  echo "Starting the launcher on $DISPLAY; click Launch when it is ready."
  "$build/KovaLauncher"
  echo "The launcher exited with $?."
  exit 0
fi

echo "No display: running the launcher on a virtual display."
e2e_start_desktop
export KOVA_SAMPLE_CLIENT_EXIT_AFTER_MS=5000
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR=$E2E_WORK/runtime \
  "$build/KovaLauncher" >"$E2E_WORK/launcher-output.txt" 2>&1 &
LAUNCHER_PID=$!

# Every status text seen gets one screenshot; most phases pass in a blink, the last one stays.
shots=()
seen=""
status=""
deadline=$((SECONDS + 60))
while ((SECONDS < deadline)) && kill -0 "$LAUNCHER_PID" 2>/dev/null; do
  status=$(e2e_status 2>/dev/null)
  if [[ -n $status && $status != "$seen" ]]; then
    seen=$status
    name=$(printf '%02d-%s' "${#shots[@]}" "$(echo "$status" | tr -c 'A-Za-z0-9\n' '-' | tr -s '-' | cut -c1-40)")
    shot=$(E2E_SHOT_SETTLE=0 e2e_screenshot "${name%-}") && shots+=("$shot") && echo "Phase \"$status\": screenshot $shot"
  fi
  [[ $status == "KOVA demo is ready." || $(e2e_buttons 2>/dev/null) == Retry* ]] && break
  sleep 0.05
done

if [[ $status != "KOVA demo is ready." ]]; then
  echo "The launcher did not become ready; its window reads: ${status:-nothing}" >&2
  exit 1
fi
e2e_click Launch
if e2e_wait 15 e2e_label_shown "KOVA sample client" kova-sample-client; then
  shot=$(e2e_screenshot 99-client "KOVA Sample Client") && echo "The client started: screenshot $shot"
else
  echo "The client window did not appear." >&2
  exit 1
fi
e2e_wait 15 e2e_launcher_gone || { echo "The launcher did not end after Launch." >&2; exit 1; }
rc=0
wait "$LAUNCHER_PID" || rc=$?
LAUNCHER_PID=""
echo "The launcher exited with $rc after Launch. Screenshots are in $E2E_SHOTS."
exit "$rc"
