# Shared helpers for driving the real launcher on a virtual display; sourced, never run.
#
# A scenario calls e2e_init, then starts what it needs (e2e_start_desktop, e2e_publish,
# e2e_host_start, e2e_launcher_start) and checks what a user or operator can see: the screen as a
# screen reader reads it (tests/e2e/screen.py), screenshots, the log, the data root, the files
# started programs write and the exit code. Everything started here is stopped by the EXIT trap.

E2E_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
E2E_CHECKS=0
E2E_PIDS=()
LAUNCHER_PID=""
LAUNCHER_RC=""
LAUNCHER_LOG_START=0
E2E_HOST_PORT=8443
# Set by a scenario for the launcher's environment (NAME=value each).
E2E_LAUNCHER_ENV=()
# The scenarios reach the local host directly, whatever proxy this shell names; the proxy
# scenario names its own.
unset http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY all_proxy ALL_PROXY

e2e_say() { echo "[$E2E_NAME] $*"; }
e2e_ok() { E2E_CHECKS=$((E2E_CHECKS + 1)); e2e_say "ok - $*"; }
e2e_step() { e2e_say "== $*"; }

e2e_skip() {
  e2e_say "SKIP: $*"
  exit 77
}

e2e_fail() {
  trap - ERR
  echo "[$E2E_NAME] FAIL: $*" >&2
  if [[ -n ${DISPLAY:-} && -n ${E2E_A11Y:-} ]]; then
    echo "--- screen (role, showing, enabled, rectangle, text, focused):" >&2
    e2e_screen 2>&1 | sed 's/^/    /' >&2 || true
    e2e_screenshot failure >/dev/null 2>&1 && echo "--- screenshot: $E2E_SHOTS/failure.png" >&2
  fi
  local log
  log=$(e2e_log_file)
  if [[ -f $log ]]; then
    echo "--- last lines of $log:" >&2
    tail -n 15 "$log" | sed 's/^/    /' >&2
  fi
  echo "--- everything of this run is in $E2E_WORK" >&2
  exit 1
}

# e2e_init NAME LAUNCHER BUILD_DIR CA_FILE GATEWAY_URL CLIENT_URL VERSION EDITION [RELEASE_KEY]
e2e_init() {
  E2E_NAME=$1
  E2E_LAUNCHER=$2
  E2E_BUILD=$3
  E2E_RELEASE_KEY=${9:-}
  local ca_file=$4 gateway_url=$5 client_url=$6 version=$7 edition=$8
  local base=https://localhost:$E2E_HOST_PORT/releases/manifests
  [[ $gateway_url == "$base/gateway-demo.json" && $client_url == "$base/client-kova-demo.json" ]] ||
    e2e_skip "the build reads its manifests from $gateway_url and $client_url, not the local host"
  [[ $version == 2026.7.24 && $edition == demo ]] ||
    e2e_skip "the scenarios expect the demo build 2026.7.24, not $edition $version"
  [[ -n $ca_file ]] || e2e_skip "the build trusts no local authority (configure with bash scripts/setup.sh)"
  E2E_CA_DIR=$(dirname "$ca_file")
  [[ -s $E2E_CA_DIR/ca.key ]] || e2e_skip "no key beside $ca_file to sign the host's certificate"
  local tool
  for tool in Xvfb xdotool import nginx zip minisign /usr/bin/python3; do
    command -v "$tool" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null 2>&1 ||
      e2e_skip "$tool is missing (bash scripts/setup.sh installs it)"
  done
  /usr/bin/python3 -c 'import dbus' 2>/dev/null || e2e_skip "python3-dbus is missing (bash scripts/setup.sh installs it)"
  /usr/bin/python3 -c 'from gi.repository import GLib' 2>/dev/null ||
    e2e_skip "python3-gi is missing (bash scripts/setup.sh installs it)"
  [[ -x $E2E_LAUNCHER ]] || e2e_fail "no launcher at $E2E_LAUNCHER"

  E2E_WORK=$E2E_BUILD/e2e/$E2E_NAME
  rm -rf "$E2E_WORK"
  mkdir -p "$E2E_WORK/home" "$E2E_WORK/shots" "$E2E_WORK/bin" "$E2E_WORK/runtime"
  chmod 700 "$E2E_WORK/runtime"
  E2E_HOME=$E2E_WORK/home
  E2E_SHOTS=$E2E_WORK/shots
  E2E_HOST_ROOT=$E2E_WORK/host
  E2E_DATA_ROOT="$E2E_HOME/.local/share/Kova Engine"
  E2E_STATE="$E2E_DATA_ROOT/gateway-state.json"
  E2E_RECORD=$E2E_WORK/client-record.txt
  trap e2e_cleanup EXIT
  trap 'e2e_fail "command failed (line $LINENO): $BASH_COMMAND"' ERR
  e2e_say "working in $E2E_WORK"
}

