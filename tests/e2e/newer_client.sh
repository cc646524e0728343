#!/usr/bin/env bash
# Newer clients published one after the other: each is installed, the one before is kept as the
# previous version, and anything older is pruned. The last one comes with a block index and is
# built from the one before.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init newer_client "$@"

e2e_start_desktop
e2e_publish --version 2026.7.24
e2e_host_start
clients="$E2E_DATA_ROOT/clients/kova-demo"

e2e_step "2026.7.24 installed"
e2e_run_to_ready_and_exit

e2e_step "2026.7.25 published"
e2e_publish --version 2026.7.25
e2e_run_to_ready_and_exit
e2e_expect_log "client zip downloaded after [0-9]+ ms: .*/kova-demo_2026.7.25.zip$"
e2e_expect_state 2026.7.25 clients kova-demo activeVersion
e2e_expect_state 2026.7.24 clients kova-demo previousVersion
e2e_expect_same "$(cd "$clients" && LC_ALL=C ls -A | paste -sd' ' -)" ".records 2026.7.24 2026.7.25" "versions on disk"

e2e_step "2026.7.26 published with a delta index"
e2e_publish --version 2026.7.26 --arg "--channel=beta" --arg "two words" --delta-index
e2e_launcher_start
e2e_expect_status "KOVA demo is ready."
e2e_expect_log "Delta update of 2026.7.26: [0-9]+ bytes reused, [0-9]+ bytes fetched in [0-9]+ requests$"
e2e_shot ready-2026.7.26
e2e_expect_state 2026.7.26 clients kova-demo activeVersion
e2e_expect_state 2026.7.25 clients kova-demo previousVersion
e2e_expect_same "$(cd "$clients" && LC_ALL=C ls -A | paste -sd' ' -)" ".records 2026.7.25 2026.7.26" "versions on disk (2026.7.24 pruned)"
e2e_expect_same "$(cd "$clients/.records" && LC_ALL=C ls -A | paste -sd' ' -)" "2026.7.25.json 2026.7.26.json" \
  "install records (2026.7.24's pruned with it)"
e2e_click Launch
e2e_expect_client_record "$clients/2026.7.26/bin" "--channel=beta" "two words"
e2e_expect_exit 0 "Launch"
e2e_wait 10 e2e_label_shown "Version: 2026.7.26" kova-sample-client ||
  e2e_fail "the client window does not show 'Version: 2026.7.26'"
e2e_ok "the client window shows 'Version: 2026.7.26'"
