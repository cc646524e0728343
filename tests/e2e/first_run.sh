#!/usr/bin/env bash
# First run on an empty data root: the client is downloaded, verified and installed, and Launch
# starts it with exactly the published arguments and working directory.
#   first_run.sh LAUNCHER BUILD_DIR CA_FILE GATEWAY_URL CLIENT_URL VERSION EDITION
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init first_run "$@"

e2e_start_desktop
e2e_publish
e2e_host_start
zip_sha=$(sha256sum "$E2E_HOST_ROOT/releases/clients/kova-demo/2026.7.24/kova-demo_2026.7.24.zip" | cut -d' ' -f1)

e2e_step "first run"
e2e_expect_no_path "$E2E_DATA_ROOT"
e2e_launcher_start
e2e_expect_status "KOVA demo is ready."
e2e_shot ready
e2e_expect_buttons "Launch Upgrade Remember Exit"
e2e_expect_first_slot Launch
e2e_expect_log "Requesting Gateway manifest: https://localhost:8443/releases/manifests/gateway-demo.json\?edition=demo$"
e2e_expect_log "Requesting client manifest: https://localhost:8443/releases/manifests/client-kova-demo.json\?product=kova-demo$"
e2e_expect_log "client zip downloaded after [0-9]+ ms: $E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.24.zip$"
e2e_expect_no_log " warning "
# Built without a release key: the signatures beside the manifests are never asked for.
e2e_expect_no_log "signature"
e2e_expect_no_path "$E2E_DATA_ROOT/signature-times.json"

install_dir="$E2E_DATA_ROOT/clients/kova-demo/2026.7.24"
e2e_expect_file "$install_dir/bin/kova-client"
[[ -x $install_dir/bin/kova-client ]] || e2e_fail "bin/kova-client lost its execute bit"
e2e_expect_same "$(sha256sum "$E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.24.zip" | cut -d' ' -f1)" \
  "$zip_sha" "SHA-256 of the kept download"
e2e_expect_same "$(cd "$E2E_DATA_ROOT/clients/kova-demo" && LC_ALL=C ls -A | paste -sd' ' -)" ".records 2026.7.24" \
  "versions and their records under clients/kova-demo (no staging left)"
e2e_expect_no_path "$E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.24.zip.part"
e2e_expect_state 2026.7.24 clients kova-demo activeVersion
e2e_expect_state "" clients kova-demo previousVersion

e2e_step "Launch"
e2e_click Launch
e2e_expect_client_record "$install_dir/bin" --windowed "--profile=demo user"
e2e_expect_exit 0 "Launch"
e2e_wait 10 e2e_label_shown "Version: 2026.7.24" kova-sample-client ||
  e2e_fail "the client window does not show 'Version: 2026.7.24'"
e2e_ok "the client window shows 'Version: 2026.7.24'"
e2e_shot client "KOVA Sample Client"
