#!/usr/bin/env bash
# Second run with the current client installed: ready at once, nothing downloaded or written.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init second_run "$@"

e2e_start_desktop
e2e_publish
e2e_host_start

e2e_step "first run installs the client"
e2e_run_to_ready_and_exit
state=$(e2e_stamp "$E2E_STATE")
download=$(e2e_stamp "$E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.24.zip")

e2e_step "second run"
e2e_launcher_start
e2e_expect_status "KOVA demo is ready."
e2e_shot ready-again
e2e_expect_log "client manifest received after [0-9]+ ms: HTTP 200"
e2e_expect_no_log "client zip"
e2e_expect_same "$(e2e_stamp "$E2E_STATE")" "$state" "state file (digest, time)"
e2e_expect_same "$(e2e_stamp "$E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.24.zip")" "$download" \
  "kept download (digest, time)"
e2e_click Launch
e2e_expect_client_record "$E2E_DATA_ROOT/clients/kova-demo/2026.7.24/bin" --windowed "--profile=demo user"
e2e_expect_exit 0 "Launch"
