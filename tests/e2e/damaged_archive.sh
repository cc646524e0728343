#!/usr/bin/env bash
# A damaged client archive on the host (same size, wrong bytes): the checksum failure is shown
# with Retry, nothing is installed and the archive is deleted; once the host serves the right
# archive again, Retry installs it.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init damaged_archive "$@"

e2e_start_desktop
e2e_publish --version 2026.7.24
e2e_host_start

e2e_step "2026.7.24 installed"
e2e_run_to_ready_and_exit
state=$(e2e_stamp "$E2E_STATE")

e2e_step "2026.7.25 published with damaged bytes"
e2e_publish --version 2026.7.25
archive=$E2E_HOST_ROOT/releases/clients/kova-demo/2026.7.25/kova-demo_2026.7.25.zip
cp "$archive" "$E2E_WORK/good.zip"
size=$(stat -c %s "$archive")
head -c 64 /dev/zero | tr '\0' 'X' | dd of="$archive" bs=1 seek=$((size / 2)) conv=notrunc status=none
e2e_expect_same "$(stat -c %s "$archive")" "$size" "size of the damaged archive"
expected=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["artifact"]["sha256"])' \
  "$E2E_HOST_ROOT/releases/manifests/client-kova-demo.json")
received=$(sha256sum <"$archive" | cut -d' ' -f1)

e2e_launcher_start
e2e_expect_status "$(e2e_spoken "KOVA client zip checksum mismatch. Expected $expected, received $received.")"
e2e_shot failure-checksum
e2e_expect_buttons "Retry Exit"
e2e_expect_first_slot Retry
e2e_expect_no_path "$E2E_DATA_ROOT/clients/kova-demo/2026.7.25"
e2e_expect_no_path "$E2E_DATA_ROOT/clients/kova-demo/.staging-2026.7.25"
e2e_expect_no_path "$E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.25.zip"
e2e_expect_no_path "$E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.25.zip.part"
e2e_expect_same "$(e2e_stamp "$E2E_STATE")" "$state" "state file (digest, time)"

e2e_step "host fixed, Retry"
cp "$E2E_WORK/good.zip" "$archive"
e2e_click Retry
e2e_expect_status "KOVA demo is ready."
e2e_shot ready-after-retry
e2e_expect_file "$E2E_DATA_ROOT/clients/kova-demo/2026.7.25/bin/kova-client"
e2e_expect_state 2026.7.25 clients kova-demo activeVersion
e2e_expect_state 2026.7.24 clients kova-demo previousVersion
e2e_click Exit
e2e_expect_exit 0 "Exit"
