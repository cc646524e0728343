#!/usr/bin/env bash
# The publisher's side of the local host: a published release passes kova-release check over HTTPS
# with the build's key and authority; the manifests went out after everything they name; the host
# lets nothing store manifests and signatures, marks versioned artifacts immutable and answers
# ranges; publishing the same version again leaves its artifacts byte for byte, and other bytes
# under it are refused; a manifest changed after signing, and a host whose authority the tool is
# not given, fail the check with their reasons.
#   publish_check.sh LAUNCHER BUILD_DIR CA_FILE GATEWAY_URL CLIENT_URL VERSION EDITION RELEASE_KEY
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init publish_check "$@"

e2e_need_development_key
tool=$E2E_BUILD/tools/kova-release
[[ -x $tool ]] || e2e_fail "no kova-release at $tool"

base=https://localhost:$E2E_HOST_PORT
ca_file=$E2E_CA_DIR/ca.crt
manifests=$E2E_HOST_ROOT/releases/manifests
client_rel=releases/clients/kova-demo/2026.7.25/kova-demo_2026.7.25.zip
installer_rel=releases/gateway/demo/2026.7.24/gateway-setup-2026.7.24.exe
report=$E2E_WORK/check.txt

# kova-release check against the host; its report goes to check.txt, its exit code to stdout.
run_check() {
  local rc=0
  "$tool" check "$base" "$@" >"$report" 2>"$E2E_WORK/check-errors.txt" </dev/null || rc=$?
  echo "$rc"
}

expect_report_line() {
  grep -q -E -- "$1" "$report" || e2e_fail "no line of the check matches '$1':
$(cat "$report" "$E2E_WORK/check-errors.txt")"
  e2e_ok "the check says: $(grep -m1 -E -- "$1" "$report")"
}

# GET of a path on the host, optionally with a Range header: prints the status and the headers,
# one "Name: value" a line, and writes the body to the file given.
host_get() {
  /usr/bin/python3 - "$ca_file" "$base/$1" "$2" "${3:-}" <<'PY'
import ssl, sys, urllib.error, urllib.request
cafile, url, body_path, byte_range = sys.argv[1:]
request = urllib.request.Request(url, headers={"Range": byte_range} if byte_range else {})
try:
    response = urllib.request.urlopen(request, context=ssl.create_default_context(cafile=cafile))
except urllib.error.HTTPError as error:
    response = error
print(response.status)
for name, value in response.headers.items():
    print("%s: %s" % (name, value))
open(body_path, "wb").write(response.read())
PY
}

header_of() {
  host_get "$1" /dev/null | awk -v name="$2" 'index(tolower($0), tolower(name) ": ") == 1 { print substr($0, length(name) + 3) }'
}

change_time() { stat -c '%.9Z' "$1"; }

e2e_step "a release published in order"
published=$(e2e_publish --version 2026.7.25 --delta-index)
echo "$published"
[[ $published == *"Wrote client manifest $manifests/client-kova-demo.json: "* &&
   $published == *"Wrote Gateway manifest $manifests/gateway-demo.json: "* ]] ||
  e2e_fail "the publishing script does not name the published manifests"
e2e_ok "the publishing script names the manifests where they were published"
e2e_expect_same "$(find "$E2E_HOST_ROOT" -name '*.new' | wc -l)" 0 "temporary files left on the host"
newest_artifact=$(printf '%s\n' "$(change_time "$E2E_HOST_ROOT/$client_rel")" \
  "$(change_time "$E2E_HOST_ROOT/$installer_rel")" | sort -n | tail -n1)
for manifest in client-kova-demo.json gateway-demo.json; do
  signature_time=$(change_time "$manifests/$manifest.minisig")
  manifest_time=$(change_time "$manifests/$manifest")
  [[ $(printf '%s\n' "$newest_artifact" "$signature_time" "$manifest_time" | sort -n | paste -sd' ') == \
     "$newest_artifact $signature_time $manifest_time" ]] ||
    e2e_fail "$manifest went out in the wrong order: last artifact $newest_artifact, signature $signature_time, manifest $manifest_time"
  e2e_ok "$manifest went out after its signature, and both after the artifacts"
done

