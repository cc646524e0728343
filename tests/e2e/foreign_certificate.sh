#!/usr/bin/env bash
# A host whose certificate comes from an authority the build does not trust: the request fails
# with a network failure on screen and nothing but the launcher's lock is written under the data root.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init foreign_certificate "$@"

e2e_start_desktop
e2e_publish
"$E2E_REPO/scripts/release-host.sh" ca --ca-dir "$E2E_WORK/other-ca" >/dev/null 2>&1 ||
  e2e_fail "cannot make a second certificate authority"
E2E_HOST_CA_DIR=$E2E_WORK/other-ca e2e_host_start

e2e_launcher_start
e2e_expect_status "Unable to download release data: SSL handshake failed: The issuer certificate of a locally looked up certificate could not be found"
e2e_shot failure-certificate
e2e_expect_buttons "Retry Exit"
e2e_expect_first_slot Retry
e2e_expect_log "gateway manifest failed after [0-9]+ ms: networkError=6, message=SSL handshake failed"
e2e_expect_no_log "received after"
# Only the lock that keeps a second launcher out, and only while this one runs.
e2e_expect_same "$(ls -A "$E2E_DATA_ROOT" | paste -sd' ' -)" "launcher.lock" "content of the data root"
e2e_click Exit
e2e_expect_exit 0 "Exit"
e2e_expect_same "$(ls -A "$E2E_DATA_ROOT" | paste -sd' ' -)" "" "content of the data root after Exit"
