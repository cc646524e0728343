#!/usr/bin/env bash
# The launcher killed with SIGKILL in every step of installing a large new client: while it
# downloads, while it checks the digest, while it extracts, and right after the new version was
# promoted (when the state file is being written). After each kill the state file still parses,
# the previous version stays launchable until the new one is in place, and the next run ends
# ready with nothing left behind; an interrupted download goes on from its part file, and an
# archive that was already whole is installed without being fetched again.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init crash_recovery "$@"

e2e_start_desktop
e2e_host_start
old=2026.7.24
new=2026.7.25
product_dir="$E2E_DATA_ROOT/clients/kova-demo"
downloads="$E2E_DATA_ROOT/downloads/kova-demo"

e2e_step "$old installed"
e2e_publish --version "$old"
e2e_run_to_ready_and_exit
cp -a "$E2E_DATA_ROOT" "$E2E_WORK/installed-$old"

e2e_step "$new published with 300 MB of data"
mkdir -p "$E2E_WORK/payload/data"
for i in 0 1 2 3 4; do head -c 62914560 /dev/urandom >"$E2E_WORK/payload/data/asset-$i.pak"; done
e2e_publish --version "$new" --payload "$E2E_WORK/payload"
rm -rf "$E2E_WORK/payload"

log_has() { e2e_new_log_lines | grep -q -- "$1"; }
bigger_than() { [[ $(du -sb "$1" 2>/dev/null | cut -f1) -gt $2 ]]; }
in_download() { bigger_than "$downloads/kova-demo_$new.zip.part" 20000000; }
in_checksum() { log_has "client zip downloaded" && ! log_has "KOVA client zip verified"; }
in_extraction() { bigger_than "$product_dir/.staging-$new" 20000000; }
promoted() { [[ -d $product_dir/$new ]]; }

# What must hold between the kill and the next run.
expect_consistent_after_kill() {
  local active
  active=$(e2e_state_value clients kova-demo activeVersion) || e2e_fail "the state file does not parse after the kill"
  if [[ -d $product_dir/$new ]]; then
    [[ $active == "$old" || $active == "$new" ]] || e2e_fail "active version '$active' after the kill"
  else
    [[ $active == "$old" ]] || e2e_fail "active version '$active' before $new was promoted"
  fi
  [[ -x $product_dir/$active/bin/kova-client ]] || e2e_fail "the active version $active cannot be launched"
  e2e_ok "state parses, active $active launchable"
}

expect_clean_ready() {
  e2e_expect_state "$new" clients kova-demo activeVersion
  e2e_expect_state "$old" clients kova-demo previousVersion
  e2e_expect_file "$product_dir/$new/bin/kova-client"
  local leftovers
  leftovers=$(find "$E2E_DATA_ROOT" -name '.staging-*' -o -name '*.part' -o -name '*.resume' -o -name '*.new' \
    -o -name 'gateway-state.json.*' | paste -sd' ')
  [[ -z $leftovers ]] || e2e_fail "left behind: $leftovers"
  e2e_ok "nothing left behind"
}

for step in download checksum extraction promoted; do
  e2e_step "killed in step: $step"
  rm -rf "$E2E_DATA_ROOT"
  cp -a "$E2E_WORK/installed-$old" "$E2E_DATA_ROOT"
  e2e_launcher_start
  case $step in
    download) condition=in_download ;;
    checksum) condition=in_checksum ;;
    extraction) condition=in_extraction ;;
    promoted) condition=promoted ;;
  esac
  # Polled often: the checksum of 300 MB takes a fraction of a second.
  for _ in $(seq 3000); do $condition && break; e2e_launcher_gone && break; sleep 0.01; done
  $condition || e2e_fail "the launcher never reached the step '$step'"
  kill -KILL "$LAUNCHER_PID"
  wait "$LAUNCHER_PID" 2>/dev/null || true
  e2e_ok "killed while in step '$step'"
  expect_consistent_after_kill
  if [[ $step == download ]]; then
    e2e_expect_file "$downloads/kova-demo_$new.zip.part"
    e2e_expect_file "$downloads/kova-demo_$new.zip.part.resume"
  fi

  e2e_launcher_start
  e2e_wait 60 log_has "Ready to launch:" || e2e_fail "the run after the kill in '$step' did not become ready"
  e2e_ok "the next run is ready"
  expect_clean_ready
  if [[ $step == download ]]; then
    access_log=$E2E_REPO/.local/release-host/run-$E2E_HOST_PORT/access.log
    tail -n 5 "$access_log" | grep -q "kova-demo_$new.zip HTTP/1.1\" 206 " ||
      e2e_fail "the download did not go on from its part file: $(tail -n 3 "$access_log")"
    e2e_ok "the download went on from its part file (206)"
  fi
  # Killed with the whole archive on disk: it is installed from there, not fetched again.
  if [[ $step == checksum || $step == extraction ]]; then
    e2e_expect_log "KOVA client zip reused: $downloads/kova-demo_$new.zip$"
    e2e_expect_no_log "client zip downloaded after"
  fi
  e2e_click Exit
  e2e_expect_exit 0 "Exit"
done