e2e_step "the same version published again"
artifacts_before="$(e2e_stamp "$E2E_HOST_ROOT/$client_rel") $(e2e_stamp "$E2E_HOST_ROOT/$installer_rel")"
sleep 1
e2e_publish --version 2026.7.25 --delta-index >/dev/null
e2e_expect_same "$(e2e_stamp "$E2E_HOST_ROOT/$client_rel") $(e2e_stamp "$E2E_HOST_ROOT/$installer_rel")" \
  "$artifacts_before" "both artifacts (digest, time) after publishing 2026.7.25 again"
printf '#!/bin/sh\necho another installer\n' >"$E2E_WORK/other-setup.exe"
manifests_before="$(e2e_stamp "$manifests/gateway-demo.json") $(e2e_stamp "$manifests/client-kova-demo.json")"
rc=0
"$E2E_REPO/scripts/publish-sample-release.sh" --root "$E2E_HOST_ROOT" --build "$E2E_BUILD" --version 2026.7.25 \
  --installer "$E2E_WORK/other-setup.exe" >"$E2E_WORK/republish.txt" 2>&1 || rc=$?
e2e_expect_same "$rc" 1 "exit code of publishing other bytes under a published version"
e2e_expect_same "$(tail -n1 "$E2E_WORK/republish.txt")" \
  "publish-sample-release: $base/$installer_rel already published with other contents; publish a new version" \
  "the publisher's refusal"
e2e_expect_same "$(e2e_stamp "$E2E_HOST_ROOT/$client_rel") $(e2e_stamp "$E2E_HOST_ROOT/$installer_rel")" \
  "$artifacts_before" "both artifacts (digest, time) after the refusal"
e2e_expect_same "$(e2e_stamp "$manifests/gateway-demo.json") $(e2e_stamp "$manifests/client-kova-demo.json")" \
  "$manifests_before" "both manifests (digest, time) after the refusal"

e2e_host_start

e2e_step "the host's caching and ranges"
for path in releases/manifests/gateway-demo.json releases/manifests/client-kova-demo.json.minisig; do
  e2e_expect_same "$(header_of "$path" Cache-Control)" "no-store" "Cache-Control of $path"
done
for path in "$client_rel" "$installer_rel"; do
  e2e_expect_same "$(header_of "$path" Cache-Control)" "public, max-age=31536000, immutable" "Cache-Control of $path"
done
size=$(stat -c %s "$E2E_HOST_ROOT/$client_rel")
host_get "$client_rel" "$E2E_WORK/range.bin" bytes=100-199 >"$E2E_WORK/range-headers.txt"
e2e_expect_same "$(head -n1 "$E2E_WORK/range-headers.txt")" 206 "status of a range request"
e2e_expect_same "$(grep -i '^content-range:' "$E2E_WORK/range-headers.txt" | cut -d' ' -f2-)" \
  "bytes 100-199/$size" "Content-Range"
e2e_expect_same "$(sha256sum <"$E2E_WORK/range.bin")" \
  "$(tail -c "+101" "$E2E_HOST_ROOT/$client_rel" | head -c 100 | sha256sum)" "bytes of the range"

e2e_step "kova-release check passes the release"
e2e_expect_same "$(run_check --public-key "$E2E_RELEASE_KEY" --ca-file "$ca_file")" 0 "exit code of the check"
e2e_expect_same "$(tail -n1 "$report")" "10 passed, 0 failed, 0 skipped" "summary of the check"
expect_report_line "^ok +client delta index: $base/$client_rel.zsync, [0-9]+ blocks of 4096 bytes match the archive$"
expect_report_line "^ok +client archive: $base/$client_rel, $size bytes, size and SHA-256 match$"
expect_report_line "^ok +client signature: .*trusted comment: timestamp:[0-9]+ file:client-kova-demo.json hashed$"

e2e_step "without the host's authority"
e2e_expect_same "$(run_check --public-key "$E2E_RELEASE_KEY")" 1 "exit code of the check"
expect_report_line "^FAIL +gateway manifest: SSL handshake failed"
expect_report_line "^FAIL +client manifest: SSL handshake failed"

e2e_step "a client manifest changed after signing"
/usr/bin/python3 - "$manifests/client-kova-demo.json" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
manifest["minimumVersion"] = "2026.7.2"
open(sys.argv[1], "w").write(json.dumps(manifest, indent=2) + "\n")
PY
e2e_expect_same "$(run_check --public-key "$E2E_RELEASE_KEY" --ca-file "$ca_file")" 1 "exit code of the check"
expect_report_line "^FAIL +client signature: signature does not match the manifest$"
e2e_expect_same "$(tail -n1 "$report")" "5 passed, 1 failed, 3 skipped" "summary of the check"
