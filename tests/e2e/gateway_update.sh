#!/usr/bin/env bash
# A newer Gateway published: its installer is downloaded, verified and started with exactly
# "/SP-", and the launcher ends without touching the state file.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init gateway_update "$@"

installer=$E2E_WORK/recording-installer.sh
installer_record=$E2E_WORK/installer-record.txt
e2e_recording_program "$installer" "$installer_record"

e2e_start_desktop
e2e_publish
e2e_host_start

e2e_step "first run installs the client"
e2e_run_to_ready_and_exit
state=$(e2e_stamp "$E2E_STATE")

e2e_step "Gateway 2026.7.25 published"
e2e_publish --gateway-version 2026.7.25 --installer "$installer"
e2e_launcher_start
e2e_wait 20 test -f "$installer_record" || e2e_fail "the installer did not start (no record at $installer_record)"
e2e_expect_exit 0 "starting the installer"
e2e_expect_same "$(cat "$installer_record")" "/SP-" "the installer's arguments"
e2e_expect_same "$(wc -l <"$installer_record")" 1 "number of installer arguments"
e2e_expect_log "gateway installer downloaded after [0-9]+ ms: $E2E_DATA_ROOT/downloads/gateway/KovaGateway_demo_2026.7.25_Setup.exe$"
e2e_expect_no_log "Requesting client manifest"
e2e_expect_same "$(sha256sum <"$E2E_DATA_ROOT/downloads/gateway/KovaGateway_demo_2026.7.25_Setup.exe" | cut -d' ' -f1)" \
  "$(sha256sum <"$installer" | cut -d' ' -f1)" "SHA-256 of the downloaded installer"
e2e_expect_same "$(e2e_stamp "$E2E_STATE")" "$state" "state file (digest, time)"
