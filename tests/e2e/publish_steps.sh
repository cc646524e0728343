#!/usr/bin/env bash
# The README's steps of "Publishing a release", run as written on an empty host folder: a new key
# pair, the client packed, both manifests written and signed, everything uploaded with rsync, and
# kova-release check passes the release over HTTPS. Only the two variables that say where the
# release goes, the passwords minisign asks for and the local authority for the check are the
# scenario's own.
#   publish_steps.sh LAUNCHER BUILD_DIR CA_FILE GATEWAY_URL CLIENT_URL VERSION EDITION
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init publish_steps "$@"
command -v rsync >/dev/null 2>&1 || e2e_skip "rsync is missing (bash scripts/setup.sh installs it)"

base=https://localhost:$E2E_HOST_PORT
ca_file=$E2E_CA_DIR/ca.crt
publisher=$E2E_WORK/publisher
steps=$E2E_WORK/steps.sh

e2e_step "the steps as the README gives them"
# Every sh block of the section, in order, without the list's indentation.
awk '/^## Publishing a release$/ { inside = 1; next }
     inside && /^## / { exit }
     inside && /^ *```sh$/ { block = 1; next }
     block && /^ *```$/ { block = 0; next }
     block { sub(/^   /, ""); print }' "$E2E_REPO/README.md" >"$E2E_WORK/readme-steps.sh"
sed -e "s|^base=.*|base=$base|" -e "s|^www=.*|www=$E2E_HOST_ROOT|" \
  -e "s|^\(build/tools/kova-release check .*\)$|\1 --ca-file $ca_file|" "$E2E_WORK/readme-steps.sh" >"$steps"
# Each of these must have been found, or the README changed under the scenario.
for pattern in "^base=$base$" "^www=$E2E_HOST_ROOT$" "kova-release check .* --ca-file $ca_file$" \
  "^minisign -G " "^rsync " "cd client-2026.7.24 && zip "; do
  grep -q -E -- "$pattern" "$steps" || e2e_fail "no step of the README matches '$pattern':
$(cat "$E2E_WORK/readme-steps.sh")"
done
e2e_ok "$(grep -c . "$steps") lines of steps, the variables and the check's authority the scenario's own"

# What the steps start from: a clone's build, the client's files and a Gateway installer.
mkdir -p "$publisher/client-2026.7.24/bin"
ln -s "$E2E_BUILD" "$publisher/build"
cp "$E2E_BUILD/tools/sampleclient/kova-sample-client" "$publisher/client-2026.7.24/bin/kova-client"
chmod 755 "$publisher/client-2026.7.24/bin/kova-client"
printf '#!/bin/sh\necho "KOVA Gateway sample installer: $*"\n' >"$publisher/gateway-setup-2026.7.24.exe"

e2e_host_start

e2e_step "running them"
# The passwords a publisher would type.
minisign() { printf 'kova\nkova\n' | command minisign "$@"; }
export -f minisign
rc=0
(cd "$publisher" && bash -e "$steps") >"$E2E_WORK/steps-output.txt" 2>&1 </dev/null || rc=$?
[[ $rc == 0 ]] || e2e_fail "the steps failed with exit code $rc:
$(tail -n 20 "$E2E_WORK/steps-output.txt")"
e2e_ok "every step ran"
e2e_expect_same "$(tail -n1 "$E2E_WORK/steps-output.txt")" "9 passed, 0 failed, 0 skipped" "summary of the check"
for file in releases/clients/kova-demo/2026.7.24/kova-demo_2026.7.24.zip \
  releases/gateway/demo/2026.7.24/gateway-setup-2026.7.24.exe releases/manifests/client-kova-demo.json \
  releases/manifests/client-kova-demo.json.minisig releases/manifests/gateway-demo.json \
  releases/manifests/gateway-demo.json.minisig; do
  e2e_expect_file "$E2E_HOST_ROOT/$file"
done
