#!/usr/bin/env bash
# The full-edition offer in the ready phase: Upgrade hands the exact address to the desktop,
# Remember hides the offer for this major version, across runs; a new major shows it again.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init upgrade_offer "$@"

# Qt hands web addresses to xdg-open on a plain X11 session; this one only records them.
opened=$E2E_WORK/opened-addresses.txt
e2e_recording_program "$E2E_WORK/bin/xdg-open" "$opened"

e2e_start_desktop
e2e_publish --full-version 2026.8.0
e2e_host_start

e2e_step "offer shown"
e2e_launcher_start
e2e_expect_status "KOVA demo is ready."
e2e_label_shown "Full KOVA is available." || e2e_fail "the upgrade notice is not shown"
e2e_ok "the window shows 'Full KOVA is available.'"
e2e_expect_buttons "Launch Upgrade Remember Exit"

e2e_step "Upgrade"
e2e_click Upgrade
e2e_wait 10 test -f "$opened" || e2e_fail "nothing was handed to xdg-open"
e2e_expect_same "$(cat "$opened")" "https://localhost:8443/full-edition/" "address handed to the desktop"
e2e_expect_status "KOVA demo is ready."
e2e_expect_buttons "Launch Upgrade Remember Exit"

e2e_step "Remember"
e2e_click Remember
e2e_wait 10 test "$(e2e_buttons)" = "Launch Exit" || e2e_fail "Remember did not hide the offer: $(e2e_buttons)"
e2e_ok "Remember hid Upgrade and Remember"
! e2e_label_shown "Full KOVA is available." || e2e_fail "the upgrade notice is still shown"
e2e_ok "the upgrade notice is hidden"
e2e_expect_state 2026 dismissedUpgradeMajorByEdition demo
e2e_shot remembered
e2e_click Exit
e2e_expect_exit 0 "Exit"

e2e_step "next run, same major"
e2e_publish --full-version 2026.9.1
e2e_launcher_start
e2e_expect_status "KOVA demo is ready."
e2e_expect_buttons "Launch Exit"
e2e_click Exit
e2e_expect_exit 0 "Exit"

e2e_step "next run, new major"
e2e_publish --full-version 2027.1.0
e2e_launcher_start
e2e_expect_status "KOVA demo is ready."
e2e_expect_buttons "Launch Upgrade Remember Exit"
e2e_click Exit
e2e_expect_exit 0 "Exit"
