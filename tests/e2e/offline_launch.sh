#!/usr/bin/env bash
# The release host goes down after an install: the failure offers the installed client, a second
# launcher started meanwhile only raises the first one and leaves, and Launch starts the client.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init offline_launch "$@"

e2e_start_desktop
e2e_start_window_manager
e2e_publish --version 2026.7.24
e2e_host_start

e2e_step "2026.7.24 installed"
e2e_run_to_ready_and_exit
state=$(e2e_stamp "$E2E_STATE")

e2e_step "host down: the failure offers the installed client, Retry keeps the focus"
e2e_host_stop
e2e_launcher_start
e2e_expect_status "Unable to download release data: Connection refused KOVA 2026.7.24 is installed and can be launched."
e2e_expect_buttons "Launch Retry Exit"
e2e_expect_focus Retry
e2e_expect_window_size 450x270
e2e_shot offline-offer

e2e_step "a second launcher leaves the first one alone"
first=$LAUNCHER_PID
e2e_launcher_start
e2e_expect_exit 0 "a second start"
e2e_expect_log "info Another launcher is running: $first$"
e2e_expect_no_log "Requesting"
LAUNCHER_PID=$first
kill -0 "$first" 2>/dev/null || e2e_fail "the first launcher is gone"
e2e_ok "the first launcher still runs"
e2e_expect_same "$(e2e_stamp "$E2E_STATE")" "$state" "state file (digest, time)"

e2e_step "Launch starts the installed client"
e2e_click Launch
e2e_expect_client_record "$E2E_DATA_ROOT/clients/kova-demo/2026.7.24/bin" --windowed "--profile=demo user"
e2e_expect_exit 0 "Launch"
