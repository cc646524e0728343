#!/usr/bin/env bash
# Behind a proxy: with https_proxy naming a local tinyproxy, the launcher installs the client over
# HTTPS through it (every request a CONNECT, TLS end to end with the host's own certificate) and
# names the proxy in its log; kova-release check takes the same way.
#   through_proxy.sh LAUNCHER BUILD_DIR CA_FILE GATEWAY_URL CLIENT_URL VERSION EDITION
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init through_proxy "$@"
command -v tinyproxy >/dev/null 2>&1 || e2e_skip "tinyproxy is missing (bash scripts/setup.sh installs it)"
tool=$E2E_BUILD/tools/kova-release
[[ -x $tool ]] || e2e_fail "no kova-release at $tool"

e2e_start_desktop
e2e_publish
e2e_host_start

e2e_step "a local proxy"
proxy_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
proxy=127.0.0.1:$proxy_port
proxy_log=$E2E_WORK/tinyproxy.log
# tinyproxy tunnels only to the ports it is told; the host listens on its own.
cat >"$E2E_WORK/tinyproxy.conf" <<EOF
Port $proxy_port
Listen 127.0.0.1
Timeout 60
MaxClients 20
Allow 127.0.0.1
ConnectPort $E2E_HOST_PORT
LogFile "$proxy_log"
LogLevel Connect
PidFile "$E2E_WORK/tinyproxy.pid"
EOF
tinyproxy -d -c "$E2E_WORK/tinyproxy.conf" >"$E2E_WORK/tinyproxy-output.txt" 2>&1 &
E2E_PIDS+=($!)
e2e_wait 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$proxy_port" 2>/dev/null || e2e_fail "tinyproxy does not listen on $proxy"
e2e_ok "tinyproxy listens on $proxy"

# The tunnels the proxy opened to the host so far.
tunnels() { grep -c -E "Request \(file descriptor [0-9]+\): CONNECT localhost:$E2E_HOST_PORT " "$proxy_log" || true; }

e2e_step "the launcher installs through the proxy"
E2E_LAUNCHER_ENV=("https_proxy=http://$proxy" "no_proxy=")
e2e_launcher_start
e2e_expect_status "KOVA demo is ready."
e2e_shot ready
e2e_expect_log "Requesting Gateway manifest: https://localhost:$E2E_HOST_PORT/releases/manifests/gateway-demo.json\?edition=demo via proxy $proxy$"
e2e_expect_log "gateway manifest via proxy $proxy received after [0-9]+ ms: HTTP 200$"
e2e_expect_log "Requesting client manifest: https://localhost:$E2E_HOST_PORT/releases/manifests/client-kova-demo.json\?product=kova-demo via proxy $proxy$"
e2e_expect_log "client zip via proxy $proxy downloaded after [0-9]+ ms: $E2E_DATA_ROOT/downloads/kova-demo/kova-demo_2026.7.24.zip$"
e2e_expect_no_log " warning "
e2e_expect_file "$E2E_DATA_ROOT/clients/kova-demo/2026.7.24/bin/kova-client"
e2e_expect_state 2026.7.24 clients kova-demo activeVersion
# Gateway manifest, client manifest and client archive; Qt may carry more than one over a tunnel.
launcher_tunnels=$(tunnels)
((launcher_tunnels >= 1)) || e2e_fail "the proxy opened no tunnel to the host:
$(cat "$proxy_log")"
e2e_ok "the proxy's log shows $launcher_tunnels CONNECT(s) to localhost:$E2E_HOST_PORT"
e2e_click Exit
e2e_expect_exit 0 "Exit"

e2e_step "kova-release check through the proxy"
rc=0
https_proxy=http://$proxy no_proxy= "$tool" check "https://localhost:$E2E_HOST_PORT" --ca-file "$E2E_CA_DIR/ca.crt" \
  >"$E2E_WORK/check.txt" 2>&1 </dev/null || rc=$?
e2e_expect_same "$rc" 0 "exit code of the check (report in check.txt)"
(($(tunnels) > launcher_tunnels)) || e2e_fail "kova-release check opened no tunnel through the proxy"
e2e_ok "the proxy's log shows the check's CONNECTs"