# Skips the scenario unless the launcher under test trusts the local host's development signing key.
e2e_need_development_key() {
  [[ -n $E2E_RELEASE_KEY ]] || e2e_skip "the build carries no release key (configure with bash scripts/setup.sh)"
  local public_key_file
  public_key_file=$("$E2E_REPO/scripts/release-host.sh" key 2>/dev/null) || e2e_skip "no development signing key"
  [[ $(sed -n 2p "$public_key_file") == "$E2E_RELEASE_KEY" ]] ||
    e2e_skip "the build's release key is not the local host's development key ($public_key_file)"
}

e2e_cleanup() {
  local rc=$?
  trap - ERR
  [[ -n $LAUNCHER_PID ]] && kill -KILL "$LAUNCHER_PID" 2>/dev/null
  "$E2E_REPO/scripts/release-host.sh" stop --port "$E2E_HOST_PORT" >/dev/null 2>&1
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${E2E_PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  done
  if [[ $rc -eq 0 ]]; then
    echo "[$E2E_NAME] PASS: $E2E_CHECKS checks; screenshots in $E2E_SHOTS"
  elif [[ $rc -ne 77 ]]; then
    echo "[$E2E_NAME] FAILED after $E2E_CHECKS passing checks" >&2
  fi
  exit "$rc"
}

# Waits until the command succeeds; gives up after the number of seconds given.
e2e_wait() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# A virtual display and an accessibility bus, so that the screen can be read as text.
e2e_start_desktop() {
  # Xvfb picks a free display number itself and writes it to the descriptor given.
  local number=$E2E_WORK/runtime/display
  unset DISPLAY
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" >"$E2E_WORK/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait 10 test -s "$number" && export DISPLAY=:$(<"$number") && e2e_wait 10 xdpyinfo >/dev/null 2>&1 ||
    unset DISPLAY
  [[ -n ${DISPLAY:-} ]] || e2e_fail "no virtual display would start (see $E2E_WORK/xvfb.log)"

  # A private session bus; asking it for the accessibility bus starts that bus and its registry.
  local socket=$E2E_WORK/runtime/session-bus
  XDG_RUNTIME_DIR=$E2E_WORK/runtime dbus-daemon --session --nofork --address="unix:path=$socket" \
    >"$E2E_WORK/session-bus.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait 10 test -S "$socket" || e2e_fail "the session bus did not start (see $E2E_WORK/session-bus.log)"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$socket
  E2E_A11Y=$(/usr/bin/python3 -c 'import dbus
print(dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus"))') ||
    e2e_fail "the accessibility bus did not start"
}

# A real window manager on the display, which decides where windows go and which one has the focus.
e2e_start_window_manager() {
  command -v openbox >/dev/null 2>&1 || e2e_skip "openbox is missing (bash scripts/setup.sh installs it)"
  # On a loaded machine openbox has been seen to fail its first connection to a fresh display;
  # that is the test desktop's trouble, not the launcher's, so it gets another try.
  local attempt
  for attempt in 1 2 3; do
    openbox --sm-disable >>"$E2E_WORK/openbox.log" 2>&1 &
    E2E_PIDS+=($!)
    e2e_wait 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' && return
  done
  e2e_fail "openbox did not take over the display (see $E2E_WORK/openbox.log)"
}

# From now on, everything a screen reader would speak unasked goes to announcements.txt.
e2e_listen_announcements() {
  E2E_ANNOUNCEMENTS=$E2E_WORK/announcements.txt
  : >"$E2E_ANNOUNCEMENTS"
  /usr/bin/python3 "$E2E_REPO/tests/e2e/announcements.py" "$E2E_A11Y" "$E2E_ANNOUNCEMENTS" \
    >"$E2E_WORK/announcements.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait 10 grep -q listening "$E2E_WORK/announcements.log" ||
    e2e_fail "cannot listen for announcements (see $E2E_WORK/announcements.log)"
}

# Lines announced so far; e2e_expect_announced looks only at those after such a mark.
e2e_announcement_mark() { wc -l <"$E2E_ANNOUNCEMENTS"; }

# A listener reads the name when the event reaches it, so a quick run of texts shows up as the
# last one, once per change.
e2e_expect_announced() {
  local text=$1 mark=${2:-0}
  e2e_wait 10 sh -c 'tail -n "+$(($1 + 1))" "$2" | grep -q -x -F -- "$3"' _ "$mark" "$E2E_ANNOUNCEMENTS" "$text" ||
    e2e_fail "a screen reader was not told '$text'; it was told: $(tail -n "+$((mark + 1))" "$E2E_ANNOUNCEMENTS" | paste -sd'|')"
  e2e_ok "announced to screen readers: '$text'"
}

e2e_host_start() {
  "$E2E_REPO/scripts/release-host.sh" start --root "$E2E_HOST_ROOT" --port "$E2E_HOST_PORT" \
    --ca-dir "${E2E_HOST_CA_DIR:-$E2E_CA_DIR}" | sed "s/^/[$E2E_NAME] /"
}

e2e_host_stop() {
  "$E2E_REPO/scripts/release-host.sh" stop --port "$E2E_HOST_PORT" | sed "s/^/[$E2E_NAME] /"
}

e2e_publish() {
  "$E2E_REPO/scripts/publish-sample-release.sh" --root "$E2E_HOST_ROOT" --build "$E2E_BUILD" "$@" |
    sed "s/^/[$E2E_NAME] /"
}

e2e_log_file() {
  ls -t "$E2E_HOME/.local/share/Selwyth/KovaLauncher/logs/"KovaLauncher-*.log 2>/dev/null | head -n1
}

# The log lines written since the launcher was last started.
e2e_new_log_lines() {
  local log
  log=$(e2e_log_file)
  [[ -f $log ]] && tail -n "+$((LAUNCHER_LOG_START + 1))" "$log"
  return 0
}

e2e_launcher_start() {
  local log
  log=$(e2e_log_file)
  LAUNCHER_LOG_START=0
  [[ -f $log ]] && LAUNCHER_LOG_START=$(wc -l <"$log")
  rm -f "$E2E_RECORD"
  env HOME="$E2E_HOME" XDG_DATA_HOME="$E2E_HOME/.local/share" XDG_CONFIG_HOME="$E2E_HOME/.config" \
    XDG_CACHE_HOME="$E2E_HOME/.cache" XDG_STATE_HOME="$E2E_HOME/.local/state" \
    XDG_RUNTIME_DIR="$E2E_WORK/runtime" PATH="$E2E_WORK/bin:$PATH" \
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_SCALE_FACTOR="${E2E_SCALE:-1}" \
    KOVA_SAMPLE_CLIENT_RECORD="$E2E_RECORD" KOVA_SAMPLE_CLIENT_EXIT_AFTER_MS="${E2E_CLIENT_LIFETIME_MS:-4000}" \
    "${E2E_LAUNCHER_ENV[@]}" "$E2E_LAUNCHER" >>"$E2E_WORK/launcher-output.txt" 2>&1 &
  LAUNCHER_PID=$!
  LAUNCHER_RC=""
}

e2e_launcher_gone() { ! kill -0 "$LAUNCHER_PID" 2>/dev/null; }

# Waits for the launcher to end and checks its exit code.
e2e_expect_exit() {
  local expected=$1 what=$2
  e2e_wait 15 e2e_launcher_gone || e2e_fail "the launcher is still running 15 s after $what"
  LAUNCHER_RC=0
  wait "$LAUNCHER_PID" || LAUNCHER_RC=$?
  LAUNCHER_PID=""
  [[ $LAUNCHER_RC == "$expected" ]] || e2e_fail "the launcher exited with $LAUNCHER_RC after $what, expected $expected"
  e2e_ok "the launcher exited with $expected after $what"
}

# role, showing, enabled, rectangle, text of every widget of the application (KovaLauncher by default).
e2e_screen() {
  /usr/bin/python3 "$E2E_REPO/tests/e2e/screen.py" "$E2E_A11Y" "${1:-KovaLauncher}"
}

# The text of the status line, which screen readers know as a notification.
e2e_status() {
  e2e_screen | awk -F'\t' '$1 == "notification" && $2 == 1 { print $5; exit }'
}

# Names of the buttons on screen, in their order.
e2e_buttons() {
  e2e_screen | awk -F'\t' '$1 == "push button" && $2 == 1 { print $5 }' | paste -sd' ' -
}

e2e_label_shown() {
  e2e_screen "${2:-KovaLauncher}" | awk -F'\t' -v text="$1" '$1 == "label" && $2 == 1 && $5 == text { found = 1 } END { exit !found }'
}

e2e_status_is() { [[ $(e2e_status 2>/dev/null) == "$1" ]]; }
e2e_status_starts() { [[ $(e2e_status 2>/dev/null) == "$1"* ]]; }

e2e_expect_status() {
  local text=$1 seconds=${2:-20}
  e2e_wait "$seconds" e2e_status_is "$text" ||
    e2e_fail "the status line did not read '$text' within $seconds s"
  e2e_ok "the window shows '$text'"
}

# The name of the button that has the keyboard focus.
e2e_focused_button() {
  e2e_screen | awk -F'\t' '$1 == "push button" && $2 == 1 && $6 == 1 { print $5; exit }'
}

e2e_focus_is() { [[ $(e2e_focused_button 2>/dev/null) == "$1" ]]; }

e2e_expect_focus() {
  e2e_wait 5 e2e_focus_is "$1" || e2e_fail "the keyboard focus is on '$(e2e_focused_button)', expected '$1'"
  e2e_ok "the keyboard focus is on $1"
}

# A real key press (XTEST) into whatever window has the focus, as from the keyboard.
e2e_key() {
  xdotool key "$1"
  e2e_say "pressed $1"
}

# Width and height of the launcher window on screen, in device pixels.
e2e_window_size() {
  xdotool getwindowgeometry --shell "$(e2e_window_id)" |
    awk -F= '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print w "x" h }'
}

e2e_expect_window_size() {
  e2e_expect_same "$(e2e_window_size)" "$1" "size of the window"
}

e2e_expect_buttons() {
  local expected=$1
  local shown
  shown=$(e2e_buttons)
  [[ $shown == "$expected" ]] || e2e_fail "buttons on screen: '$shown', expected '$expected'"
  e2e_ok "buttons on screen: $expected"
}

# x y width height of a shown button, in screen coordinates.
e2e_button_rectangle() {
  e2e_screen | awk -F'\t' -v name="$1" '$1 == "push button" && $2 == 1 && $5 == name { gsub(",", " ", $4); print $4; exit }'
}

# The first slot of the bottom row spans x 10-90, y 238-260 in the window.
e2e_expect_first_slot() {
  local name=$1 x y w h wx wy
  read -r x y w h <<<"$(e2e_button_rectangle "$name")"
  read -r wx wy <<<"$(e2e_window_origin)"
  [[ $((x - wx)) -eq 10 && $((y - wy)) -eq 238 && $w -eq 80 && $h -eq 22 ]] ||
    e2e_fail "$name is at $((x - wx)),$((y - wy)) (${w}x$h) in the window, not in the first slot 10,238 (80x22)"
  e2e_ok "$name sits in the first slot of the button row"
}

e2e_window_id() {
  xdotool search --name "^${1:-KOVA Launcher}\$" 2>/dev/null | head -n1
}

e2e_window_origin() {
  local id
  id=$(e2e_window_id)
  xdotool getwindowgeometry --shell "$id" | awk -F= '$1 == "X" { x = $2 } $1 == "Y" { y = $2 } END { print x, y }'
}

# A real click in the middle of the button, where the screen reader says it is.
e2e_click() {
  local name=$1 x y w h
  read -r x y w h <<<"$(e2e_button_rectangle "$name")"
  [[ -n $h ]] || e2e_fail "there is no '$name' button on screen to click"
  # No --sync: it waits for pointer motion, which never comes when the pointer is already there.
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  e2e_say "clicked $name at $((x + w / 2)),$((y + h / 2))"
}

# Saves a screenshot of the window (launcher by default) as shots/NAME.png and prints its path.
e2e_screenshot() {
  local name=$1 title=${2:-KOVA Launcher} id
  id=$(e2e_window_id "$title")
  [[ -n $id ]] || return 1
  # Lets the last change reach the screen before it is captured.
  sleep "${E2E_SHOT_SETTLE:-0.3}"
  import -window "$id" "$E2E_SHOTS/$name.png" && echo "$E2E_SHOTS/$name.png"
}

e2e_shot() {
  local path
  path=$(e2e_screenshot "$@") || e2e_fail "no window to take the screenshot '$1' of"
  e2e_say "screenshot: $path"
}

e2e_state_value() {
  /usr/bin/python3 - "$E2E_STATE" "$@" <<'EOF'
import json, sys
value = json.load(open(sys.argv[1]))
for key in sys.argv[2:]:
    value = value.get(key, "") if isinstance(value, dict) else ""
print(value)
EOF
}

e2e_expect_state() {
  local expected=$1
  shift
  local actual
  actual=$(e2e_state_value "$@") || e2e_fail "cannot read the state file $E2E_STATE"
  [[ $actual == "$expected" ]] || e2e_fail "state $*: '$actual', expected '$expected'"
  e2e_ok "state $*: '$expected'"
}

e2e_expect_log() {
  local pattern=$1
  e2e_new_log_lines | grep -q -E -- "$pattern" || e2e_fail "no log line of this run matches: $pattern"
  e2e_ok "log: $pattern"
}

e2e_expect_no_log() {
  local pattern=$1
  ! e2e_new_log_lines | grep -q -E -- "$pattern" || e2e_fail "a log line of this run matches: $pattern"
  e2e_ok "no log line matches: $pattern"
}

e2e_expect_file() {
  [[ -f $1 ]] || e2e_fail "missing: $1"
  e2e_ok "present: ${1#"$E2E_WORK/"}"
}

e2e_expect_no_path() {
  [[ ! -e $1 ]] || e2e_fail "should not exist: $1"
  e2e_ok "absent: ${1#"$E2E_WORK/"}"
}

e2e_expect_same() {
  local actual=$1 expected=$2 what=$3
  [[ $actual == "$expected" ]] || e2e_fail "$what: got '$actual', expected '$expected'"
  e2e_ok "$what: '$expected'"
}

# Compares the sample client's record with the working directory and arguments expected.
e2e_expect_client_record() {
  local workdir=$1
  shift
  e2e_wait 15 test -f "$E2E_RECORD" || e2e_fail "the client did not start (no record at $E2E_RECORD)"
  local expected
  expected=$(printf 'workdir: %s\n' "$workdir"; for argument in "$@"; do printf 'arg: %s\n' "$argument"; done)
  [[ $(cat "$E2E_RECORD") == "$expected" ]] ||
    e2e_fail "the client received:
$(cat "$E2E_RECORD")
expected:
$expected"
  e2e_ok "the client started in $workdir with $# argument(s), exactly as published"
}

# A stand-in program on the launcher's PATH that records its arguments, one per line.
e2e_recording_program() {
  local path=$1 record=$2
  cat >"$path" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > '$record.tmp' && mv '$record.tmp' '$record'
EOF
  chmod 755 "$path"
}

# Content digest and modification time of a file ("absent" when there is none).
e2e_stamp() {
  if [[ -e $1 ]]; then
    echo "$(sha256sum <"$1" | cut -d' ' -f1) $(stat -c '%.9Y' "$1")"
  else
    echo absent
  fi
}

# Runs the launcher until it is ready, then leaves through Exit.
e2e_run_to_ready_and_exit() {
  local shot=${1:-}
  e2e_launcher_start
  e2e_expect_status "KOVA demo is ready."
  [[ -n $shot ]] && e2e_shot "$shot"
  e2e_click Exit
  e2e_expect_exit 0 "Exit"
}
