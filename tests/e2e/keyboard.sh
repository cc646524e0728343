#!/usr/bin/env bash
# The launcher driven from the keyboard under a real window manager (openbox), as a screen-reader
# user drives it: each phase puts the focus on its button, Return presses it, and a failure is
# announced. Also checks that the longest failure keeps the window at its size, at scale 1 and 2.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init keyboard "$@"

e2e_start_desktop
e2e_start_window_manager
e2e_listen_announcements
e2e_publish --version 2026.7.24
e2e_host_start
install_dir="$E2E_DATA_ROOT/clients/kova-demo/2026.7.24"

e2e_step "ready: Launch has the focus, Return launches"
e2e_launcher_start
e2e_expect_status "KOVA demo is ready."
e2e_expect_focus Launch
e2e_expect_window_size 450x270
e2e_shot ready
e2e_key Return
e2e_expect_client_record "$install_dir/bin" --windowed "--profile=demo user"
e2e_expect_exit 0 "Return on Launch"

# Same size, wrong bytes: the checksum failure, the longest message the launcher shows.
damage_archive() {
  local version=$1
  e2e_publish --version "$version"
  archive=$E2E_HOST_ROOT/releases/clients/kova-demo/$version/kova-demo_$version.zip
  cp "$archive" "$E2E_WORK/good.zip"
  local size
  size=$(stat -c %s "$archive")
  head -c 64 /dev/zero | tr '\0' 'X' | dd of="$archive" bs=1 seek=$((size / 2)) conv=notrunc status=none
  expected=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["artifact"]["sha256"])' \
    "$E2E_HOST_ROOT/releases/manifests/client-kova-demo.json")
  received=$(sha256sum <"$archive" | cut -d' ' -f1)
  mismatch=$(e2e_spoken "KOVA client zip checksum mismatch. Expected $expected, received $received.")
}

gateway_requests() { e2e_new_log_lines | grep -c 'Requesting Gateway manifest: '; }
gateway_requests_reach() { (($(gateway_requests) >= $1)); }

e2e_step "failure: Retry has the focus, Return starts a new run, whose failure is announced"
damage_archive 2026.7.25
e2e_launcher_start
e2e_expect_status "$mismatch"
e2e_expect_focus Retry
e2e_expect_buttons "Retry Exit"
e2e_expect_window_size 450x270
e2e_shot failure-checksum
# The window is long on screen now, so only the status line itself can announce the next texts.
mark=$(e2e_announcement_mark)
e2e_key Return
e2e_wait 20 gateway_requests_reach 2 || e2e_fail "Return on Retry started no new run"
e2e_ok "Return on Retry started a new run"
e2e_expect_status "$mismatch"
e2e_expect_announced "$mismatch" "$mark"
e2e_expect_focus Retry
e2e_expect_window_size 450x270

e2e_step "host fixed: Return on Retry installs, Launch gets the focus"
cp "$E2E_WORK/good.zip" "$archive"
e2e_key Return
e2e_expect_status "KOVA demo is ready."
e2e_expect_same "$(gateway_requests)" 3 "Gateway requests in this run"
e2e_expect_state 2026.7.25 clients kova-demo activeVersion
e2e_expect_focus Launch
e2e_expect_window_size 450x270

e2e_step "Tab goes through Upgrade and Remember to Exit, Return there closes the launcher"
for next in Upgrade Remember Exit; do
  e2e_key Tab
  e2e_expect_focus "$next"
done
e2e_key Return
e2e_expect_exit 0 "Return on Exit"

e2e_step "scale 2: the same failure, twice the pixels, the same layout"
damage_archive 2026.7.26
E2E_SCALE=2 e2e_launcher_start
e2e_expect_status "$mismatch"
e2e_expect_focus Retry
e2e_expect_window_size 900x540
e2e_shot failure-checksum-scale2
e2e_key Tab
e2e_expect_focus Exit
e2e_key Return
e2e_expect_exit 0 "Return on Exit"
