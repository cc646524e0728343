#!/usr/bin/env bash
# Signed releases on the launcher built with the local host's development key: a signed release
# installs and its signature times are kept; a client or Gateway manifest changed after signing is
# refused without Retry and nothing is downloaded; an older signed manifest served again after a
# newer one is refused as well.
#   signed_release.sh LAUNCHER BUILD_DIR CA_FILE GATEWAY_URL CLIENT_URL VERSION EDITION RELEASE_KEY
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init signed_release "$@"

e2e_need_development_key

manifests=$E2E_HOST_ROOT/releases/manifests
times_file="$E2E_DATA_ROOT/signature-times.json"
access_log=$E2E_REPO/.local/release-host/run-$E2E_HOST_PORT/access.log
# The log writes the trusted comment's tabs escaped, as a backslash and a t.
tab='\\t'

signature_time() { sed -n 's/^trusted comment: timestamp:\([0-9]*\).*/\1/p' "$1"; }

remembered_times() {
  /usr/bin/python3 -c 'import json, sys
times = json.load(open(sys.argv[1]))["newestAcceptedTimestamps"]
print(" ".join("%s=%s" % item for item in sorted(times.items())))' "$times_file"
}

# Requests the host saw since the mark, as "METHOD PATH".
host_requests_since() {
  tail -n "+$(($1 + 1))" "$access_log" | awk -F'"' '{ split($2, r, " "); print r[1], r[2] }'
}

# Changes one member of a published manifest without signing it again.
edit_manifest() {
  /usr/bin/python3 - "$manifests/$1" "$2" "$3" <<'EOF'
import json, sys
path, key, value = sys.argv[1:]
manifest = json.load(open(path))
manifest[key] = value
open(path, "w").write(json.dumps(manifest, indent=2) + "\n")
EOF
}

e2e_start_desktop
e2e_publish
e2e_host_start

e2e_step "a signed release installs"
e2e_launcher_start
e2e_expect_status "KOVA demo is ready."
e2e_shot ready
e2e_expect_log "Requesting Gateway manifest signature: https://localhost:8443/releases/manifests/gateway-demo.json.minisig\?edition=demo$"
e2e_expect_log "Gateway manifest signature accepted, trusted comment: timestamp:[0-9]+${tab}file:gateway-demo.json${tab}hashed$"
e2e_expect_log "Requesting client manifest signature: https://localhost:8443/releases/manifests/client-kova-demo.json.minisig\?product=kova-demo$"
e2e_expect_log "Client manifest signature accepted, trusted comment: timestamp:[0-9]+${tab}file:client-kova-demo.json${tab}hashed$"
e2e_expect_no_log " warning "
e2e_expect_file "$E2E_DATA_ROOT/clients/kova-demo/2026.7.24/bin/kova-client"
e2e_expect_state 2026.7.24 clients kova-demo activeVersion
e2e_expect_same "$(remembered_times)" \
  "client-kova-demo.json=$(signature_time "$manifests/client-kova-demo.json.minisig") gateway-demo.json=$(signature_time "$manifests/gateway-demo.json.minisig")" \
  "signature times remembered"
e2e_click Exit
e2e_expect_exit 0 "Exit"
mkdir -p "$E2E_WORK/signed-2026.7.24"
cp "$manifests/client-kova-demo.json" "$manifests/client-kova-demo.json.minisig" "$E2E_WORK/signed-2026.7.24/"
state=$(e2e_stamp "$E2E_STATE")

e2e_step "2026.7.25 published, its client manifest changed after signing"
# Signature times count seconds: the next release must be signed in a later one.
sleep 1
e2e_publish --version 2026.7.25
edit_manifest client-kova-demo.json minimumVersion 2026.7.25
mark=$(wc -l <"$access_log")
e2e_launcher_start
e2e_expect_status "KOVA client manifest signature is not valid: signature does not match the manifest"
e2e_shot refused-client
e2e_expect_buttons "Exit"
e2e_expect_log "warning Client manifest signature rejected: signature does not match the manifest$"
e2e_expect_same "$(host_requests_since "$mark" | grep -c '\.zip' || true)" 0 "archive requests seen by the host"
e2e_expect_no_path "$E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.25.zip"
e2e_expect_no_path "$E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.25.zip.part"
e2e_expect_no_path "$E2E_DATA_ROOT/clients/kova-demo/2026.7.25"
e2e_expect_same "$(e2e_stamp "$E2E_STATE")" "$state" "state file (digest, time)"
e2e_click Exit
e2e_expect_exit 0 "Exit"

e2e_step "the Gateway manifest changed after signing"
e2e_publish --version 2026.7.25
edit_manifest gateway-demo.json installerUrl https://localhost:8443/elsewhere/setup.exe
mark=$(wc -l <"$access_log")
e2e_launcher_start
e2e_expect_status "Gateway release manifest signature is not valid: signature does not match the manifest"
e2e_shot refused-gateway
e2e_expect_buttons "Exit"
e2e_expect_log "warning Gateway manifest signature rejected: signature does not match the manifest$"
e2e_expect_no_log "Requesting client manifest"
e2e_expect_same "$(host_requests_since "$mark" | paste -sd' ' -)" \
  "GET /releases/manifests/gateway-demo.json?edition=demo GET /releases/manifests/gateway-demo.json.minisig?edition=demo" \
  "requests seen by the host"
e2e_expect_same "$(e2e_stamp "$E2E_STATE")" "$state" "state file (digest, time)"
e2e_click Exit
e2e_expect_exit 0 "Exit"

e2e_step "2026.7.25 signed as published"
e2e_publish --version 2026.7.25
e2e_run_to_ready_and_exit
e2e_expect_state 2026.7.25 clients kova-demo activeVersion
e2e_expect_same "$(remembered_times)" \
  "client-kova-demo.json=$(signature_time "$manifests/client-kova-demo.json.minisig") gateway-demo.json=$(signature_time "$manifests/gateway-demo.json.minisig")" \
  "signature times remembered"
state=$(e2e_stamp "$E2E_STATE")

e2e_step "the signed 2026.7.24 client manifest served again"
cp "$E2E_WORK/signed-2026.7.24/"* "$manifests/"
mark=$(wc -l <"$access_log")
e2e_launcher_start
e2e_expect_status "KOVA client manifest signature is not valid: signed earlier than the release already accepted"
e2e_expect_buttons "Exit"
e2e_expect_same "$(host_requests_since "$mark" | grep -c '\.zip' || true)" 0 "archive requests seen by the host"
e2e_expect_same "$(e2e_stamp "$E2E_STATE")" "$state" "state file (digest, time)"
e2e_click Exit
e2e_expect_exit 0 "Exit"
